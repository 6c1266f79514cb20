// RenderFrames and MixChunk. Formats: tickCountdown in 1/256 frame (24.8); positions
// 32.32 sample points whose fraction keeps its low 22 bits at 0, so inside a run a
// position is also exact in 1/1024 point, the unit of frequencyStep (6.10). An image
// marked FineSteps adds fineStep below that unit: its positions use the whole fraction,
// and its runs go through a loop of their own in 32.32. Boundaries are found per run with
// one division, so the inner loops test nothing. Streaming thread only.
#include "music/player/mixer.h"

#include <cstring>

#include "support/wide_vectors.h"

#include "music/player/module_format.h"
#include "music/player/player_state.h"
#include "music/player/sequencer.h"

namespace {

// Inner runs are cut to this many frames so that a relative position in 1/1024 point
// (fraction + frames x step, step < 2^16) stays inside 31 bits.
constexpr int32_t MaxSubRun = 16384;

inline int32_t LoadPoint16(const uint8_t* data, int32_t i) {
  int16_t v;
  std::memcpy(&v, data + 2 * static_cast<intptr_t>(i), 2);  // little-endian host, unaligned data
  return v;
}

// One frame from point pair i, i + 1, interpolated by weight / 2^Bits, gains applied with
// the final shift. Weight is wide enough for (b - a) x weight: 27 bits for 16-bit points in
// 1/1024 point, 33 in 2^-16 point.
template <bool Wide16, int Bits, typename Weight>
inline void MixPointPair(const uint8_t* p0, int32_t i, Weight weight, int32_t* out, int32_t leftGain,
                         int32_t rightGain) {
  int32_t a, b;
  if constexpr (Wide16) {
    a = LoadPoint16(p0, i);
    b = LoadPoint16(p0, i + 1);
  } else {
    a = reinterpret_cast<const int8_t*>(p0)[i];
    b = reinterpret_cast<const int8_t*>(p0)[i + 1];
  }
  const int32_t v = a + static_cast<int32_t>(((b - a) * weight) >> Bits);
  constexpr int GainShift = Wide16 ? 16 : 8;  // 8-bit gains are x 256, folded into the shift
  out[0] += (v * leftGain) >> GainShift;
  out[1] += (v * rightGain) >> GainShift;
}

// One frame of a run, the reference form of the arithmetic: point pair at q >> 10,
// interpolation weight q & 1023 (1/1024 point).
template <bool Wide16>
inline void MixFrame(const uint8_t* p0, int32_t q, int32_t* out, int32_t leftGain, int32_t rightGain) {
  MixPointPair<Wide16, 10>(p0, q >> 10, q & 1023, out, leftGain, rightGain);
}

#if TRELVIN_PACKED_WIDE
// How a block of eight frames finds its point pairs, by the step's size.
enum class Reach {
  Near,    // up to one point a frame: nine points from the lowest, picked by a lane permute
  Window,  // up to four points a frame: each half-block's points from 16 or 32 bytes, by byte shuffles
  Pairs,   // up to 14 points (8-bit) or 6 (16-bit): each two frames' points from 16 bytes
  Apart,   // faster: each frame's pair loaded on its own
};

// The same arithmetic eight frames at a time, in AVX2's operations (on x86-64 for processors
// that have AVX2, checked per run: the default build targets plain x86-64). Every lane computes exactly what
// MixFrame computes. Mixes frames / 8 blocks and returns the frames done.
//
// Near: the eight frames of a block lie within nine points from the lowest one, so the
// block loads those points (as 0..7 and 1..8) and picks each frame's pair with a lane
// permute. Window: four frames (half a block, one 128-bit lane) lie within 14 points
// (8-bit) or, up to two points a frame, 8 (16-bit), so each half loads 16 bytes from its
// lowest point and a byte shuffle builds the words that loading each pair would give;
// 16-bit points up to four points a frame take 32 bytes and two shuffles. Pairs: the same
// with 16 bytes for each two frames, the two windows of a half-block blended. Apart: one
// load per frame. The loads must stay within the points the sample holds (up to `last`,
// relative to p0): a block whose loads would pass it (at most the last block or two of a
// run) is mixed frame by frame instead. Positions only move one way in a run, so the blocks
// that stay inside are found once, from the first position and a limit.
template <bool Wide16, bool Backwards, Reach R>
TRELVIN_WIDE_TARGET int32_t MixRunAvx2(const uint8_t* p0, int32_t q, int32_t step, int32_t frames,
                                                   int32_t* out, int32_t leftGain, int32_t rightGain, int32_t last) {
  const simde__m256i lanes = simde_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  simde__m256i qv = simde_mm256_add_epi32(simde_mm256_set1_epi32(q), simde_mm256_mullo_epi32(lanes, simde_mm256_set1_epi32(step)));
  const simde__m256i step8 = simde_mm256_set1_epi32(step * 8);
  const simde__m256i mask = simde_mm256_set1_epi32(1023);
  const simde__m256i gains =
      simde_mm256_setr_epi32(leftGain, rightGain, leftGain, rightGain, leftGain, rightGain, leftGain, rightGain);
  const simde__m256i firstHalf = simde_mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const simde__m256i secondHalf = simde_mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  constexpr int GainShift = Wide16 ? 16 : 8;
  constexpr int PointBytes = Wide16 ? 2 : 1;
  // 16-bit points beyond two points a frame need a half-block window of 32 bytes.
  const bool twoWindows = Wide16 && R == Reach::Window && (step > 2048 || step < -2048);
  const int32_t windowPoints = Wide16 && !twoWindows ? 8 : 16;
  // Offsets from a block's first position of its lowest frame (Near), of the lowest frame of
  // the half that lies higher (Window: the second going forward, the first backwards) and of
  // its highest frame (Apart).
  const int64_t step64 = step;
  const int64_t lowestOffset = Backwards ? 7 * step64 : 0;
  const int64_t upperHalfOffset = Backwards ? 3 * step64 : 4 * step64;
  const int64_t upperPairOffset = Backwards ? step64 : 6 * step64;
  const int64_t highestOffset = Backwards ? 0 : 7 * step64;
  // Highest point a block loads, from its first position f: Near, lowest + 8; Window, the
  // higher half's lowest + windowPoints - 1; Pairs, the highest pair's lowest + 15 bytes;
  // Apart, highest + 1 (16-bit) or + 3 (8-bit).
  int64_t limit;
  if constexpr (R == Reach::Near) {
    limit = (static_cast<int64_t>(last) - 7) * 1024 - lowestOffset;
  } else if constexpr (R == Reach::Window) {
    limit = (static_cast<int64_t>(last) - windowPoints + 2) * 1024 - upperHalfOffset;
  } else if constexpr (R == Reach::Pairs) {
    limit = (static_cast<int64_t>(last) - 16 / PointBytes + 2) * 1024 - upperPairOffset;
  } else {
    limit = (static_cast<int64_t>(last) - (Wide16 ? 0 : 2)) * 1024 - highestOffset;
  }
  const int32_t blocks = frames / 8;
  // The blocks whose loads stay inside (first position below the limit): all from the
  // first going forward, all up to the last backwards. The others are mixed frame by frame.
  int32_t first = 0, end = blocks;
  const int64_t blockStep = 8 * step64;
  if (step == 0) {
    end = q < limit ? blocks : 0;
  } else if (!Backwards) {
    const int64_t inside = q < limit ? (limit - q + blockStep - 1) / blockStep : 0;
    end = inside < blocks ? static_cast<int32_t>(inside) : blocks;
  } else if (q >= limit) {
    const int64_t outside = (q - limit) / -blockStep + 1;
    first = outside < blocks ? static_cast<int32_t>(outside) : blocks;
  }
  auto frameByFrame = [&](int32_t k) {
    const int32_t qBlock = q + 8 * k * step;
    for (int32_t f = 0; f < 8; ++f) MixFrame<Wide16>(p0, qBlock + f * step, out + 16 * k + 2 * f, leftGain, rightGain);
  };
  for (int32_t k = 0; k < first; ++k) frameByFrame(k);
  for (int32_t k = end; k < blocks; ++k) frameByFrame(k);  // end >= first
  qv = simde_mm256_add_epi32(qv, simde_mm256_set1_epi32(8 * first * step));
  int32_t qFirst = q + 8 * first * step;
  for (int32_t k = first; k < end; ++k, qv = simde_mm256_add_epi32(qv, step8), qFirst += 8 * step) {
    int32_t* o32 = out + 16 * k;
    const simde__m256i index = simde_mm256_srai_epi32(qv, 10);
    simde__m256i a, b;
    if constexpr (R == Reach::Near) {
      const int32_t low = static_cast<int32_t>(qFirst + lowestOffset) >> 10;
      const simde__m256i rel = simde_mm256_sub_epi32(index, simde_mm256_set1_epi32(low));
      simde__m256i points0, points1;
      if constexpr (Wide16) {
        points0 = simde_mm256_cvtepi16_epi32(simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(p0 + 2 * low)));
        points1 = simde_mm256_cvtepi16_epi32(simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(p0 + 2 * low + 2)));
      } else {
        points0 = simde_mm256_cvtepi8_epi32(simde_mm_loadl_epi64(reinterpret_cast<const simde__m128i*>(p0 + low)));
        points1 = simde_mm256_cvtepi8_epi32(simde_mm_loadl_epi64(reinterpret_cast<const simde__m128i*>(p0 + low + 1)));
      }
      a = simde_mm256_permutevar8x32_epi32(points0, rel);
      b = simde_mm256_permutevar8x32_epi32(points1, rel);
    } else {
      simde__m256i raw;
      if constexpr (R == Reach::Window) {
        // Each half's lowest frame is its first going forward, its last going backwards.
        const int32_t low0 = static_cast<int32_t>(qFirst + (Backwards ? 3 * step64 : 0)) >> 10;
        const int32_t low1 = static_cast<int32_t>(qFirst + (Backwards ? 7 * step64 : 4 * step64)) >> 10;
        const simde__m256i rel = simde_mm256_sub_epi32(index, simde_mm256_shuffle_epi32(index, Backwards ? 0xFF : 0x00));
        const uint8_t* w0 = p0 + PointBytes * static_cast<intptr_t>(low0);
        const uint8_t* w1 = p0 + PointBytes * static_cast<intptr_t>(low1);
        const simde__m256i window = simde_mm256_inserti128_si256(
            simde_mm256_castsi128_si256(simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(w0))),
            simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(w1)), 1);
        if constexpr (Wide16) {
          // Bytes 2 x rel .. 2 x rel + 3 of the window: the pair as one load reads it.
          const simde__m256i r2 = simde_mm256_add_epi32(rel, rel);
          const simde__m256i t = simde_mm256_add_epi32(r2, simde_mm256_slli_epi32(r2, 8));
          const simde__m256i pick =
              simde_mm256_add_epi32(simde_mm256_add_epi32(t, simde_mm256_slli_epi32(t, 16)), simde_mm256_set1_epi32(0x03020100));
          if (twoWindows) {
            // Bytes 0..15 from the first 16 bytes, 16..31 from the next: a shuffle control
            // with its top bit set gives a zero byte.
            const simde__m256i upper = simde_mm256_inserti128_si256(
                simde_mm256_castsi128_si256(simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(w0 + 16))),
                simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(w1 + 16)), 1);
            raw = simde_mm256_or_si256(simde_mm256_shuffle_epi8(window, simde_mm256_add_epi8(pick, simde_mm256_set1_epi8(0x70))),
                                  simde_mm256_shuffle_epi8(upper, simde_mm256_sub_epi8(pick, simde_mm256_set1_epi8(0x10))));
          } else {
            raw = simde_mm256_shuffle_epi8(window, pick);
          }
        } else {
          // Bytes rel and rel + 1, then two zero bytes.
          const simde__m256i pick = simde_mm256_add_epi32(simde_mm256_add_epi32(rel, simde_mm256_slli_epi32(rel, 8)),
                                                simde_mm256_set1_epi32(static_cast<int32_t>(0x80800100u)));
          raw = simde_mm256_shuffle_epi8(window, pick);
        }
      } else if constexpr (R == Reach::Pairs) {
        // Windows from the lower frame of frames 0 and 1 (and 4 and 5) and of 2 and 3 (6 and 7).
        const int64_t lower = Backwards ? step64 : 0;
        auto from = [&](int32_t f) TRELVIN_WIDE_TARGET {
          const int32_t low = static_cast<int32_t>(qFirst + f * step64 + lower) >> 10;
          return simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(p0 + PointBytes * static_cast<intptr_t>(low)));
        };
        const simde__m256i even = simde_mm256_inserti128_si256(simde_mm256_castsi128_si256(from(0)), from(4), 1);
        const simde__m256i odd = simde_mm256_inserti128_si256(simde_mm256_castsi128_si256(from(2)), from(6), 1);
        constexpr int LowerOfPair = Backwards ? SIMDE_MM_SHUFFLE(3, 3, 1, 1) : SIMDE_MM_SHUFFLE(2, 2, 0, 0);
        const simde__m256i rel = simde_mm256_sub_epi32(index, simde_mm256_shuffle_epi32(index, LowerOfPair));
        simde__m256i pick;
        if constexpr (Wide16) {
          const simde__m256i r2 = simde_mm256_add_epi32(rel, rel);
          const simde__m256i t = simde_mm256_add_epi32(r2, simde_mm256_slli_epi32(r2, 8));
          pick = simde_mm256_add_epi32(simde_mm256_add_epi32(t, simde_mm256_slli_epi32(t, 16)), simde_mm256_set1_epi32(0x03020100));
        } else {
          pick = simde_mm256_add_epi32(simde_mm256_add_epi32(rel, simde_mm256_slli_epi32(rel, 8)),
                                  simde_mm256_set1_epi32(static_cast<int32_t>(0x80800100u)));
        }
        raw = simde_mm256_blend_epi32(simde_mm256_shuffle_epi8(even, pick), simde_mm256_shuffle_epi8(odd, pick), 0xCC);
      } else {
        // Eight 4-byte loads, addressed from the block's first position in scalar registers:
        // gather instructions are several times slower on many processors (microcoded where
        // mitigated). From 16-bit points a load reads exactly the pair, from 8-bit ones 2
        // bytes more.
        auto pair = [&](int f) {
          int32_t word;
          std::memcpy(&word, p0 + PointBytes * static_cast<intptr_t>((qFirst + f * step) >> 10), 4);
          return word;
        };
        raw = simde_mm256_setr_epi32(pair(0), pair(1), pair(2), pair(3), pair(4), pair(5), pair(6), pair(7));
      }
      if constexpr (Wide16) {
        a = simde_mm256_srai_epi32(simde_mm256_slli_epi32(raw, 16), 16);
        b = simde_mm256_srai_epi32(raw, 16);
      } else {
        a = simde_mm256_srai_epi32(simde_mm256_slli_epi32(raw, 24), 24);
        b = simde_mm256_srai_epi32(simde_mm256_slli_epi32(raw, 16), 24);
      }
    }
    const simde__m256i frac = simde_mm256_and_si256(qv, mask);
    const simde__m256i v = simde_mm256_add_epi32(a, simde_mm256_srai_epi32(simde_mm256_mullo_epi32(simde_mm256_sub_epi32(b, a), frac), 10));
    // Each frame's value twice, for left and right side by side, in frame order.
    const simde__m256i m0 = simde_mm256_srai_epi32(simde_mm256_mullo_epi32(simde_mm256_permutevar8x32_epi32(v, firstHalf), gains), GainShift);
    const simde__m256i m1 = simde_mm256_srai_epi32(simde_mm256_mullo_epi32(simde_mm256_permutevar8x32_epi32(v, secondHalf), gains), GainShift);
    simde__m256i* o = reinterpret_cast<simde__m256i*>(o32);
    simde_mm256_storeu_si256(o, simde_mm256_add_epi32(simde_mm256_loadu_si256(o), m0));
    simde_mm256_storeu_si256(o + 1, simde_mm256_add_epi32(simde_mm256_loadu_si256(o + 1), m1));
  }
  return 8 * blocks;
}

template <bool Wide16, bool Backwards>
int32_t MixRunVector(const uint8_t* p0, int32_t q, int32_t step, int32_t frames, int32_t* out, int32_t leftGain,
                     int32_t rightGain, int32_t last) {
  const int32_t size = Backwards ? -step : step;
  if (size <= 1024) return MixRunAvx2<Wide16, Backwards, Reach::Near>(p0, q, step, frames, out, leftGain, rightGain, last);
  if (size <= 4096)
    return MixRunAvx2<Wide16, Backwards, Reach::Window>(p0, q, step, frames, out, leftGain, rightGain, last);
  if (size <= (Wide16 ? 6 : 14) * 1024)
    return MixRunAvx2<Wide16, Backwards, Reach::Pairs>(p0, q, step, frames, out, leftGain, rightGain, last);
  return MixRunAvx2<Wide16, Backwards, Reach::Apart>(p0, q, step, frames, out, leftGain, rightGain, last);
}
#endif

// Mixes `frames` frames from the 1/1024-point offset q past point `base`, moving by `step`
// (signed, 1/1024 point) per frame. The interpolation and gain products are the exact
// equivalents of a + ((b - a) x t >> 16) with t = fraction >> 16 (whose low 6 bits are 0
// here), and of v x gain >> 16 with 8-bit gains x 256. The sample holds points 0..last.
template <bool Wide16>
void MixRun(const uint8_t* data, int32_t base, int32_t q, int32_t step, int32_t frames, int32_t* out,
            int32_t leftGain, int32_t rightGain, int64_t last) {
  const uint8_t* p0 = data + (Wide16 ? 2 : 1) * static_cast<intptr_t>(base);
  int32_t j = 0;
#if TRELVIN_PACKED_WIDE
  if (VectorPath() && WideVectors()) {
    // Positions and loop bounds are below 2^31, so the limit fits in 32 bits.
    const int32_t top = static_cast<int32_t>(last - base);
    j = step < 0 ? MixRunVector<Wide16, true>(p0, q, step, frames, out, leftGain, rightGain, top)
                 : MixRunVector<Wide16, false>(p0, q, step, frames, out, leftGain, rightGain, top);
  }
#else
  (void)last;
#endif
  for (q += j * step, out += 2 * j; j < frames; ++j, q += step, out += 2)
    MixFrame<Wide16>(p0, q, out, leftGain, rightGain);
}

#if TRELVIN_PACKED_WIDE
// MixPointPair<Wide16, 16> for eight frames at a time, positions in 32.32 (FineSteps), in
// AVX2's operations. The eight positions are kept in two registers of 64-bit lanes, their
// whole parts (indices) and fractions gathered into one register each. Up to one point a
// frame, a block's pairs lie within nine points from its lowest frame: loaded once and
// picked by a lane permute, as the Near reach does; faster steps load each frame's pair on
// its own. A 16-bit pair's (b - a) x t would need 33 bits: it is formed as
// (b - a) x (t >> 8) + ((b - a) x (t & 255) >> 8), then >> 8, which floors to the same
// value. A block whose loads would pass point `last` or fall below point 0 is mixed frame
// by frame. Mixes frames / 8 blocks; returns the position after them.
template <bool Wide16>
TRELVIN_WIDE_TARGET int64_t MixRunFineAvx2(const uint8_t* data, int64_t position, int64_t step, int32_t frames,
                                           int32_t* out, int32_t leftGain, int32_t rightGain, int64_t last) {
  const simde__m256i gains =
      simde_mm256_setr_epi32(leftGain, rightGain, leftGain, rightGain, leftGain, rightGain, leftGain, rightGain);
  const simde__m256i firstHalf = simde_mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const simde__m256i secondHalf = simde_mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  // Dword orders that put the whole parts (odd dwords) or the fractions (even ones) of four
  // 64-bit lanes into one half.
  const simde__m256i wholeFirst = simde_mm256_setr_epi32(1, 3, 5, 7, 0, 2, 4, 6);
  const simde__m256i fractionFirst = simde_mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  constexpr int GainShift = Wide16 ? 16 : 8;
  constexpr int PointBytes = Wide16 ? 2 : 1;
  const bool near = step <= (int64_t{1} << 32) && step >= -(int64_t{1} << 32);
  // The highest point a block may load from its lowest frame's: nine points (Near); from
  // its highest frame's, a 4-byte load reads the pair (16-bit) or two bytes more (8-bit).
  const int64_t reach = near ? 8 : Wide16 ? 1 : 3;
  simde__m256i p0 = simde_mm256_setr_epi64x(position, position + step, position + 2 * step, position + 3 * step);
  simde__m256i p1 = simde_mm256_add_epi64(p0, simde_mm256_set1_epi64x(4 * step));
  const simde__m256i step8 = simde_mm256_set1_epi64x(8 * step);
  for (int32_t k = 0; k + 8 <= frames; k += 8, out += 16, position += 8 * step) {
    const simde__m256i a0 = simde_mm256_permutevar8x32_epi32(p0, wholeFirst);
    const simde__m256i a1 = simde_mm256_permutevar8x32_epi32(p1, fractionFirst);
    const simde__m256i index = simde_mm256_blend_epi32(a0, a1, 0xF0);
    const simde__m256i t = simde_mm256_srli_epi32(
        simde_mm256_blend_epi32(simde_mm256_permutevar8x32_epi32(p0, fractionFirst),
                                simde_mm256_permutevar8x32_epi32(p1, wholeFirst), 0xF0),
        16);
    p0 = simde_mm256_add_epi64(p0, step8);
    p1 = simde_mm256_add_epi64(p1, step8);
    const int64_t first = position >> 32, lastFrame = (position + 7 * step) >> 32;
    const int64_t low = step < 0 ? lastFrame : first, high = step < 0 ? first : lastFrame;
    if (low < 0 || (near ? low : high) + reach > last) {
      for (int f = 0; f < 8; ++f) {
        const int64_t at = position + f * step;
        const int64_t weight = static_cast<uint32_t>(at) >> 16;
        MixPointPair<Wide16, 16>(data, static_cast<int32_t>(at >> 32), weight, out + 2 * f, leftGain, rightGain);
      }
      continue;
    }
    simde__m256i a, b;
    if (near) {
      const simde__m256i rel = simde_mm256_sub_epi32(index, simde_mm256_set1_epi32(static_cast<int32_t>(low)));
      simde__m256i points0, points1;
      const uint8_t* from = data + PointBytes * static_cast<intptr_t>(low);
      if constexpr (Wide16) {
        points0 = simde_mm256_cvtepi16_epi32(simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(from)));
        points1 = simde_mm256_cvtepi16_epi32(simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(from + 2)));
      } else {
        points0 = simde_mm256_cvtepi8_epi32(simde_mm_loadl_epi64(reinterpret_cast<const simde__m128i*>(from)));
        points1 = simde_mm256_cvtepi8_epi32(simde_mm_loadl_epi64(reinterpret_cast<const simde__m128i*>(from + 1)));
      }
      a = simde_mm256_permutevar8x32_epi32(points0, rel);
      b = simde_mm256_permutevar8x32_epi32(points1, rel);
    } else {
      alignas(32) int32_t at[8];
      simde_mm256_store_si256(reinterpret_cast<simde__m256i*>(at), index);
      auto pair = [&](int f) {
        int32_t word;
        std::memcpy(&word, data + PointBytes * static_cast<intptr_t>(at[f]), 4);
        return word;
      };
      const simde__m256i raw =
          simde_mm256_setr_epi32(pair(0), pair(1), pair(2), pair(3), pair(4), pair(5), pair(6), pair(7));
      if constexpr (Wide16) {
        a = simde_mm256_srai_epi32(simde_mm256_slli_epi32(raw, 16), 16);
        b = simde_mm256_srai_epi32(raw, 16);
      } else {
        a = simde_mm256_srai_epi32(simde_mm256_slli_epi32(raw, 24), 24);
        b = simde_mm256_srai_epi32(simde_mm256_slli_epi32(raw, 16), 24);
      }
    }
    const simde__m256i d = simde_mm256_sub_epi32(b, a);
    simde__m256i v;
    if constexpr (Wide16) {
      const simde__m256i upper = simde_mm256_mullo_epi32(d, simde_mm256_srli_epi32(t, 8));
      const simde__m256i lower = simde_mm256_mullo_epi32(d, simde_mm256_and_si256(t, simde_mm256_set1_epi32(255)));
      v = simde_mm256_add_epi32(a, simde_mm256_srai_epi32(simde_mm256_add_epi32(upper, simde_mm256_srai_epi32(lower, 8)), 8));
    } else {
      v = simde_mm256_add_epi32(a, simde_mm256_srai_epi32(simde_mm256_mullo_epi32(d, t), 16));
    }
    const simde__m256i m0 = simde_mm256_srai_epi32(simde_mm256_mullo_epi32(simde_mm256_permutevar8x32_epi32(v, firstHalf), gains), GainShift);
    const simde__m256i m1 = simde_mm256_srai_epi32(simde_mm256_mullo_epi32(simde_mm256_permutevar8x32_epi32(v, secondHalf), gains), GainShift);
    simde__m256i* o = reinterpret_cast<simde__m256i*>(out);
    simde_mm256_storeu_si256(o, simde_mm256_add_epi32(simde_mm256_loadu_si256(o), m0));
    simde_mm256_storeu_si256(o + 1, simde_mm256_add_epi32(simde_mm256_loadu_si256(o + 1), m1));
  }
  return position;
}
#endif

// A run with a step that need not be a multiple of 1/1024 point (FineSteps): the position
// and step in 32.32, the interpolation weight the fraction's top 16 bits, so that a step
// of whole 1/1024 points mixes exactly as MixFrame does. The sample holds points 0..last.
// Returns the position after the run.
template <bool Wide16>
int64_t MixRunFine(const uint8_t* data, int64_t position, int64_t step, int32_t frames, int32_t* out,
                   int32_t leftGain, int32_t rightGain, int64_t last) {
  int32_t f = 0;
#if TRELVIN_PACKED_WIDE
  if (VectorPath() && WideVectors()) {
    f = frames / 8 * 8;
    position = MixRunFineAvx2<Wide16>(data, position, step, f, out, leftGain, rightGain, last);
    out += 2 * f;
  }
#else
  (void)last;
#endif
  for (; f < frames; ++f, position += step, out += 2) {
    const int64_t weight = static_cast<uint32_t>(position) >> 16;
    MixPointPair<Wide16, 16>(data, static_cast<int32_t>(position >> 32), weight, out, leftGain, rightGain);
  }
  return position;
}

// Mixes r frames of one channel from its position and moves the position on by r steps.
// step64 is the 32.32 step, negative backwards; fine says it need not be a multiple of 2^22.
void MixFrames(PlayerState* s, ChannelRecord& ch, int32_t r, int32_t* out, int64_t step64, bool fine) {
  const int32_t volume = ch.mixVolume;
  const int32_t panning = ch.mixPanning;
  s->rightGain = volume * panning;
  s->leftGain = volume * (255 - panning);
  const bool wide = (ch.sampleFlags & Sample16Bit) != 0;
  if (!wide) {
    // 8-bit points join the 16-bit scale through gains x 256 (applied as >> 8 below).
    s->rightGain *= 256;
    s->leftGain *= 256;
  }
  const int32_t leftGain = wide ? s->leftGain : s->leftGain >> 8;
  const int32_t rightGain = wide ? s->rightGain : s->rightGain >> 8;
  // The last point the sample holds: the loop end, wherever the ping-pong turns put it.
  const int64_t lastPoint = (ch.sampleFlags & (SampleLooped | SamplePingPong)) && ch.loopStart > ch.loopEnd
                                ? ch.loopStart
                                : ch.loopEnd;
  if (fine) {
    const int64_t here = static_cast<int64_t>(ch.position) * 4294967296 + ch.positionFraction;
    const int64_t there = wide ? MixRunFine<true>(ch.sampleData, here, step64, r, out, leftGain, rightGain, lastPoint)
                               : MixRunFine<false>(ch.sampleData, here, step64, r, out, leftGain, rightGain, lastPoint);
    ch.position = static_cast<int32_t>(there >> 32);
    ch.positionFraction = static_cast<uint32_t>(there);
    return;
  }
  const int32_t step = static_cast<int32_t>(step64 / 4194304);  // 1/1024 point, exact
  int64_t position = (static_cast<int64_t>(ch.position) << 10) + (ch.positionFraction >> 22);
  for (int32_t done = 0; done < r;) {
    const int32_t frames = r - done < MaxSubRun ? r - done : MaxSubRun;
    const int32_t base = static_cast<int32_t>(position >> 10);
    const int32_t q = static_cast<int32_t>(position & 1023);
    if (wide)
      MixRun<true>(ch.sampleData, base, q, step, frames, out, leftGain, rightGain, lastPoint);
    else
      MixRun<false>(ch.sampleData, base, q, step, frames, out, leftGain, rightGain, lastPoint);
    position += static_cast<int64_t>(frames) * step;
    out += 2 * frames;
    done += frames;
  }
  ch.position = static_cast<int32_t>(position >> 10);
  ch.positionFraction = static_cast<uint32_t>(position & 1023) << 22;
}

// One channel's part of a chunk. Long by nature: runs to the next boundary, and the end,
// wrap or turn at each boundary reached.
void MixChannel(PlayerState* s, ChannelRecord& ch) {
  if (ch.pendingPosition != -1) {
    ch.position = ch.pendingPosition;
    ch.positionFraction = 0;
    ch.pendingPosition = -1;
  }
  s->channelFramesLeft = s->chunkFrames;
  int32_t* out = s->chunkStart;
  const bool fine = (s->header.moduleFlags & FineSteps) != 0;
  while (s->channelFramesLeft > 0) {
    const bool backwards = (ch.sampleFlags & SampleBackwards) != 0;
    // The 32.32 step; without FineSteps a multiple of 2^22, and the run count works in
    // 1/1024 point.
    const int64_t magnitude = (static_cast<int64_t>(ch.frequencyStep) << 22) + (fine ? ch.fineStep : 0);
    const int64_t step64 = backwards ? -magnitude : magnitude;
    s->stepInteger = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(step64) >> 32));
    s->stepFraction = static_cast<uint32_t>(step64);
    const int64_t here = static_cast<int64_t>(ch.position) * 4294967296 + ch.positionFraction;
    const int64_t unit = fine ? 1 : 4194304;
    const int64_t step = step64 / unit;
    const int64_t distance = (static_cast<int64_t>(ch.loopEnd) * 4294967296 - here) >> (fine ? 0 : 22);
    int64_t r;
    if (step == 0) {
      // The position stands still. Where it already lies on or past the boundary, the
      // boundary is handled first instead of playing points beyond it for the whole chunk.
      const bool inside = backwards ? ch.position >= ch.loopEnd : ch.position < ch.loopEnd;
      r = inside ? s->channelFramesLeft : 0;
    } else {
      r = (distance + step - 1) / step;
      if (r < 0) r = 0;
      if (r > s->channelFramesLeft) r = s->channelFramesLeft;
    }
    s->channelFramesLeft -= static_cast<uint32_t>(r);
    if (r > 0) {
      MixFrames(s, ch, static_cast<int32_t>(r), out, step64, fine);
      out += 2 * r;
    }
    if (backwards ? ch.position >= ch.loopEnd : ch.position < ch.loopEnd) continue;
    // The boundary is reached (also when the chunk has just run out, so that a sample that
    // ends or turns exactly at a chunk's end is handled before the next chunk).
    if ((ch.sampleFlags & (SampleLooped | SamplePingPong)) == 0) {
      ch.active = 0;
      return;
    }
    if (ch.sampleFlags & SamplePingPong) {
      // 2 x loopEnd x 2^32 - position, formed modulo 2^64 (the doubled bound alone may not
      // fit a signed word); the result is a position again.
      const uint64_t position = (static_cast<uint64_t>(static_cast<uint32_t>(ch.position)) << 32) | ch.positionFraction;
      const uint64_t reflected = (static_cast<uint64_t>(static_cast<uint32_t>(ch.loopEnd)) << 33) - position;
      ch.position = static_cast<int32_t>(static_cast<uint32_t>(reflected >> 32));
      ch.positionFraction = static_cast<uint32_t>(reflected);
      ch.sampleFlags ^= SampleBackwards;
      const int32_t other = ch.loopStart;
      ch.loopStart = ch.loopEnd;
      ch.loopEnd = other;
    } else {
      ch.position -= ch.loopEnd - ch.loopStart;  // the fraction stays
    }
  }
}

}  // namespace

int32_t* MixChunk(uint32_t k, int32_t* buffer) {
  PlayerState* s = Player;
  s->chunkFrames = k;
  s->chunkStart = buffer;
  std::memset(buffer, 0, sizeof(int32_t) * 2 * static_cast<size_t>(k));
  for (uint32_t c = 0; c < MaxChannels; ++c) {
    ChannelRecord& ch = s->channels[c];
    if (ch.active != 0) MixChannel(s, ch);
  }
  return buffer + 2 * static_cast<size_t>(k);
}

uint32_t TickLength(uint32_t tempo, uint16_t moduleFlags) {
  // 28 224 000 / tempo in 1/256 frame: a tick lasts 2.5 / tempo seconds.
  if ((moduleFlags & WholeFrameTicks) == 0) return 1411200000u / (tempo * 50u);
  return (OutputRate * 5u / 2u / tempo) * 256u;
}

void RenderFrames(int32_t* buffer, uint32_t n) {
  PlayerState* s = Player;
  // Read once per call; pairs with the release store of StartSong.
  if (s->playing.load(std::memory_order_acquire) == 0) {
    std::memset(buffer, 0, sizeof(int32_t) * 2 * static_cast<size_t>(n));
    return;  // nothing in the state changes, the countdown included
  }
  s->framesToRender = n;
  while (s->framesToRender > 0) {
    if (s->tickCountdown < 256) {
      PlayerTick();
      if (s->tickObserver != nullptr) s->tickObserver(s->tickObserverContext);
      s->tickCountdown += TickLength(s->tempo, s->header.moduleFlags);
    }
    uint32_t k = s->tickCountdown >> 8;
    if (k > s->framesToRender) k = s->framesToRender;
    s->tickCountdown -= k * 256;
    s->framesToRender -= k;
    buffer = MixChunk(k, buffer);
  }
}
