#include "visual/layers.h"

#include "support/packed.h"
#include "support/vector_path.h"

namespace {
constexpr Pixel Red = 0x00FF0000u;

// The stamps below store every pixel, the old value where the picture is transparent: a
// select instead of a branch, so the loops run in vector registers.
//
// One row of `count` pixels that reads the source from column `start`, wrapping at the
// row's end, and writes `ink` wherever the source is not 0. Split at the wrap, so the
// per-pixel remainder of the plain loop becomes two straight runs with the same result.
inline void InkWrappedRow(Pixel* out, const Pixel* sourceRow, int32_t start, int32_t count,
                          Pixel ink) {
  const int32_t first = count < LayerWidth - start ? count : LayerWidth - start;
  for (int32_t x = 0; x < first; ++x) out[x] = sourceRow[start + x] != 0 ? ink : out[x];
  for (int32_t x = first; x < count; ++x) out[x] = sourceRow[x - first] != 0 ? ink : out[x];
}
}  // namespace

void FillCanvas(Pixel* canvas, Pixel value) {
  for (int32_t i = 0; i < LayerPixels; ++i) canvas[i] = value;  // all 32 bits, top byte too
}

void CopyPicture(Pixel* canvas, const Pixel* picture) {
  for (int32_t i = 0; i < LayerPixels; ++i) canvas[i] = picture[i];
}

// PixelAddSat(red, PixelMul(p, level)) for a level word L * 0x00010101, in two lanes of
// 16 bits: the blue and red products share one multiply, green has its own, and the top
// byte comes out 0 as the level's top byte is 0. The red add never saturates, because the
// product's red byte is at most floor(255 L / 256) <= L and red holds 255 - L.
static inline Pixel FadePixel(Pixel p, uint32_t level, Pixel red) {
  const uint32_t blueRed = (((p & 0x00FF00FFu) * level) >> 8) & 0x00FF00FFu;
  const uint32_t green = (((p >> 8) & 0xFFu) * level) & 0x0000FF00u;
  return red + blueRed + green;
}

void DrawFadeIn(Pixel* canvas, const Pixel* picture, int32_t level) {
  const Pixel red = static_cast<uint32_t>(255 - level) << 16;
  int32_t i = 0;
#if TRELVIN_PACKED
  // The same arithmetic four pixels at a time, in 16-bit lanes: every product of a byte
  // and the level fits 16 bits.
  const int32_t packedEnd = VectorPath() ? LayerPixels : 0;
#endif
#if TRELVIN_PACKED
  const simde__m128i levels = simde_mm_set1_epi16(static_cast<int16_t>(level));
  const simde__m128i evenBytes = simde_mm_set1_epi32(0x00FF00FF);
  const simde__m128i greenByte = simde_mm_set1_epi32(0x0000FF00);
  const simde__m128i redWord = simde_mm_set1_epi32(static_cast<int32_t>(red));
  for (; i + 4 <= packedEnd; i += 4) {
    const simde__m128i p = simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(picture + i));
    const simde__m128i blueRed = simde_mm_srli_epi16(MulLow16(simde_mm_and_si128(p, evenBytes), levels), 8);
    // Green: the word shifted and masked to its green byte, times the level. For
    // WebAssembly's vectors green is taken as the upper byte of the lower 16-bit lane
    // instead (the upper lane's product, of the top byte, is masked off): the same words,
    // but the first form sends Debian's clang 14 into an endless loop there, and the
    // second makes the fade two thirds slower with GCC on x86-64.
#if defined(SIMDE_WASM_SIMD128_NATIVE)
    const simde__m128i greenIn = simde_mm_srli_epi16(p, 8);
#else
    const simde__m128i greenIn = simde_mm_and_si128(simde_mm_srli_epi32(p, 8), simde_mm_set1_epi32(0xFF));
#endif
    const simde__m128i green = simde_mm_and_si128(MulLow16(greenIn, levels), greenByte);
    const simde__m128i out = simde_mm_add_epi32(redWord, simde_mm_add_epi32(blueRed, green));
    simde_mm_storeu_si128(reinterpret_cast<simde__m128i*>(canvas + i), out);
  }
#endif
  for (; i < LayerPixels; ++i) canvas[i] = FadePixel(picture[i], static_cast<uint32_t>(level), red);
  EndPixelOps();
}

void StampNonZero(Pixel* canvas, const Pixel* picture) {
  for (int32_t i = 0; i < LayerPixels; ++i) canvas[i] = picture[i] != 0 ? picture[i] : canvas[i];
}

void PaintWhereSet(Pixel* canvas, const Pixel* picture, Pixel ink) {
  for (int32_t i = 0; i < LayerPixels; ++i) canvas[i] = picture[i] != 0 ? ink : canvas[i];
}

void StampUnlessRed(Pixel* canvas, const Pixel* picture) {
  for (int32_t i = 0; i < LayerPixels; ++i)
    canvas[i] = picture[i] != Red ? picture[i] : canvas[i];  // black (0) is copied too
}

void DrawScrollBand(Pixel* canvas, const Pixel* picture, int32_t t, Pixel ink, int32_t rows,
                    bool racing) {
  const int32_t r1 = NextRandom();
  int32_t h = t / 11 + r1 % 32;
  if (racing) h += t / 3;
  const int32_t r2 = NextRandom();
  // The band's bottom row always shows source row t / 7 + r2 mod 24 - 1: while the band
  // grows, the picture slides down into view from the top edge.
  const int32_t v = t / 7 + r2 % 24 + (LayerHeight - rows);
  if (rows <= 0) return;  // both draws are made all the same
  const int32_t start = h % LayerWidth;
  for (int32_t y = 0; y < rows; ++y) {
    const int32_t sy = (v + y) % LayerHeight;
    InkWrappedRow(canvas + LayerWidth * y, picture + LayerWidth * sy, start, LayerWidth, ink);
  }
}

void DrawColumnStrip(Pixel* canvas, const Pixel* picture, int32_t t, Pixel ink) {
  const int32_t n = static_cast<int32_t>(TruncToInt(1000 * Sine(SwayRate * t) + 20000));
  for (int32_t y = 0; y < LayerHeight; ++y) {
    const Pixel* source = picture + LayerWidth * ((y + n) % LayerHeight) + 135;
    Pixel* out = canvas + LayerWidth * y;
    for (int32_t k = 0; k < 45; ++k)  // picture columns 135 .. 179 at canvas columns 0 .. 44
      out[k] = source[k] != 0 ? ink : out[k];
  }
}

void DrawShearWipe(Pixel* canvas, const Pixel* picture, int32_t t, int32_t cut) {
  const int32_t s = t / 17;
  const int32_t width = LayerWidth - cut;
  // K runs through the canvas as one line of pixels: each row keeps 320 - cut pixels and
  // starts cut - cut / 2 pixels further left than the one before, so the picture shears
  // left across row boundaries. The last row ends at index 239 * 320 + 319 at most.
  int64_t k = 0;
  const int32_t start = s % LayerWidth;
  for (int32_t y = 0; y < LayerHeight; ++y) {
    if (width > 0) {
      InkWrappedRow(canvas + k, picture + LayerWidth * y, start, width, Red);
      k += width;
    }
    k += cut / 2;
  }
}

void DrawMaskPair(Pixel* canvas, int32_t t, Pixel* const* pictures, MaskPhase phase) {
  const Pixel* lower = pictures[10];
  const Pixel lowerInk = (t / 250) % 2 == 0 ? 0 : 0x00FFFFFFu;
  const Pixel* upper = pictures[13];
  Pixel upperInk = Red;
  int32_t mode = 0;  // 0 the lower mask, 1 the upper over the lower, 2 the upper alone
  switch (phase) {
    case MaskPhase::LowerOnly:
      break;
    case MaskPhase::Alternating:
      mode = (t / 133) % 2;
      break;
    case MaskPhase::UpperOnly:
      mode = 2;
      upperInk = 0;
      break;
    case MaskPhase::PictureCycle:
      // A new picture every 69 ms, all fourteen in index order.
      mode = 2;
      upperInk = (t / 75) % 2 == 0 ? 0 : 0x00FFFFFFu;
      upper = pictures[(t / 69) % 14];
      break;
  }
  const bool useUpper = mode > 0, useLower = mode < 2;
  for (int32_t i = 0; i < LayerPixels; ++i) {
    const Pixel under = useLower && lower[i] != 0 ? lowerInk : canvas[i];
    canvas[i] = useUpper && upper[i] != 0 ? upperInk : under;
  }
}
