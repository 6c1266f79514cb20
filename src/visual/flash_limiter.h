// Reduced flashing: a limiter on the output image for viewers who must avoid flashing.
// Each pixel follows its own course of relative luminance (and of saturated red); a change
// that would turn that course (a rise or fall of nearly a tenth from its last extreme, or
// of the red value) is shown only when the pixel's last turn is at least LimiterSpacing ms
// old. Until then the pixel keeps what it showed.
//
// A viewer does not see single dots at the usual distance but the light of small areas:
// neighbouring pixels that each turn rarely, at different moments, can make their area's
// average turn far more often. So the image is also taken in square blocks, an 80th of its
// width across (8 x 8 pixels at 640 x 480, about a third of a degree when the picture's
// width spans 30 degrees of view), and each block's mean luminance and mean linear colour
// follow courses of their own under the same rule: where the pixels' changes would turn
// their block too soon, the whole block keeps what it showed.
//
// So no pixel and no block turns more than four times a second, half the rate at which
// flashing starts to count, whatever the picture does, and everything that changes slowly
// or little passes unchanged. Main thread only.
#pragma once

#include <cstdint>

#include "support/support.h"

constexpr int32_t LimiterSpacing = 250;  // ms between two turns of one pixel or block
constexpr int32_t LimiterBlocksAcross = 80;

// The side in pixels of the limiter's blocks for an image `width` pixels wide.
int32_t LimiterBlockSide(int32_t width);

// The limiter's memory for width x height pixels, every pixel without a course yet.
void StartFlashLimiter(int32_t width, int32_t height);
void FreeFlashLimiter();
// Limits the image in place (rows at `stride` Pixels) at show time t (ms, ascending).
void LimitFlashes(Pixel* image, int32_t stride, int32_t t);
