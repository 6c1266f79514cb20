// The program's spine on the main thread: start-up, the window procedure with the
// KeyTable, the message pump the frame loop calls once per pass, error reporting, and
// the process-wide screen state that the display, presentation and frame loop share.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Screen size: the display mode, or the window's outer size. Also the size and row stride
// in Pixels of the output image handed to presentation.
extern int32_t ScreenWidth, ScreenHeight;
// Working frame size: 640 x 480 while the screen opens, 320 x 240 while the show runs.
extern int32_t FrameWidth, FrameHeight;
// Byte size of one output image, set once by OpenScreen (640 * 480 * 4).
extern int32_t FrameBytes;
extern int32_t KeyTable[256];  // 1 while the key with that virtual-key code is down
extern int32_t Windowed;       // 1 while the display runs in a window
extern int32_t DisplayReady;   // 1 while the display surfaces exist
extern Rect32 WindowRect;      // the window's outer rectangle as last saved

// The largest screen side the show draws for. The 12.20 stretch needs sides below 2048,
// and the output image buffers are sized for a MaxScreenSide square so that no screen
// size the display can take makes the frame loop or presentation leave them.
constexpr int32_t MaxScreenSide = 2047;
constexpr int64_t OutputImageBytes = int64_t{2048} * 2048 * 4;

constexpr uint32_t AltEnterCommand = 1000;
constexpr const char* WindowName = "trelvin directDraw window";

// Runs the whole show; returns 0 only when the screen cannot be opened.
int RunShow();
int OpenScreen(int32_t width, int32_t height, int32_t fullscreen);
int CreateMainWindow(int32_t width, int32_t height);
[[noreturn]] void CloseScreen();
void ReportError(const char* text);
void PumpMessages();
intptr_t WindowProc(const Message& message);
void StartMusic();
void StopMusic();

// Exit code of the ways out that are failures ("cannot init screen", "window-restore failed").
constexpr int FailureExitCode = 1;

// Sets the screen state the show runs with once a 640 x 480 screen is open: screen
// 640 x 480, frame 320 x 240, FrameBytes 1 228 800. For the offline tools, the tests and
// the benchmarks, which draw the show without opening a screen.
void SetShowScreen();

// Puts the shell's state back to its start values (tests and tools that run it repeatedly).
void ResetShellState();
