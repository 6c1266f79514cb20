// The output stage, last in every pass: a recursive smear of the frame folded with its
// point-mirrored copy, a whole-word tint chosen at random per frame, and the expansion of
// the 320x240 result into a 640x480 image of dots in Canvas at the screen's row stride.
// All arithmetic is on whole 32-bit words; the top byte takes part. Main thread only.
#pragma once

#include <cstdint>

#include "support/support.h"

// Entries 5 and 7 are equal, so that tint comes up twice as often.
extern const uint32_t TintTable[8];

// Draws four times from NextRandom and writes smear indices 1 .. 76 799 (index 0 is never
// written).
void SmearAndTint(const Pixel* canvas, Pixel* smear);
// The same in two halves: the four draws, which give the tint's entry in TintTable, and
// the smear with a given tint (reduced flashing keeps a tint for longer than a pass).
int32_t DrawTint();
void SmearWithTint(const Pixel* canvas, Pixel* smear, uint32_t tint);
// Reads smear rows 0 .. 243 (rows 240 .. 243 must be 0) and writes the 640x480 image at
// stride Pixels a row (the screen's width).
void WriteDotPattern(const Pixel* smear, Pixel* canvas, int32_t stride);
