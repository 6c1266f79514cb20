// AVX2's operations through SIMD Everywhere, for the kernels written in them (the mixer,
// the codec and the importer's resampler), on the targets that build them
// (TRELVIN_PACKED_WIDE in vector_path.h: x86-64 and arm64). The
// default x86-64 build targets plain x86-64, so there those kernels are compiled for AVX2
// on their own (TRELVIN_WIDE_TARGET) and taken only where the processor has it
// (WideVectors); SIMD Everywhere is read with AVX2 enabled, so that its operations are the
// native instructions. On arm64 it builds each operation from NEON's 128-bit vectors,
// which every arm64 processor has. Include this before any other SIMD Everywhere header:
// it decides what the library takes as native.
#pragma once

#include "support/vector_path.h"

#if TRELVIN_PACKED_WIDE
#if defined(__x86_64__) && !defined(__AVX2__)
// The library's functions are compiled for AVX2 (GCC's pragma, clang's attribute for every
// function in between). Either leaves __AVX2__ and its kin undefined, which is what the
// library would read; it is told directly instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define SIMDE_X86_SSE3_NATIVE
#define SIMDE_X86_SSSE3_NATIVE
#define SIMDE_X86_SSE4_1_NATIVE
#define SIMDE_X86_SSE4_2_NATIVE
#define SIMDE_X86_AVX_NATIVE
#define SIMDE_X86_AVX2_NATIVE
#include <simde/x86/avx2.h>
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#else
#include <simde/x86/avx2.h>
#endif
#endif

#if defined(__x86_64__) && !defined(__AVX2__)
#define TRELVIN_WIDE_TARGET __attribute__((target("avx2")))
#else
#define TRELVIN_WIDE_TARGET
#endif

#if TRELVIN_PACKED_WIDE
// Whether this processor runs the kernels compiled with TRELVIN_WIDE_TARGET. Cheap enough
// to ask once per run of a kernel.
inline bool WideVectors() {
#if defined(__x86_64__) && !defined(__AVX2__)
  __builtin_cpu_init();  // the processor model may not be read yet during static initialisation
  return __builtin_cpu_supports("avx2") != 0;
#else
  return true;
#endif
}
#endif
