// Zoom blur: four quadrants, each walked outward from the centre in place. Positions are
// 16.16 offsets from the quadrant's origin; a position u names the whole pixel u >> 16
// (arithmetic shift, toward minus infinity) and the 8-bit fraction (u >> 8) & 255, which
// picks a packed level from LevelTable. Main thread only.
//
// The bilinear weights are whole 32-bit words formed with wrap-around arithmetic, and the
// four weighted neighbours are summed with plain 32-bit additions, carries and all. The
// mixers below (packed, in SSE2's operations through SIMD Everywhere, and the plain one) do
// exactly that, word for word; the plain one is always compiled, and SetVectorPath picks
// one per quadrant.
#include "visual/zoom_blur.h"

#include <algorithm>

#include "support/packed.h"
#include "support/vector_path.h"

namespace {

constexpr int32_t MaxStep = 65535;  // below one pixel: every sample lies nearer the origin

// The most columns of a row whose samples are taken before it is mixed.
constexpr int32_t RowBufferSize = 2048;

// The bilinear weight words of one sample point from its column and row levels.
struct Weights {
  uint32_t w00, w10, w01, w11;
};

inline Weights BilinearWeights(uint32_t fx, uint32_t fy) {
  Weights w;
  w.w11 = PixelMul(fx, fy);
  w.w10 = fx - w.w11;
  w.w01 = fy - w.w11;
  w.w00 = 0x00010101u - fx - fy + w.w11;  // blue weights sum to 257, green and red to 256
  return w;
}

// Levels in 0..255 from a 32-bit float in 0..1; out-of-range values and NaN clamp.
int32_t LevelIndex(float level) {
  const double scaled = static_cast<double>(level) * 255.0;
  if (!(scaled > 0.0)) return 0;  // also NaN
  if (scaled >= 255.0) return 255;
  return static_cast<int32_t>(TruncToInt(scaled));
}

int32_t StepFromScale(float zoomScale) {
  const double scaled = static_cast<double>(zoomScale) * 65536.0;
  if (!(scaled > 0.0)) return 0;  // also NaN
  if (scaled >= MaxStep) return MaxStep;
  return static_cast<int32_t>(TruncToInt(scaled));
}

#if TRELVIN_PACKED

// One destination: the four neighbours weighted and summed, then mixed with the old value.
// Lanes hold one byte each widened to 16 bits, so each lane product (at most 255 x 255)
// is exact and >> 8 matches PixelMul; the saturating byte add is PixelAddSat.
//
// The weight words [w00, w10, w01, w11] are built in 32-bit lanes with the same
// wrap-around arithmetic: with P = PixelMul(Fx, Fy),
//   [0x00010101 - Fy, 0, Fy, 0] + [-Fx, Fx, 0, 0] + [P, -P, -P, P],
// where each negation is (x ^ -1) + 1 and the + 1s are folded into the row's constant.
class PackedMixer {
 public:
  PackedMixer(Pixel sampleMul, Pixel keepMul)
      : zero_(simde_mm_setzero_si128()),
        mixLevels_(simde_mm_unpacklo_epi8(
            simde_mm_unpacklo_epi32(simde_mm_cvtsi32_si128(static_cast<int32_t>(sampleMul)),
                               simde_mm_cvtsi32_si128(static_cast<int32_t>(keepMul))),
            zero_)),
        columnLanes_(simde_mm_setr_epi32(-1, -1, 0, 0)),
        columnSigns_(simde_mm_setr_epi32(-1, 0, 0, 0)),
        productSigns_(simde_mm_setr_epi32(0, -1, -1, 0)),
        byteWeights_(simde_mm_setr_epi16(1, 256, 1, 256, 0, 0, 0, 0)),
        upperHalfLane_(simde_mm_setr_epi32(0, -1, 0, 0)),
        sampleLevels_(simde_mm_unpacklo_epi8(simde_mm_set1_epi32(static_cast<int32_t>(sampleMul)), zero_)),
        keepLevels_(simde_mm_unpacklo_epi8(simde_mm_set1_epi32(static_cast<int32_t>(keepMul)), zero_)) {}

  void StartRow(uint32_t fy) {
    const int32_t level = static_cast<int32_t>(fy);
    rowLevels_ = simde_mm_unpacklo_epi8(simde_mm_set1_epi32(level), zero_);
    // [0x00010101 - Fy, 0, Fy, 0] plus the + 1 of each negated lane.
    rowBase_ = simde_mm_setr_epi32(static_cast<int32_t>(0x00010101u - fy + 1u), 1,
                              static_cast<int32_t>(fy + 1u), 0);
  }

  // The weighted sum of the four neighbours, in lane 0.
  inline simde__m128i SampleLanes(const Pixel* top, const Pixel* bottom, uint32_t fx) const {
    const simde__m128i column = simde_mm_shuffle_epi32(simde_mm_cvtsi32_si128(static_cast<int32_t>(fx)), 0);
    const simde__m128i product = simde_mm_srli_epi16(
        MulLow16(simde_mm_unpacklo_epi8(column, zero_), rowLevels_), 8);
    const simde__m128i w11 = simde_mm_packus_epi16(product, product);  // PixelMul(Fx, Fy) in all lanes
    const simde__m128i weights = simde_mm_add_epi32(
        simde_mm_add_epi32(rowBase_, simde_mm_xor_si128(simde_mm_and_si128(column, columnLanes_), columnSigns_)),
        simde_mm_xor_si128(w11, productSigns_));
    // c00 c10 from the upper row, c01 c11 from the lower one: the same order as the weights.
    const simde__m128i upper = simde_mm_loadl_epi64(reinterpret_cast<const simde__m128i*>(top));
    const simde__m128i lower = simde_mm_loadl_epi64(reinterpret_cast<const simde__m128i*>(bottom));
    const simde__m128i upperProducts = simde_mm_srli_epi16(
        MulLow16(simde_mm_unpacklo_epi8(upper, zero_), simde_mm_unpacklo_epi8(weights, zero_)), 8);
    const simde__m128i lowerProducts = simde_mm_srli_epi16(
        MulLow16(simde_mm_unpacklo_epi8(lower, zero_), simde_mm_unpackhi_epi8(weights, zero_)), 8);
    // Plain 32-bit sum of the four product words. Added byte position by byte position
    // first (at most 4 x 254 per lane), the words' sum is sum_b s_b * 256^b modulo 2^32,
    // carries and all: (s0 + 256 s1) + ((s2 + 256 s3) << 16).
    const simde__m128i pairSums = simde_mm_add_epi16(upperProducts, lowerProducts);
    const simde__m128i byteSums = simde_mm_add_epi16(pairSums, simde_mm_srli_si128(pairSums, 8));
    const simde__m128i halves = MulAddPairs16(byteSums, byteWeights_);
    const simde__m128i upperHalf = simde_mm_srli_epi64(simde_mm_and_si128(halves, upperHalfLane_), 16);
    return simde_mm_add_epi32(halves, upperHalf);
  }

  inline Pixel Sample(const Pixel* top, const Pixel* bottom, uint32_t fx) const {
    return static_cast<Pixel>(simde_mm_cvtsi128_si32(SampleLanes(top, bottom, fx)));
  }

  inline Pixel Mix(const Pixel* top, const Pixel* bottom, uint32_t fx, Pixel old) const {
    return FinishLanes(SampleLanes(top, bottom, fx), old);
  }

  // The destinations first[0..count - 1] from their samples, four at a time.
  void FinishRow(const Pixel* samples, Pixel* first, int32_t count) const {
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
      const simde__m128i sample = simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(samples + i));
      const simde__m128i old = simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(first + i));
      const simde__m128i sampleLow = Scale(simde_mm_unpacklo_epi8(sample, zero_), sampleLevels_);
      const simde__m128i sampleHigh = Scale(simde_mm_unpackhi_epi8(sample, zero_), sampleLevels_);
      const simde__m128i oldLow = Scale(simde_mm_unpacklo_epi8(old, zero_), keepLevels_);
      const simde__m128i oldHigh = Scale(simde_mm_unpackhi_epi8(old, zero_), keepLevels_);
      simde_mm_storeu_si128(reinterpret_cast<simde__m128i*>(first + i),
                       simde_mm_adds_epu8(simde_mm_packus_epi16(sampleLow, sampleHigh),
                                     simde_mm_packus_epi16(oldLow, oldHigh)));
    }
    for (; i < count; ++i) {
      first[i] = FinishLanes(simde_mm_cvtsi32_si128(static_cast<int32_t>(samples[i])), first[i]);
    }
  }

 private:
  static inline simde__m128i Scale(simde__m128i lanes, simde__m128i levels) {
    return simde_mm_srli_epi16(MulLow16(lanes, levels), 8);
  }

  // [Sample, old] times [SampleMul, KeepMul], then the saturating add of the two.
  inline Pixel FinishLanes(simde__m128i sample, Pixel old) const {
    const simde__m128i pair =
        simde_mm_unpacklo_epi32(sample, simde_mm_cvtsi32_si128(static_cast<int32_t>(old)));
    const simde__m128i scaled = Scale(simde_mm_unpacklo_epi8(pair, zero_), mixLevels_);
    const simde__m128i bytes = simde_mm_packus_epi16(scaled, scaled);
    return static_cast<Pixel>(simde_mm_cvtsi128_si32(simde_mm_adds_epu8(bytes, simde_mm_srli_si128(bytes, 4))));
  }

  simde__m128i zero_;
  simde__m128i mixLevels_;
  simde__m128i columnLanes_, columnSigns_, productSigns_;
  simde__m128i byteWeights_, upperHalfLane_;
  simde__m128i sampleLevels_, keepLevels_;
  simde__m128i rowLevels_ = simde_mm_setzero_si128();
  simde__m128i rowBase_ = simde_mm_setzero_si128();
};

#endif

// The same arithmetic on whole words, one destination at a time.
class PlainMixer {
 public:
  PlainMixer(Pixel sampleMul, Pixel keepMul) : sampleMul_(sampleMul), keepMul_(keepMul) {}

  void StartRow(uint32_t fy) { fy_ = fy; }

  inline Pixel Sample(const Pixel* top, const Pixel* bottom, uint32_t fx) const {
    const Weights w = BilinearWeights(fx, fy_);
    return PixelMul(top[0], w.w00) + PixelMul(bottom[0], w.w01) + PixelMul(top[1], w.w10) +
           PixelMul(bottom[1], w.w11);
  }

  inline Pixel Mix(const Pixel* top, const Pixel* bottom, uint32_t fx, Pixel old) const {
    return Finish(Sample(top, bottom, fx), old);
  }

  void FinishRow(const Pixel* samples, Pixel* first, int32_t count) const {
    for (int32_t i = 0; i < count; ++i) first[i] = Finish(samples[i], first[i]);
  }

 private:
  inline Pixel Finish(Pixel sample, Pixel old) const {
    return PixelAddSat(PixelMul(sample, sampleMul_), PixelMul(old, keepMul_));
  }

  Pixel sampleMul_, keepMul_;
  uint32_t fy_ = 0;
};

// The walk of one quadrant whose arguments ZoomQuadrant has checked. With a step below one
// pixel, the sample at distance k lies at most k - 1 pixels out (k >= 1), so it and its +1
// neighbours stay inside the quadrant's span of the frame.
template <class Mixer>
void WalkQuadrant(Pixel* frame, int32_t width, int32_t x0, int32_t y0, int32_t columns,
                  int32_t rows, int32_t signedStepX, int32_t signedStepY, int32_t dirX,
                  int32_t dirY, Mixer mixer) {
  Pixel rowSamples[RowBufferSize];  // the samples of one row, in the row's memory order
  // 64-bit positions: no overflow whatever the frame size; the values are the same.
  int64_t v = 0;
  for (int32_t r = 0; r < rows; ++r, v += signedStepY) {
    const int32_t sourceRow = y0 + static_cast<int32_t>(v >> 16);
    mixer.StartRow(LevelTable[(v >> 8) & 255]);
    const Pixel* top = frame + static_cast<ptrdiff_t>(sourceRow) * width + x0;
    const Pixel* bottom = top + width;
    const int32_t destinationRow = y0 + dirY * r;
    Pixel* destination = frame + static_cast<ptrdiff_t>(destinationRow) * width + x0;
    int64_t u = 0;
    if (destinationRow == sourceRow || destinationRow == sourceRow + 1 ||
        columns > RowBufferSize) {
      // The row reads pixels it rewrites: strictly one destination after the other, each
      // read after its neighbours and written last.
      for (int32_t k = 0; k < columns; ++k, u += signedStepX) {
        const ptrdiff_t offset = static_cast<ptrdiff_t>(u >> 16);
        const uint32_t fx = LevelTable[(u >> 8) & 255];
        Pixel* target = destination + static_cast<ptrdiff_t>(dirX) * k;
        *target = mixer.Mix(top + offset, bottom + offset, fx, *target);
      }
    } else {
      // The row's samples read only rows finished earlier, so all of them can be taken
      // before any of its pixels changes; then the row is mixed in memory order. Each
      // destination still mixes its own old value, so the words are the same.
      for (int32_t k = 0; k < columns; ++k, u += signedStepX) {
        const ptrdiff_t offset = static_cast<ptrdiff_t>(u >> 16);
        const uint32_t fx = LevelTable[(u >> 8) & 255];
        rowSamples[dirX > 0 ? k : columns - 1 - k] = mixer.Sample(top + offset, bottom + offset, fx);
      }
      mixer.FinishRow(rowSamples, dirX > 0 ? destination : destination - (columns - 1), columns);
    }
  }
}

}  // namespace

void ZoomQuadrant(Pixel* frame, FrameSize size, int32_t x0, int32_t y0, int32_t stepX,
                  int32_t stepY, Pixel sampleMul, Pixel keepMul, int32_t dirX, int32_t dirY) {
  const int32_t width = size.width;
  const int32_t height = size.height;
  if ((dirX != -1 && dirX != 1) || (dirY != -1 && dirY != 1)) return;
  if (stepX < 0 || stepX > MaxStep || stepY < 0 || stepY > MaxStep) return;
  // The origin's right and lower neighbours are read, so it may not lie on the last
  // column or row. This also covers the origins outside the frame on the quadrant's side.
  if (x0 < 0 || x0 > width - 2 || y0 < 0 || y0 > height - 2) return;

  const int32_t columns = dirX < 0 ? x0 + 1 : width - x0;
  const int32_t rows = dirY < 0 ? y0 + 1 : height - y0;
  if (columns < 1 || rows < 1) return;
  const int32_t signedStepX = stepX * dirX;
  const int32_t signedStepY = stepY * dirY;

#if TRELVIN_PACKED
  if (VectorPath()) {
    WalkQuadrant(frame, width, x0, y0, columns, rows, signedStepX, signedStepY, dirX, dirY,
                 PackedMixer(sampleMul, keepMul));
    EndPixelOps();
    return;
  }
#endif
  WalkQuadrant(frame, width, x0, y0, columns, rows, signedStepX, signedStepY, dirX, dirY,
               PlainMixer(sampleMul, keepMul));
  EndPixelOps();
}

void ZoomBlur(Pixel* frame, FrameSize size, int32_t centreX, int32_t centreY, float zoomScale,
              float sampleLevel, float keepLevel) {
  const int32_t width = size.width;
  const int32_t height = size.height;
  if (width < 3 || height < 3) return;
  // A centre beyond the safe range is pinned to its nearest allowed pixel: every
  // destination, sample and +1 neighbour then stays inside the frame.
  const int32_t x = std::clamp(centreX, 0, width - 3);
  const int32_t y = std::clamp(centreY, 0, height - 3);
  const int32_t step = StepFromScale(zoomScale);  // 0.7f gives 45 875
  const Pixel sampleMul = LevelTable[LevelIndex(sampleLevel)];
  const Pixel keepMul = LevelTable[LevelIndex(keepLevel)];

  // Later quadrants read the centre lines that earlier ones have already rewritten.
  ZoomQuadrant(frame, size, x, y, step, step, sampleMul, keepMul, -1, -1);
  ZoomQuadrant(frame, size, x + 1, y, step, step, sampleMul, keepMul, +1, -1);
  ZoomQuadrant(frame, size, x, y + 1, step, step, sampleMul, keepMul, -1, +1);
  ZoomQuadrant(frame, size, x + 1, y + 1, step, step, sampleMul, keepMul, +1, +1);
}
