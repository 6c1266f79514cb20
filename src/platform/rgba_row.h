// The page's image format: the show's 0x00RRGGBB words as the bytes red, green, blue, 255
// that a canvas takes (the top byte of a word is not alpha). Any thread.
#pragma once

#include <cstdint>

// count words of source as 4 * count bytes at target, with packed vectors where the build
// has them (SSE2's operations through SIMD Everywhere: x86-64, arm64 and the page's SIMD
// build).
void ConvertRowRgba(uint8_t* target, const uint32_t* source, int32_t count);
// The same bytes one at a time: the form the packed one must match.
void ConvertRowRgbaPlain(uint8_t* target, const uint32_t* source, int32_t count);
