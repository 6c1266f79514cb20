// Zoom blur: magnifies the frame around a centre in place, mixing each pixel with a
// bilinear sample of the magnified picture. 16.16 source steps, 8-bit fractions.
#pragma once

#include <cstdint>

#include "visual/support.h"

void ZoomBlur(Pixel* frame, int32_t centreX, int32_t centreY, float zoomScale, float sampleLevel,
              float keepLevel);
