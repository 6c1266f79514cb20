// Voxel landscape: sine-generated terrain flown over and blended into the frame.
// Map coordinates are 16.16 (one cell is 65 536 units) and wrap onto one 256 x 256 tile;
// heights and shades use 8-bit fractions. Main thread only (the frame loop).
#pragma once

#include <cstdint>

#include "support/support.h"

// Makes the tables (allocated once, refilled on every call) and puts the flight at its
// start: the camera at the origin, the previous time 0.
void InitLandscape();
// Gives the tables back and puts the flight at its start.
void FreeLandscape();

// What the show's timeline decides for one frame of the landscape.
struct LandscapeCues {
  float landscapeTime;    // where the flight and the terrain stand
  int32_t t;              // DemoTime: the speed builds up with it and the view deepens
  int32_t smoothTerrain;  // the generator flag
  float beatAmplitude;    // the horizon's wobble, 1 for none
  bool rush;              // the time step counts eight times
  uint32_t gapClock;      // the tick count the two skipped depth bands are read from
};
void RenderLandscape(const LandscapeCues& cues, Pixel landscapeColour,
                     const Pixel* landscapeBaseMap, Pixel* frame, FrameSize size);

// --- Tables and camera state (owned here; visible for tests and tools) ---

constexpr int32_t LandscapeMapCells = 256 * 256;
constexpr int32_t HorizonColumns = 320;  // the frame width the landscape is drawn for

// The landscape's state in one run, at its start values: its tables (made by
// InitLandscape, given back by FreeLandscape) and the camera's flight. The run's state
// (show/run_state.h) holds it; the names below are views into it.
struct LandscapeState {
  int32_t* sineTable = nullptr;  // 65 536 entries in 1..131 071
  uint8_t* heightMap = nullptr;  // 256 rows of 256, index row * 256 + column
  Pixel* colourMap = nullptr;    // laid out like heightMap
  int32_t horizonTable[HorizonColumns] = {};  // row offset of the terrain per column
  int32_t* columnTop = nullptr;  // per column: the top of what this frame has painted
  int32_t cameraX = 0, cameraY = 0;  // 16.16, wrapping
  float previousTime = 0.0f;         // LandscapeTime of the previous call
  // The generators' fine column terms and the cells' height quads (landscape.cpp).
  uint8_t* fineTermsDetailed = nullptr;
  uint8_t* fineTermsSmooth = nullptr;
  uint32_t* heightQuads = nullptr;
  bool operator==(const LandscapeState&) const = default;
};

// Views into the run's landscape state (defined in show/the_run.cpp).
extern LandscapeState& RunLandscape;
extern int32_t*& SineTable;
extern uint8_t*& HeightMap;
extern Pixel*& ColourMap;
extern int32_t (&HorizonTable)[HorizonColumns];
extern int32_t*& ColumnTop;
extern int32_t& CameraX;
extern int32_t& CameraY;
extern float& PreviousTime;
extern uint8_t*& FineTermsDetailed;
extern uint8_t*& FineTermsSmooth;
extern uint32_t*& HeightQuads;

// --- The steps of one frame, in the order RenderLandscape runs them ---

void BuildHeightMapDetailed(int32_t p, uint8_t* heightMap);
void BuildHeightMapSmooth(int32_t p, uint8_t* heightMap);
void BuildColourMap(const uint8_t* heightMap, const Pixel* landscapeBaseMap, Pixel* colourMap,
                    Pixel landscapeColour);
// Fills HorizonTable for the columns drawn (the frame's width, at most HorizonColumns).
void BuildHorizonTable(float landscapeTime, float amplitude, FrameSize size);
// Number of depth slices at DemoTime t: one more every 200 ms, at most 200.
int32_t SliceDepth(int32_t t);
// The two skipped depth bands at a tick count (the show's gap clock).
void SliceGapsAt(uint32_t clock, uint32_t* gapA, uint32_t* gapB);
// True when slice z lies strictly inside one of the two bands.
bool SliceInGap(int64_t z, uint32_t gapA, uint32_t gapB);
// Resets ColumnTop, takes the gaps at gapClock and draws the slices nearest first. Each slice comes
// out exactly as DrawSlice draws it (four columns at a time on the packed path, see
// SetVectorPath).
void CastSlices(int32_t e, int32_t x, int32_t y, float heading, int32_t depth, uint32_t gapClock,
                const Pixel* colourMap, Pixel* frame, FrameSize size);
// One slice, column by column, from HeightMap, HorizonTable and ColumnTop; row 0 is never
// painted.
void DrawSlice(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t e, int32_t scale,
               int32_t shade, const Pixel* colourMap, Pixel* frame, FrameSize size);
