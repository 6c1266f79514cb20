// The frame loop: the whole visual side of the show. It owns every buffer the pictures
// are drawn in, and draws each pass from DemoTime alone (milliseconds since the loop
// began): a background, the zoom blur, the landscape, the overlays whose time windows
// hold, then the output stage. Thresholds are exact integers in ms; whether a bound is
// strict matters. Main thread only.
#pragma once

#include <cstdint>

#include "support/support.h"

constexpr int32_t ShowLength = 180000;  // ms; the pass that first reaches it is the last

extern int32_t DemoTime;
// Canvas: the working frame (its first 76 800 Pixels) and then the output image at row
// stride ScreenWidth. It is sized for the largest screen (OutputImageBytes), not only
// FrameBytes, so a wide window or the doubled fullscreen mode stays inside it.
extern Pixel* Canvas;
extern Pixel* SmearBuffer;       // FrameBytes; the rows past the frame stay 0
extern Pixel* LandscapeBaseMap;  // 256 x 256
extern Pixel* Pictures[14];
extern Pixel StripColour, LandscapeColour;  // carried from pass to pass, 0 at start

// The time-driven figures of one pass, computed on every pass whether or not the zoom
// blur runs.
struct PassFigures {
  int32_t centreX, centreY;  // zoom blur centre
  float landscapeTime;       // computed in double, narrowed to float
  int32_t smoothTerrain;     // the landscape's generator flag
};
PassFigures ComputePassFigures(int32_t t);
// (t / d) mod 2 with d = (t - 19 999)^2 / 100 + 1, for 19 999 <= t <= 21 999.
int32_t StrobeParity(int32_t t);

// What the last pass drew, for tests and tools: the background table row (0 .. 7) and a
// bit per schedule step (1 << step, steps 1 .. 11), plus the pictures and inks chosen.
struct PassRecord {
  int32_t backgroundRow;
  uint32_t steps;
  int32_t overlayPicture;  // step 4
  Pixel scrollInk;         // step 6
  int32_t flashPicture;    // step 11
};
extern PassRecord LastPass;

// Allocation and one-time set-up in the loop's start order, everything but reading the
// clock. blocks[b - 1] is packed picture block b; without it the embedded blocks are used.
void StartFrameLoop(const uint8_t* const* blocks = nullptr);
// Steps 1 .. 11 of one pass at time t: the frame, as it stands before the output stage, in
// the first 76 800 Pixels of Canvas.
void DrawScene(int32_t t);
// The output stage: smear and tint into SmearBuffer, dots into Canvas.
void RunOutputStage();
// One whole pass without the message pump and presentation.
void DrawPass(int32_t t);
// Gives Canvas and Pictures[0] back, as the loop does when it ends.
void FinishFrameLoop();

void RunFrameLoop();
