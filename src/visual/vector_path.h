// The visual kernels' choice between their fast forms (packed vectors for the zoom blur,
// the landscape, the fade and the dots; two overlapping chains for the smear) and the plain
// ones. Both give the same words. The plain forms are always compiled, so a build for a
// processor without vectors has a tested path, and the tests switch the fast ones off to
// compare the two.
//
// The packed forms come as twins of one another: SSE2 on x86 (every x86-64 build), and
// WebAssembly's 128-bit vectors in the page's SIMD build (-msimd128). Each kernel file
// holds both, side by side, behind the macros below; the arithmetic lane for lane is the
// same, so the same tests hold them to the plain words.
#pragma once

#if defined(__SSE2__)
#define TRELVIN_PACKED_SSE2 1
#define TRELVIN_PACKED 1
#elif defined(__wasm_simd128__)
#define TRELVIN_PACKED_WASM 1
#define TRELVIN_PACKED 1
#endif

// On by default where a packed form exists (TRELVIN_PACKED). Returns the previous
// setting; without one only the plain path exists and this returns false. Main thread
// only, and not while a frame is being drawn.
bool SetVisualVectorPath(bool enable);

// Whether the kernels take their packed path now. Read once per call or per row, never
// per pixel.
bool VisualVectorPath();
