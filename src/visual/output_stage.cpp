#include "visual/output_stage.h"

#include "support/packed.h"
#include "support/vector_path.h"

namespace {
constexpr int32_t SourceWidth = 320;
constexpr int32_t SourceHeight = 240;

constexpr uint32_t SmearMask = 0xFCFCFCFCu;  // the low two bits of every byte cleared
constexpr int32_t SmearLength = SourceWidth * SourceHeight;

// dst[c] = src[c / 2] where bit c of mask is set, else 0, for c = 0 .. 7.
inline void WriteDotsPlain(Pixel* dst, const Pixel* src, uint32_t mask) {
  for (uint32_t c = 0; c < 8; ++c) dst[c] = src[c / 2] & (0u - ((mask >> c) & 1u));
}

#if TRELVIN_PACKED
inline void WriteDotsPacked(Pixel* dst, const Pixel* src, uint32_t mask) {
  // Each lane tests its own bit of the mask and becomes all ones or zero.
  const simde__m128i bitsLow = simde_mm_setr_epi32(1, 2, 4, 8);
  const simde__m128i bitsHigh = simde_mm_setr_epi32(16, 32, 64, 128);
  const simde__m128i spread = simde_mm_set1_epi32(static_cast<int32_t>(mask));
  const simde__m128i gateLow = simde_mm_cmpeq_epi32(simde_mm_and_si128(spread, bitsLow), bitsLow);
  const simde__m128i gateHigh = simde_mm_cmpeq_epi32(simde_mm_and_si128(spread, bitsHigh), bitsHigh);
  const simde__m128i four = simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(src));
  const simde__m128i low = simde_mm_unpacklo_epi32(four, four);    // src0 src0 src1 src1
  const simde__m128i high = simde_mm_unpackhi_epi32(four, four);   // src2 src2 src3 src3
  simde_mm_storeu_si128(reinterpret_cast<simde__m128i*>(dst), simde_mm_and_si128(low, gateLow));
  simde_mm_storeu_si128(reinterpret_cast<simde__m128i*>(dst + 4), simde_mm_and_si128(high, gateHigh));
}
#endif

// The tint works on the whole word: the signed shift carries borrows across bytes, so
// colours come out exchanged or inverted depending on the tint.
inline Pixel Tint(uint32_t tint, uint32_t value) {
  return tint - static_cast<uint32_t>(static_cast<int32_t>(tint - value) >> 8);
}

// The smear as one chain, step after step: the plain form the split one below must match.
void SmearPlain(const Pixel* canvas, Pixel* smear, uint32_t tint) {
  constexpr uint32_t m = SmearMask;
  uint32_t running = 0;
  for (int32_t j = 0; j < SmearLength - 1; ++j) {
    const int32_t k = SmearLength - 1 - j;
    running = ((canvas[k] & m) + 2u * (running & m) + (canvas[j] & m)) >> 2;
    smear[k] = Tint(tint, running);
  }
}

// The smear in three passes with two chains (see SmearAndTint).
void SmearSplit(const Pixel* canvas, Pixel* smear, uint32_t tint) {
  constexpr uint32_t m = SmearMask;
  constexpr int32_t n = SmearLength;
  constexpr int32_t mid = n / 2;            // upper chain: k = n - 1 .. mid
  constexpr int32_t lowerSteps = mid - 1;   // lower chain: k = mid - 1 .. 1
  constexpr int32_t Checkpoint = 64;
  uint32_t checkpoints[lowerSteps / Checkpoint + 1];

  for (int32_t k = 1; k < n; ++k) smear[k] = (canvas[k] & m) + (canvas[n - 1 - k] & m);

  uint32_t upper = 0, lower = 0;  // 0 is the true start of the upper chain, a guess below
  for (int32_t i = 0; i < lowerSteps; ++i) {
    Pixel* a = smear + (n - 1 - i);
    Pixel* b = smear + (mid - 1 - i);
    upper = *a = (*a + 2u * (upper & m)) >> 2;
    lower = *b = (*b + 2u * (lower & m)) >> 2;
#if defined(__GNUC__)
    // An empty statement that uses both chains, so the compiler keeps them in one loop
    // (it would otherwise split them into two and lose the overlap).
    asm("" : "+r"(upper), "+r"(lower));
#endif
    if ((i + 1) % Checkpoint == 0) checkpoints[i / Checkpoint] = lower;
  }
  upper = smear[mid] = (smear[mid] + 2u * (upper & m)) >> 2;  // the upper chain's last step

  // Redo the lower chain from the true running value. Its pair terms are gone, so they are
  // taken from the canvas again.
  for (int32_t i = 0; i < lowerSteps; ++i) {
    const int32_t k = mid - 1 - i;
    const uint32_t pair = (canvas[k] & m) + (canvas[n - 1 - k] & m);
    upper = smear[k] = (pair + 2u * (upper & m)) >> 2;
    if ((i + 1) % Checkpoint == 0 && upper == checkpoints[i / Checkpoint]) break;
  }

  for (int32_t k = 1; k < n; ++k) smear[k] = Tint(tint, smear[k]);
}

// Band by shows source rows by .. by + 7: the lower four come again at the top of the next
// band, and the last band reads the four zero rows past the frame.
template <void (*WriteDots)(Pixel*, const Pixel*, uint32_t)>
void WriteDotRows(const Pixel* smear, Pixel* canvas, int32_t stride) {
  for (int32_t by = 0; by < SourceHeight; by += 4) {
    for (int32_t bx = 0; bx < SourceWidth; bx += 4) {
      // Unrolled in full: clang leaves the packed form's loop rolled for WebAssembly, a
      // quarter slower there.
#pragma GCC unroll 8
      for (int32_t k = 0; k < 8; ++k) {
        const Pixel* src = smear + SourceWidth * (by + k) + bx;
        Pixel* dst = canvas + int64_t{2 * by + k} * stride + 2 * bx;
        uint32_t mask = src[0] & 0xFFu;  // the group's first pixel gates all eight
        if (k == 4) mask = ((mask >> 4) | (mask << 4)) & 0xFFu;  // bit (c + 4) mod 8 for c
        WriteDots(dst, src, mask);
      }
    }
  }
}
}  // namespace

const uint32_t TintTable[8] = {
    0xFFFFFFFFu, 0xFF00FFFFu, 0xFFFF00FFu, 0x00FFFFFFu,
    0x0000FFFFu, 0xFF0000FFu, 0x00FF00FFu, 0xFF0000FFu,
};

int32_t DrawTint() {
  NextRandom();
  NextRandom();
  const int32_t entry = NextRandom() % 8;
  NextRandom();
  return entry;
}

void SmearAndTint(const Pixel* canvas, Pixel* smear) {
  SmearWithTint(canvas, smear, TintTable[DrawTint()]);
}

void SmearWithTint(const Pixel* canvas, Pixel* smear, uint32_t tint) {
  // The smear, step j = 0 .. n - 2 with k = n - 1 - j:
  //   O = ((canvas[k] & m) + 2 (O & m) + (canvas[j] & m)) >> 2, smear[k] = tint(O).
  // With the low two bits of every byte cleared, each lane's sum stays below 1 024 and the
  // shift gives the exact per-channel value; only the top lane's excess runs off the word.
  //
  // The fast form runs in three passes with the same result: the two canvas terms of every
  // step first (their sum is the same modulo 2^32), then the running value alone, then the
  // tint. The running value is a chain through all 76 799 steps, so its pass runs two
  // chains at once: the upper half from the true start, the lower half from a guess, which
  // is then redone from the true value until it meets the guessed chain at a checkpoint.
  // From equal running values on, the two chains agree, so the rest of the guessed chain
  // stands. It goes with the packed kernels; the plain path takes the chain step by step.
  if (VectorPath()) {
    SmearSplit(canvas, smear, tint);
  } else {
    SmearPlain(canvas, smear, tint);
  }
}

void WriteDotPattern(const Pixel* smear, Pixel* canvas, int32_t stride) {
  // Canvas is sized for the largest screen, so any stride the display's width makes keeps
  // row 479 inside it. Below 640 the rows overlap, and the loop order decides which write
  // wins; both paths write in the same order.
#if TRELVIN_PACKED
  if (VectorPath()) {
    WriteDotRows<WriteDotsPacked>(smear, canvas, stride);
    return;
  }
#endif
  WriteDotRows<WriteDotsPlain>(smear, canvas, stride);
}
