// The one switch between the kernels' fast forms and their plain ones, for the visuals, the
// mixer, the codec and the importer's resampler alike. Both give the same words. The plain
// forms are always compiled and are the reference: a build for a processor without vectors
// has a tested path, and the tests switch the fast ones off to compare the two.
//
// Each packed kernel is written once, in x86's SSE2 operations (the mixer, the codec and
// the importer's resampler in AVX2's) through SIMD Everywhere (libsimde-dev), which turns
// them into the target's own vectors: native SSE2 and AVX2 on x86-64, NEON on arm64, and
// WebAssembly's 128-bit vectors in the page's SIMD build (-msimd128); support/packed.h and
// support/wide_vectors.h bring the library in. TRELVIN_PACKED says whether this build has
// such vectors; without them (the page's plain build) only the plain forms exist.
// TRELVIN_PACKED_WIDE says whether the AVX2-written kernels are built: on x86-64 and
// arm64; the page keeps their plain forms, as before.
#pragma once

#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__wasm_simd128__)
#define TRELVIN_PACKED 1
#endif
#if defined(__x86_64__) || defined(__aarch64__)
#define TRELVIN_PACKED_WIDE 1
#endif

// On by default where packed forms exist. Returns the previous setting; without packed
// forms only the plain path exists and this returns false. Main thread only, and neither
// while a frame is being drawn nor while sound is being mixed or decoded.
bool SetVectorPath(bool enable);

// Whether the kernels take their packed path now. Read once per call, row or run, never
// per pixel or sample.
bool VectorPath();
