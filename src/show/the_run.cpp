// The run's state and the views the layers read it through. Data only: everything here is
// bound when the program loads, so it links nothing (CMakeLists.txt: trelvin_run).
#include "show/run_state.h"

RunState TheRun;

// The layers' views. Each is bound once, when the program loads, to its place in TheRun,
// which stays where it is: a run's start assigns TheRun, it never makes another.
int32_t& ScreenWidth = TheRun.screen.screenWidth;
int32_t& ScreenHeight = TheRun.screen.screenHeight;
int32_t& FrameWidth = TheRun.screen.frameWidth;
int32_t& FrameHeight = TheRun.screen.frameHeight;
int32_t& FrameBytes = TheRun.screen.frameBytes;
int32_t (&KeyTable)[256] = TheRun.screen.keyTable;
int32_t& Windowed = TheRun.screen.windowed;
int32_t& DisplayReady = TheRun.screen.displayReady;
ErrorReporter& ReportErrorTo = TheRun.screen.reportErrorTo;
uint32_t& RandomSeed = TheRun.randomSeed;

DisplayState& RunDisplay = TheRun.display;
int32_t& PixelDepth = TheRun.display.pixelDepth;
Rect32& SourceRect = TheRun.display.sourceRect;
Rect32& DestRect = TheRun.display.destRect;
Rect32& WindowRect = TheRun.display.windowRect;

ShellState& RunShell = TheRun.shell;

LandscapeState& RunLandscape = TheRun.landscape;
int32_t*& SineTable = TheRun.landscape.sineTable;
uint8_t*& HeightMap = TheRun.landscape.heightMap;
Pixel*& ColourMap = TheRun.landscape.colourMap;
int32_t (&HorizonTable)[HorizonColumns] = TheRun.landscape.horizonTable;
int32_t*& ColumnTop = TheRun.landscape.columnTop;
int32_t& CameraX = TheRun.landscape.cameraX;
int32_t& CameraY = TheRun.landscape.cameraY;
float& PreviousTime = TheRun.landscape.previousTime;
uint8_t*& FineTermsDetailed = TheRun.landscape.fineTermsDetailed;
uint8_t*& FineTermsSmooth = TheRun.landscape.fineTermsSmooth;
uint32_t*& HeightQuads = TheRun.landscape.heightQuads;

FlashLimiterState& TheLimiter = TheRun.flashLimiter;
