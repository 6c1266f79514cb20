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

// The double nearest 1 / 2535.5: the column strip's sway, and the slow swing of the
// landscape's time, move at this rate per ms.
constexpr double SwayRate = 0.00039439952672056796;

void FillCanvas(Pixel* canvas, Pixel value);
void CopyPicture(Pixel* canvas, const Pixel* picture);
// The picture at brightness level (0 .. 255) over red at 255 - level.
void DrawFadeIn(Pixel* canvas, const Pixel* picture, int32_t level);
void StampNonZero(Pixel* canvas, const Pixel* picture);
void PaintWhereSet(Pixel* canvas, const Pixel* picture, Pixel ink);
void StampUnlessRed(Pixel* canvas, const Pixel* picture);
// The top `rows` rows (0 .. 240) of the band, scrolling with t, a third of t faster while
// racing. Draws twice from NextRandom on every call, even when no row is drawn.
void DrawScrollBand(Pixel* canvas, const Pixel* picture, int32_t t, Pixel ink, int32_t rows,
                    bool racing);
void DrawColumnStrip(Pixel* canvas, const Pixel* picture, int32_t t, Pixel ink);
// The picture sheared with t; `cut` pixels of every row are left out (0 while open).
void DrawShearWipe(Pixel* canvas, const Pixel* picture, int32_t t, int32_t cut);
// The mask pair's stages, in the order the show runs them: the lower mask alone; the two
// taking turns; the upper mask alone, in black; every picture in turn as the upper mask.
enum class MaskPhase { LowerOnly, Alternating, UpperOnly, PictureCycle };
void DrawMaskPair(Pixel* canvas, int32_t t, Pixel* const* pictures, MaskPhase phase);
