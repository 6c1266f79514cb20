// Zoom blur: magnifies the frame around a centre in place, mixing each pixel with a
// bilinear sample of the magnified picture. 16.16 source steps, 8-bit fractions.
// Main thread only (the frame loop).
#pragma once

#include <cstdint>

#include "support/support.h"

// Works on a frame of the given size. The safe range is 0 <= zoomScale < 1,
// 0 <= centreX <= width - 3 and 0 <= centreY <= height - 3;
// values beyond it are clamped into it (the centre to the nearest allowed pixel, the 16.16
// step to 0..65 535, the levels to 0..255), so no centre or scale reads or writes outside
// the frame. A frame narrower or lower than 3 pixels is left alone.
void ZoomBlur(Pixel* frame, FrameSize size, int32_t centreX, int32_t centreY, float zoomScale,
              float sampleLevel, float keepLevel);

// One quadrant, walked outward from its origin (x0, y0) in direction (dirX, dirY), each
// destination mixed with a bilinear sample at stepX/stepY (16.16) per pixel from the origin.
// sampleMul and keepMul are packed levels from LevelTable. A quadrant that cannot run
// safely is skipped: a direction other than -1/+1, a step outside 0..65 535, or an origin
// outside 0..width - 2 by 0..height - 2 (its right and lower neighbours must exist).
void ZoomQuadrant(Pixel* frame, FrameSize size, int32_t x0, int32_t y0, int32_t stepX,
                  int32_t stepY, Pixel sampleMul, Pixel keepMul, int32_t dirX, int32_t dirY);
