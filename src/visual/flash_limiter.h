// Reduced flashing: a limiter on the output image for viewers who must avoid flashing.
// Each pixel follows its own course of relative luminance (and of saturated red); a change
// that would turn that course (a rise or fall of nearly a tenth from its last extreme, or
// of the red value) is shown only when the pixel's last turn is at least LimiterSpacing ms
// old. Until then the pixel keeps what it showed. So no pixel turns more than four times a
// second, half the rate at which flashing starts to count, whatever the picture does, and
// everything that changes slowly or little passes unchanged. Main thread only.
#pragma once

#include <cstdint>

#include "support/support.h"

constexpr int32_t LimiterSpacing = 250;  // ms between two turns of one pixel

// The limiter's memory for width x height pixels, every pixel without a course yet.
void StartFlashLimiter(int32_t width, int32_t height);
void FreeFlashLimiter();
// Limits the image in place (rows at `stride` Pixels) at show time t (ms, ascending).
void LimitFlashes(Pixel* image, int32_t stride, int32_t t);
