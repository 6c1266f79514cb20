// The two-dimensional layers the frame loop draws into the working frame: backgrounds,
// stamps and masks, the scroll band, the column strip, the shear wipe and the mask pair.
// Each works on a 320x240 frame of Pixels (row stride 320) and writes only into it.
// Transparency is by value: the stamps and masks skip picture pixels equal to 0, the
// flash skips 0x00FF0000. Main thread only.
#pragma once

#include <cstdint>

#include "support/support.h"

constexpr int32_t LayerWidth = 320;
constexpr int32_t LayerHeight = 240;
constexpr int32_t LayerPixels = LayerWidth * LayerHeight;

void FillCanvas(Pixel* canvas, Pixel value);
void CopyPicture(Pixel* canvas, const Pixel* picture);
// The picture out of red and back into red over 0 .. 20 000 ms, brightest at 10 000.
void DrawFadeIn(Pixel* canvas, const Pixel* picture, int32_t t);
void StampNonZero(Pixel* canvas, const Pixel* picture);
void PaintWhereSet(Pixel* canvas, const Pixel* picture, Pixel ink);
void StampUnlessRed(Pixel* canvas, const Pixel* picture);
// Draws twice from NextRandom on every call, even when no row is drawn.
void DrawScrollBand(Pixel* canvas, const Pixel* picture, int32_t t, Pixel ink);
void DrawColumnStrip(Pixel* canvas, const Pixel* picture, int32_t t, Pixel ink);
void DrawShearWipe(Pixel* canvas, const Pixel* picture, int32_t t);
void DrawMaskPair(Pixel* canvas, int32_t t, Pixel* const* pictures);
