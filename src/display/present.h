// Presentation: converts the output image to the back surface's pixel format, stretching
// it to the target in 12.20 fixed point, and flips or copies it to the screen.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Room for the output image of the largest screen (MaxScreenSide a side, rounded up to
// 2048). The buffers the image is written into and read from are this size, not only
// FrameBytes, so a wide window or the doubled fullscreen mode stays inside them.
constexpr int64_t OutputImageBytes = int64_t{2048} * 2048 * 4;
// The output image itself is always 640 x 480 Pixels; on a larger screen presentation
// shows black beside and below it.
constexpr int32_t OutputImageWidth = 640;
constexpr int32_t OutputImageHeight = 480;

void PresentImage(const uint32_t* image);
bool LockTarget(SurfaceLock* lock);
bool UnlockTarget();
bool ShowTarget();
void ConvertImage(uint8_t* memory, const uint32_t* image, int32_t pitch);

struct Stretch {
  int32_t targetWidth, targetHeight;
  int32_t stepX, stepY;  // 12.20 source pixels per target pixel
};
bool ComputeStretch(Stretch* stretch);

// Row converters: count target pixels from source row src, stepping by step (12.20).
using RowConverter = void (*)(uint8_t* dest, const uint32_t* src, int32_t count, int32_t step);
void ConvertRow32(uint8_t* dest, const uint32_t* src, int32_t count, int32_t step);
void ConvertRow24(uint8_t* dest, const uint32_t* src, int32_t count, int32_t step);
void ConvertRow16(uint8_t* dest, const uint32_t* src, int32_t count, int32_t step);
void ConvertRow15(uint8_t* dest, const uint32_t* src, int32_t count, int32_t step);
