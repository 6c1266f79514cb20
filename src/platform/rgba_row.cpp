// RGBA rows for the page. The packed forms take four words at a time: a byte shuffle (or,
// in SSE2, shifts and masks) swaps red and blue and sets the top byte to 255; the rest of
// a row goes through the plain form.
#include "platform/rgba_row.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

void ConvertRowRgbaPlain(uint8_t* target, const uint32_t* source, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    const uint32_t pixel = source[x];
    target[4 * x + 0] = static_cast<uint8_t>(pixel >> 16);
    target[4 * x + 1] = static_cast<uint8_t>(pixel >> 8);
    target[4 * x + 2] = static_cast<uint8_t>(pixel);
    target[4 * x + 3] = 255;  // the top byte is not alpha
  }
}

void ConvertRowRgba(uint8_t* target, const uint32_t* source, int32_t count) {
  int32_t x = 0;
#if defined(__SSE2__)
  const __m128i green = _mm_set1_epi32(0x0000FF00);
  const __m128i low = _mm_set1_epi32(0x000000FF);
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  for (; x + 4 <= count; x += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
    const __m128i red = _mm_and_si128(_mm_srli_epi32(p, 16), low);
    const __m128i blue = _mm_slli_epi32(_mm_and_si128(p, low), 16);
    const __m128i out = _mm_or_si128(_mm_or_si128(red, blue), _mm_or_si128(_mm_and_si128(p, green), alpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 4 * x), out);
  }
#elif defined(__wasm_simd128__)
  // Bytes 2, 1, 0 of each word, then a byte of the all-ones vector (index 16) for alpha.
  const v128_t ones = wasm_i32x4_splat(-1);
  for (; x + 4 <= count; x += 4) {
    const v128_t p = wasm_v128_load(source + x);
    wasm_v128_store(target + 4 * x, wasm_i8x16_shuffle(p, ones, 2, 1, 0, 16, 6, 5, 4, 16, 10, 9,
                                                       8, 16, 14, 13, 12, 16));
  }
#endif
  ConvertRowRgbaPlain(target + 4 * x, source + x, count - x);
}
