// The frame loop: the whole visual side of the show. It owns every buffer the pictures
// are drawn in, and draws each pass from DemoTime alone (milliseconds since the loop
// began). Main thread only.
#pragma once

#include <cstdint>

#include "visual/support.h"

constexpr int32_t ShowLength = 180000;  // ms; the pass that first reaches it is the last

extern int32_t DemoTime;
// Canvas: the working frame (its first 76 800 Pixels) and then the output image at row
// stride ScreenWidth. It is sized for the largest screen (OutputImageBytes), not only
// FrameBytes, so a wide window or the doubled fullscreen mode stays inside it.
extern Pixel* Canvas;
extern Pixel* SmearBuffer;       // FrameBytes; the rows past the frame stay 0
extern Pixel* LandscapeBaseMap;  // 256 x 256
extern Pixel* Pictures[14];
extern Pixel StripColour, LandscapeColour;

// Allocation and one-time set-up, everything of the loop's start but reading the clock.
void StartFrameLoop();
// One pass at time t without the message pump and presentation: draws the schedule and
// leaves the output image in Canvas.
void DrawPass(int32_t t);
// Gives Canvas and Pictures[0] back, as the loop does when it ends.
void FinishFrameLoop();

void RunFrameLoop();
