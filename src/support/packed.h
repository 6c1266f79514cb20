// SSE2's operations through SIMD Everywhere (libsimde-dev): the one form of the packed
// visual kernels and of the sound output's clip (see vector_path.h). Native SSE2 on x86-64,
// NEON on arm64, WebAssembly's vectors in the page's SIMD build.
//
// Five of the operations the kernels use come through the helpers below: the library's
// SSE2 forms of them for WebAssembly (Debian 12's 0.7.4) go lane by lane through memory,
// which made the zoom blur sixty and the fade a hundred times slower than WebAssembly's own
// instructions, although the target has one instruction for each (and SSE2 has no 32-bit
// multiply at all, which WebAssembly has). There the helpers take
// the library's WebAssembly forms of the same operations (its vector type is the target's
// own, so no conversion is needed), elsewhere its SSE2 ones; the bits are the same.
#pragma once

#include "support/vector_path.h"

#if TRELVIN_PACKED
#include <simde/x86/sse2.h>
#if defined(SIMDE_WASM_SIMD128_NATIVE)
#include <simde/wasm/simd128.h>
#endif

// The low 16 bits of each 16-bit lane's product.
inline simde__m128i MulLow16(simde__m128i a, simde__m128i b) {
#if defined(SIMDE_WASM_SIMD128_NATIVE)
  return simde_wasm_i16x8_mul(a, b);
#else
  return simde_mm_mullo_epi16(a, b);
#endif
}

// Signed 16-bit lanes multiplied, each pair of products added into one 32-bit lane.
inline simde__m128i MulAddPairs16(simde__m128i a, simde__m128i b) {
#if defined(SIMDE_WASM_SIMD128_NATIVE)
  return simde_wasm_i32x4_dot_i16x8(a, b);
#else
  return simde_mm_madd_epi16(a, b);
#endif
}

// The low 32 bits of each 32-bit lane's product, as wrapping multiplication gives them
// (SSE2 has no such multiply: two of the 64-bit ones and shuffles).
inline simde__m128i MulLow32(simde__m128i a, simde__m128i b) {
#if defined(SIMDE_WASM_SIMD128_NATIVE)
  return simde_wasm_i32x4_mul(a, b);
#else
  const simde__m128i even = simde_mm_mul_epu32(a, b);
  const simde__m128i odd = simde_mm_mul_epu32(simde_mm_srli_epi64(a, 32), simde_mm_srli_epi64(b, 32));
  return simde_mm_unpacklo_epi32(simde_mm_shuffle_epi32(even, SIMDE_MM_SHUFFLE(0, 0, 2, 0)),
                                 simde_mm_shuffle_epi32(odd, SIMDE_MM_SHUFFLE(0, 0, 2, 0)));
#endif
}

// The top bit of each byte, byte 0 in bit 0.
inline int32_t SignBits8(simde__m128i a) {
#if defined(SIMDE_WASM_SIMD128_NATIVE)
  return static_cast<int32_t>(simde_wasm_i8x16_bitmask(a));
#else
  return simde_mm_movemask_epi8(a);
#endif
}

// The top bit of each 32-bit lane, lane 0 in bit 0.
inline int32_t SignBits32(simde__m128i a) {
#if defined(SIMDE_WASM_SIMD128_NATIVE)
  return static_cast<int32_t>(simde_wasm_i32x4_bitmask(a));
#else
  return simde_mm_movemask_ps(simde_mm_castsi128_ps(a));
#endif
}
#endif
