// The frame loop: the whole visual side of the show. It makes every buffer the pictures
// are drawn in (the run's state owns them) and draws each pass from DemoTime alone
// (milliseconds since the loop began): a background, the zoom blur, the landscape, the
// overlays whose time windows hold (show/timeline.h), then the output stage. Main thread
// only.
#pragma once

#include <cstdint>

#include "show/cues.h"
#include "show/run_state.h"

constexpr int32_t ShowLength = 180000;  // ms; the pass that first reaches it is the last

// Views into the run's state (show/run_state.h), under the names the drawing code reads.
inline int32_t& DemoTime = TheRun.demoTime;
// Canvas: the working frame (its first 76 800 Pixels) and then the output image at row
// stride ScreenWidth. It is sized for the largest screen (OutputImageBytes), not only
// FrameBytes, so a wide window or the doubled fullscreen mode stays inside it.
inline Pixel*& Canvas = TheRun.canvas;
inline Pixel*& SmearBuffer = TheRun.smearBuffer;            // FrameBytes; rows past the frame stay 0
inline Pixel*& LandscapeBaseMap = TheRun.landscapeBaseMap;  // 256 x 256
inline Pixel* (&Pictures)[PictureCount] = TheRun.pictures;
inline Pixel& StripColour = TheRun.stripColour;
inline Pixel& LandscapeColour = TheRun.landscapeColour;
inline PassRecord& LastPass = TheRun.lastPass;

// Allocation and one-time set-up in the loop's start order, everything but reading the
// clock. blocks[b - 1] is packed picture block b; without it the embedded blocks are used.
void StartFrameLoop(const uint8_t* const* blocks = nullptr);
// Steps 1 .. 11 of one pass at time t: the frame, as it stands before the output stage, in
// the first 76 800 Pixels of Canvas.
void DrawScene(int32_t t);
// The output stage of the pass at t: smear and tint into SmearBuffer, dots into Canvas,
// and with reduced flashing the flash limiter over the output image.
void RunOutputStage(int32_t t);
// One whole pass without the message pump and presentation. What it draws depends on t
// and on what the passes before it carried (the camera, the random generator, the
// colours), never on a clock.
void DrawPass(int32_t t);
// Gives Canvas and Pictures[0] back, as the loop does when it ends; the run's finish gives
// back the rest.
void FinishFrameLoop();

void RunFrameLoop();
