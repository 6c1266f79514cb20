// RGBA rows for the page. The packed form, in SSE2's operations through SIMD Everywhere
// (libsimde-dev, as the kernels of support/packed.h, which lies above this layer), takes
// four words at a time: shifts and masks swap red and blue and set the top byte to 255;
// the rest of a row goes through the plain form.
#include "platform/rgba_row.h"

#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__wasm_simd128__)
#define TRELVIN_RGBA_PACKED 1
#include <simde/x86/sse2.h>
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
#if TRELVIN_RGBA_PACKED
  const simde__m128i green = simde_mm_set1_epi32(0x0000FF00);
  const simde__m128i low = simde_mm_set1_epi32(0x000000FF);
  const simde__m128i alpha = simde_mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  for (; x + 4 <= count; x += 4) {
    const simde__m128i p = simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(source + x));
    const simde__m128i red = simde_mm_and_si128(simde_mm_srli_epi32(p, 16), low);
    const simde__m128i blue = simde_mm_slli_epi32(simde_mm_and_si128(p, low), 16);
    const simde__m128i out = simde_mm_or_si128(simde_mm_or_si128(red, blue), simde_mm_or_si128(simde_mm_and_si128(p, green), alpha));
    simde_mm_storeu_si128(reinterpret_cast<simde__m128i*>(target + 4 * x), out);
  }
#endif
  ConvertRowRgbaPlain(target + 4 * x, source + x, count - x);
}
