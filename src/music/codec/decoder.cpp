// The subband decoder. InitSynthesis, ReadBlockGroup and SynthesizeBlock are the reference
// form of the arithmetic; DecodeSamples gives the same bytes faster, performing the same
// floating-point operations on the same operands in the same order:
//  - The 64 matrixed values of a block are independent sums, so they are computed side by
//    side, four per vector lane, each lane adding bands 0..31 in order, exactly as the
//    reference adds them. No sum is reassociated and nothing is fused (no FMA).
//  - A group's sums are all formed first, two blocks at a time, so each matrix row is
//    loaded once for both.
//  - A band of class 0 holds +0.0; its terms are skipped. That leaves every sum unchanged:
//    a sum that starts at +0.0 and adds finite products never becomes -0.0, and adding
//    +0.0 or -0.0 to anything but -0.0 leaves it as it was.
//  - Each emitted accumulator entry is summed directly from the last 16 blocks' values
//    (see History below) instead of being carried through a 512-entry accumulator that
//    is stored and shifted after every block.
// A packed form of each step in AVX2's operations (support/wide_vectors.h) and a plain one,
// chosen at run time by VectorPath() and, on x86-64, the processor; both give the same bytes.
// Main thread only.
#include <cstring>
#include <memory>
#include <numbers>

#include "support/wide_vectors.h"

#include "music/codec/sample_codec.h"
#include "music/player/module_format.h"
#include "support/support.h"

namespace {

inline double WindowCoefficient(int k) {
  float c;
  std::memcpy(&c, &WindowCoefficientBits[k], sizeof c);
  return c;  // widened to double where it enters the sum
}

// Band value of each raw code field at each class: (q x 256 + 128) x Scale / 256 with q the
// field read as a Bits-bit two's-complement number, which is exactly (q + 0.5) x Scale.
struct LevelTable {
  double levels[8][16] = {};
  constexpr LevelTable() {
    for (uint32_t cls = 0; cls < 8; ++cls)
      for (uint32_t field = 0; field < 16; ++field) {
        const uint32_t bits = ClassBits[cls];
        const int32_t q = bits == 0 ? 0 : static_cast<int32_t>(field & ((1u << bits) - 1)) - (((field >> (bits - 1)) & 1) << bits);
        levels[cls][field] = bits == 0 ? 0.0 : static_cast<double>((q * 256 + 128) * ClassScale[cls]) / 256;
      }
  }
};
constexpr LevelTable Levels;  // made by the compiler
const double (&BandLevels)[8][16] = Levels.levels;

// Output from a history of matrixed values. The accumulator entry emitted as output k
// (k = 0..31 for Overlap[480 + k], so output sample 31 - k of the block) entered the
// accumulator cleared, 15 blocks earlier, at Overlap[k], and took one product per block
// on its way up, oldest block first. So block n's entry k is
//   sum over d = 0..15 of  s(n - 15 + d)[k + 32 x (d & 1)] x Window[k + 32 d],
// added in that order from +0.0: the same operations in the same order as the reference,
// without the accumulator's stores and shifts. Only blocks 15 on are emitted, so the 15
// blocks before each always exist.
constexpr uint32_t HistoryBlocks = 2 * GroupBlocks;  // a group and the one before it

struct History {
  alignas(32) double sums[HistoryBlocks][64];  // block n's 64 values in slot n % 32
  uint32_t active[BandCount];                  // bands coded in the current group
  uint32_t activeCount;
};

// Class-0 bands hold +0.0 in every block; every other class gives no zero value.
void FindActiveBands(const uint8_t* record, History* h) {
  const uint32_t coded = ReadU32(record) | ReadU32(record + 4) | ReadU32(record + 8);
  h->activeCount = 0;
  for (uint32_t b = 0; b < BandCount; ++b)
    if ((coded >> b) & 1) h->active[h->activeCount++] = b;
}

// Plain form: for each block and value, coded bands in ascending order, as SynthesizeBlock.
void GroupSumsPlain(const DecoderState* state, uint32_t first, uint32_t g, History* h) {
  for (uint32_t j = 0; j < g; ++j) {
    double* s = h->sums[(first + j) % HistoryBlocks];
    for (int i = 0; i < 64; ++i) s[i] = 0.0;
    for (uint32_t k = 0; k < h->activeCount; ++k) {
      const uint32_t b = h->active[k];
      const double xb = state->Bands[j][b];
      const double* row = state->Matrix[b];
      for (int i = 0; i < 64; ++i) s[i] = s[i] + xb * row[i];
    }
  }
}

void EmitBlockPlain(const DecoderState* state, const History* h, uint32_t n, int8_t* out) {
  double entry[32];
  for (int k = 0; k < 32; ++k) entry[k] = 0.0;
  for (uint32_t d = 0; d < 16; ++d) {
    const double* s = h->sums[(n - 15 + d) % HistoryBlocks] + 32 * (d & 1);
    const double* w = state->Window + 32 * d;
    for (int k = 0; k < 32; ++k) entry[k] = s[k] * w[k] + entry[k];
  }
  for (int m = 0; m < 32; ++m) out[m] = OutputSample(entry[31 - m]);
}

#if TRELVIN_PACKED_WIDE
// Two blocks by 16 values (four vectors of four lanes) at a time: each matrix row is loaded
// once for both blocks, and eight independent sums are in flight. Every lane adds its
// products band by band in ascending order, exactly as the plain form. (Named variables
// rather than arrays, so that the sums stay in registers.)
TRELVIN_WIDE_TARGET void SumTileAvx2(const DecoderState* state, const History* h, const double* x0,
                                                 const double* x1, uint32_t i0, double* s0, double* s1) {
  simde__m256d a0 = simde_mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
  for (uint32_t k = 0; k < h->activeCount; ++k) {
    const uint32_t band = h->active[k];
    const double* row = state->Matrix[band] + i0;
    const simde__m256d m0 = simde_mm256_loadu_pd(row), m1 = simde_mm256_loadu_pd(row + 4);
    const simde__m256d m2 = simde_mm256_loadu_pd(row + 8), m3 = simde_mm256_loadu_pd(row + 12);
    const simde__m256d x = simde_mm256_broadcast_sd(x0 + band), y = simde_mm256_broadcast_sd(x1 + band);
    a0 = simde_mm256_add_pd(a0, simde_mm256_mul_pd(x, m0));
    a1 = simde_mm256_add_pd(a1, simde_mm256_mul_pd(x, m1));
    a2 = simde_mm256_add_pd(a2, simde_mm256_mul_pd(x, m2));
    a3 = simde_mm256_add_pd(a3, simde_mm256_mul_pd(x, m3));
    b0 = simde_mm256_add_pd(b0, simde_mm256_mul_pd(y, m0));
    b1 = simde_mm256_add_pd(b1, simde_mm256_mul_pd(y, m1));
    b2 = simde_mm256_add_pd(b2, simde_mm256_mul_pd(y, m2));
    b3 = simde_mm256_add_pd(b3, simde_mm256_mul_pd(y, m3));
  }
  simde_mm256_store_pd(s0 + i0, a0);
  simde_mm256_store_pd(s0 + i0 + 4, a1);
  simde_mm256_store_pd(s0 + i0 + 8, a2);
  simde_mm256_store_pd(s0 + i0 + 12, a3);
  simde_mm256_store_pd(s1 + i0, b0);
  simde_mm256_store_pd(s1 + i0 + 4, b1);
  simde_mm256_store_pd(s1 + i0 + 8, b2);
  simde_mm256_store_pd(s1 + i0 + 12, b3);
}

TRELVIN_WIDE_TARGET void GroupSumsAvx2(const DecoderState* state, uint32_t first, uint32_t g,
                                                   History* h) {
  alignas(32) double spare[64];  // a lone last block is paired with itself; one copy lands here
  for (uint32_t j = 0; j < g; j += 2) {
    double* s0 = h->sums[(first + j) % HistoryBlocks];
    double* s1 = j + 1 < g ? h->sums[(first + j + 1) % HistoryBlocks] : spare;
    const double* x1 = j + 1 < g ? state->Bands[j + 1] : state->Bands[j];
    for (uint32_t i0 = 0; i0 < 64; i0 += 16) SumTileAvx2(state, h, state->Bands[j], x1, i0, s0, s1);
  }
}

TRELVIN_WIDE_TARGET void EmitBlockAvx2(const DecoderState* state, const History* h, uint32_t n,
                                                   int8_t* out) {
  simde__m256d entry[8];
  for (int v = 0; v < 8; ++v) entry[v] = simde_mm256_setzero_pd();
  for (uint32_t d = 0; d < 16; ++d) {
    const double* s = h->sums[(n - 15 + d) % HistoryBlocks] + 32 * (d & 1);
    const double* w = state->Window + 32 * d;
    for (int v = 0; v < 8; ++v)
      entry[v] = simde_mm256_add_pd(entry[v], simde_mm256_mul_pd(simde_mm256_load_pd(s + 4 * v), simde_mm256_loadu_pd(w + 4 * v)));
  }
  // Clamping to -128..127 before truncating gives what truncating and then clamping gives,
  // since both bounds are integers; the clamped values convert exactly. (An entry stays
  // far inside the range TruncToInt converts: band values are at most 120 in size, so an
  // entry is below 16 x 32 x 120 x 1.15.)
  const simde__m256d low = simde_mm256_set1_pd(-128.0), high = simde_mm256_set1_pd(127.0);
  simde__m128i words[8];
  for (int v = 0; v < 8; ++v) words[v] = simde_mm256_cvttpd_epi32(simde_mm256_min_pd(simde_mm256_max_pd(entry[v], low), high));
  const simde__m128i first = simde_mm_packs_epi16(simde_mm_packs_epi32(words[0], words[1]), simde_mm_packs_epi32(words[2], words[3]));
  const simde__m128i second = simde_mm_packs_epi16(simde_mm_packs_epi32(words[4], words[5]), simde_mm_packs_epi32(words[6], words[7]));
  // Entries 0..31 in ascending order; the output runs from 31 down.
  const simde__m128i reverse = simde_mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  simde_mm_storeu_si128(reinterpret_cast<simde__m128i*>(out), simde_mm_shuffle_epi8(second, reverse));
  simde_mm_storeu_si128(reinterpret_cast<simde__m128i*>(out + 16), simde_mm_shuffle_epi8(first, reverse));
}

#endif

}  // namespace

int8_t OutputSample(double v) {
  int64_t t = TruncToInt(v);
  if (t < -128) t = -128;
  if (t > 127) t = 127;
  return static_cast<int8_t>(t);
}

void InitSynthesis(DecoderState* state) {
  const double angleStep = std::numbers::pi / 256;
  for (uint32_t i = 0; i < WindowTaps; ++i) {
    double w = 0.0;
    for (uint32_t k = 0; k < 8; ++k)
      w = w + WindowCoefficient(static_cast<int>(k)) * Cosine(static_cast<double>(k * i) * angleStep);
    state->Window[i] = (i & 64) != 0 ? -w : w;  // blocks of 64 alternate in sign, the first positive
  }
  const double matrixStep = std::numbers::pi / 64;
  for (int32_t b = 0; b < static_cast<int32_t>(BandCount); ++b)
    for (int32_t j = 0; j < 64; ++j) state->Matrix[b][j] = Cosine(static_cast<double>((2 * b + 1) * (j - 16)) * matrixStep);
  for (uint32_t k = 0; k < WindowTaps; ++k) state->Overlap[k] = 0.0;
}

size_t ReadBlockGroup(DecoderState* state, const uint8_t* record, uint32_t g) {
  const uint32_t mask2 = ReadU32(record), mask1 = ReadU32(record + 4), mask0 = ReadU32(record + 8);
  size_t at = GroupMaskBytes;
  for (uint32_t b = 0; b < BandCount; ++b) {
    const uint32_t cls = (((mask2 >> b) & 1) << 2) | (((mask1 >> b) & 1) << 1) | ((mask0 >> b) & 1);
    if (cls == 0) {
      for (uint32_t j = 0; j < g; ++j) state->Bands[j][b] = 0.0;
      continue;
    }
    const uint32_t bits = ClassBits[cls];
    const double* level = BandLevels[cls];
    // Codes are packed from the most significant bit down; a band starts on a fresh byte.
    const uint8_t* codes = record + at;
    if (bits == 4) {
      for (uint32_t j = 0; j < g; ++j) state->Bands[j][b] = level[(codes[j / 2] >> (4 - 4 * (j & 1))) & 15];
    } else {
      for (uint32_t j = 0; j < g; ++j) state->Bands[j][b] = level[(codes[j / 4] >> (6 - 2 * (j & 3))) & 3];
    }
    at += (g * bits + 7) / 8;
  }
  return at;
}

void SynthesizeBlock(DecoderState* state, const double* x) {
  for (uint32_t i = 0; i < 64; ++i) {
    double s = 0.0;
    for (uint32_t b = 0; b < BandCount; ++b) s = s + x[b] * state->Matrix[b][i];
    for (uint32_t m = 0; m < 8; ++m) state->Overlap[64 * m + i] = s * state->Window[64 * m + i] + state->Overlap[64 * m + i];
  }
}

size_t DecodeSamples(DecoderState* state, const uint8_t* stream, int8_t* destination) {
  const uint32_t n = ReadU32(stream);
  InitSynthesis(state);
  if (n < MinStreamBlocks) return 0;  // nothing to emit; a trusted stream never has this
  History* h = static_cast<History*>(AllocPages(sizeof(History)));
#if TRELVIN_PACKED_WIDE
  const bool vector = VectorPath() && WideVectors();
#endif
  const uint8_t* cursor = stream + 4;
  for (uint32_t first = 0; first < n; first += GroupBlocks) {
    const uint32_t g = n - first < GroupBlocks ? n - first : GroupBlocks;
    FindActiveBands(cursor, h);
    cursor += ReadBlockGroup(state, cursor, g);
#if TRELVIN_PACKED_WIDE
    if (vector) {
      GroupSumsAvx2(state, first, g, h);
    } else
#endif
      GroupSumsPlain(state, first, g, h);
    // The first 15 blocks' samples are dropped: they are not even formed.
    for (uint32_t block = first < MinStreamBlocks ? MinStreamBlocks : first; block < first + g; ++block) {
      int8_t* out = destination + size_t{BandCount} * (block - MinStreamBlocks);
#if TRELVIN_PACKED_WIDE
      if (vector) {
        EmitBlockAvx2(state, h, block, out);
        continue;
      }
#endif
      EmitBlockPlain(state, h, block, out);
    }
  }
  FreePages(h);
  return DecodedSampleCount(n);
}

uint32_t MaxStreamBlocks(size_t storedBytes) {
  if (storedBytes >= ModuleImageBytes) return 0;
  return static_cast<uint32_t>((ModuleImageBytes - storedBytes + DroppedSamples) / BandCount);
}

uint8_t* BuildModuleImage(const uint8_t* stored, size_t storedSize, const uint8_t* stream) {
  // Needed only while decoding, and too large for a thread's stack.
  const auto state = std::make_unique<DecoderState>();
  uint8_t* image = static_cast<uint8_t*>(AllocPages(ModuleImageBytes));  // zero-filled
  std::memcpy(image, stored, storedSize);
  DecodeSamples(state.get(), stream, reinterpret_cast<int8_t*>(image + storedSize));
  return image;
}
