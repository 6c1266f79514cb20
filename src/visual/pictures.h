// The show's pictures: thirteen packed 320x240 blocks at 1 or 2 bits per pixel, expanded
// once at start through small palettes into fourteen full frames of Pixels. The palettes
// decide the colours and, by value, what the layers treat as transparent.
//
// Packed layout: pixels row-major, no gaps. 1 bit: pixel n is bit n % 8 of byte n / 8.
// 2 bits: pixel n is bits 2 (n % 4) and 2 (n % 4) + 1 of byte n / 4. The lowest bits hold
// the leftmost pixel.
#pragma once

#include <cstdint>

#include "support/support.h"

constexpr int32_t PicturePixels = 320 * 240;
constexpr int32_t PictureBlockCount = 13;  // packed blocks, numbered 1 .. 13
constexpr int32_t PictureCount = 14;       // expansions, Pictures[0] .. Pictures[13]

// Allocate count Pixels with AllocPages and expand count pixels into them.
Pixel* ExpandPicture2(const uint8_t* data, const Pixel* palette, int32_t count);
Pixel* ExpandPicture1(const uint8_t* data, const Pixel* palette, int32_t count);

// One expansion: which block (1 .. 13), at how many bits per pixel, through which palette.
struct PictureEntry {
  int32_t block;
  int32_t bits;
  const Pixel* palette;
};
extern const PictureEntry PictureCatalogue[PictureCount];

// Bits per pixel of block 1 .. 13, and its packed size in bytes (9 600 or 19 200).
int32_t PictureBlockBits(int32_t block);
int32_t PictureBlockBytes(int32_t block);

// Expands all fourteen pictures in catalogue order; blocks[b - 1] holds block b.
void ExpandPictures(const uint8_t* const* blocks, Pixel** pictures);
