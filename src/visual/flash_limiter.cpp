// The limiter's work per pixel comes in two steps for each band of block rows. First every
// pixel's colour is measured (its linear channels by a cubic, its luminance by multiplying
// them with the luminance weights, its red value where a table finds saturated red) and
// its courses say whether it may show it: a turn too soon keeps what it showed. The block
// sums add up what each pixel would show. Then each block decides on its mean, and every
// pixel takes its block's answer (a block that holds keeps all its pixels as they were)
// and its courses move.
//
// All of it is on 16-bit values, so the packed form takes eight pixels, one row of one
// 8 x 8 block, at a time; the plain form does the same per pixel and is the reference.
#include "visual/flash_limiter.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "support/packed.h"
#include "support/vector_path.h"

namespace {
// Values are whole numbers on a scale of 32 767 for 1 (they fit a signed 16-bit lane):
// relative luminance, and for red the linear R - G - B (the red value is that times 320).
constexpr int32_t Unit = 32767;
// The limiter counts a turn a little before a flash check would (a smaller step, a higher
// bound for the darker state), so small differences in how a check measures cannot make a
// turn it missed. Saturated red is a hard boundary, so for a pixel it is drawn exactly
// where a check draws it: a red share of 0.8 or more of the exact linear values, in double.
constexpr int32_t Step = Unit * 8 / 100;        // 0.08; a flash needs 0.1
constexpr int32_t DarkLimit = Unit * 85 / 100;  // 0.85; a flash needs its darker end below 0.8
constexpr int32_t RedStep = Unit * 16 / 320;    // a red value of 16; a red flash needs over 20
constexpr double RedShare = 0.8;
// The luminance weights on a scale of 32 768 (they add up to it): a pixel's luminance is
// (6966 R + 23436 G + 2366 B + 16384) >> 15 from its linear channels.
constexpr int32_t WeightR = 6966, WeightG = 23436, WeightB = 2366;
[[maybe_unused]] constexpr int32_t Lanes = 8;  // pixels in one packed step, and the block side it needs
// A channel's linear value on the scale above, by a cubic in x = c / 255 (in 16-bit fixed
// point, x = 257 c): 0.0184 x + 0.6671 x^2 + 0.3145 x^3, within 0.0014 of the sRGB curve
// everywhere, well inside the margins of the steps and bounds above. Multiplies in place
// of look-ups, so the packed form needs no table.
constexpr int32_t LinearA = 604, LinearB = 21860, LinearC = 10304;  // x 32 768, sum 32 768

inline int32_t LinearOf(uint32_t c) {
  const uint32_t x = c * 257u, x2 = (x * x) >> 16, x3 = (x2 * x) >> 16;
  return static_cast<int32_t>(((LinearA * x) >> 16) + ((LinearB * x2) >> 16) + ((LinearC * x3) >> 16));
}

using Course = LimiterCourse;

// The lane rule, the same in both forms. For one course with value v: the high and low
// it would keep, and whether showing v makes it fall or rise (darkLimit bounds the darker
// end; for red it is above every value).
struct Turning {
  int32_t high, low;
  bool fall, rise;
};
inline Turning TurnOf(int32_t high, int32_t low, int32_t direction, int32_t v, int32_t step,
                      int32_t darkLimit) {
  Turning r;
  r.high = direction >= 0 ? std::max(high, v) : high;
  r.low = direction <= 0 ? std::min(low, v) : low;
  r.fall = direction >= 0 && r.high - v >= step && v < darkLimit;
  r.rise = !r.fall && direction <= 0 && v - r.low >= step && r.low < darkLimit;
  return r;
}

inline bool Soon(uint16_t lastTurn, int32_t t) {
  return static_cast<uint16_t>(static_cast<uint16_t>(t) - lastTurn) < LimiterSpacing;
}

inline int32_t LuminanceOf(int32_t r, int32_t g, int32_t b) {
  return (WeightR * r + WeightG * g + WeightB * b + 16384) >> 15;
}

// What one pixel measures: its new colour's luminance and red value, and the linear
// channels of the new and of the shown colour.
inline void LookUp(Pixel p, Pixel s, int16_t* value, int16_t* redValue, int16_t* light) {
  FlashLimiterState& L = TheLimiter;
  const uint32_t r = (p >> 16) & 0xFFu, g = (p >> 8) & 0xFFu, b = p & 0xFFu;
  const int32_t lr = L.linear[r], lg = L.linear[g], lb = L.linear[b];  // LinearOf, tabled
  *value = static_cast<int16_t>(LuminanceOf(lr, lg, lb));
  *redValue = static_cast<int16_t>(b < L.redBlue[r][g] ? std::max(0, lr - lg - lb) : 0);
  light[0] = static_cast<int16_t>(lr);
  light[1] = static_cast<int16_t>(lg);
  light[2] = static_cast<int16_t>(lb);
  light[3] = L.linear[(s >> 16) & 0xFFu];
  light[4] = L.linear[(s >> 8) & 0xFFu];
  light[5] = L.linear[s & 0xFFu];
}

// Step one, plain: pixel i of the image row at `row`, state index at, band index in.
inline void DecidePlain(const Pixel* row, size_t at, size_t in, int32_t t, int64_t* sum) {
  FlashLimiterState& L = TheLimiter;
  const Pixel p = row[0] & 0x00FFFFFFu, s = L.shown[at] & 0x00FFFFFFu;  // the top byte is never shown
  int16_t light[6];
  LookUp(p, s, &L.value[in], &L.redValue[in], light);
  bool may = true;
  if (L.started && p != s) {
    const Turning lum = TurnOf(L.lumHigh[at], L.lumLow[at], L.lumDirection[at], L.value[in], Step, DarkLimit);
    const Turning red = TurnOf(L.redHigh[at], L.redLow[at], L.redDirection[at], L.redValue[in], RedStep, Unit + 1);
    may = !((lum.fall || lum.rise || red.fall || red.rise) && Soon(L.lastTurn[at], t));
  }
  L.may[in] = may ? -1 : 0;
  const int16_t* shownLight = may ? light : light + 3;
  for (int32_t k = 0; k < 3; ++k) sum[k] += shownLight[k];
}

// Step two, plain: the pixel takes its block's answer.
inline void TakePlain(Pixel* row, size_t at, size_t in, bool hold, int32_t t) {
  FlashLimiterState& L = TheLimiter;
  if (hold || L.may[in] == 0) {
    *row = L.shown[at];  // what it showed does not move its courses
    return;
  }
  if (!L.started) {
    L.lumHigh[at] = L.lumLow[at] = L.value[in];
    L.redHigh[at] = L.redLow[at] = L.redValue[in];
    L.lumDirection[at] = L.redDirection[at] = 0;
    L.lastTurn[at] = static_cast<uint16_t>(t - LimiterSpacing);
  } else if ((*row & 0x00FFFFFFu) != (L.shown[at] & 0x00FFFFFFu)) {
    const Turning lum = TurnOf(L.lumHigh[at], L.lumLow[at], L.lumDirection[at], L.value[in], Step, DarkLimit);
    const Turning red = TurnOf(L.redHigh[at], L.redLow[at], L.redDirection[at], L.redValue[in], RedStep, Unit + 1);
    L.lumHigh[at] = static_cast<int16_t>(lum.rise ? L.value[in] : lum.high);
    L.lumLow[at] = static_cast<int16_t>(lum.fall ? L.value[in] : lum.low);
    L.lumDirection[at] = static_cast<int16_t>(lum.fall ? -1 : lum.rise ? 1 : L.lumDirection[at]);
    L.redHigh[at] = static_cast<int16_t>(red.rise ? L.redValue[in] : red.high);
    L.redLow[at] = static_cast<int16_t>(red.fall ? L.redValue[in] : red.low);
    L.redDirection[at] = static_cast<int16_t>(red.fall ? -1 : red.rise ? 1 : L.redDirection[at]);
    if (lum.fall || lum.rise || red.fall || red.rise) L.lastTurn[at] = static_cast<uint16_t>(t);
  }
  L.shown[at] = *row;
}

#if TRELVIN_PACKED
// Eight 16-bit lanes.
using V = simde__m128i;
inline V Load(const void* p) { return simde_mm_loadu_si128(static_cast<const V*>(p)); }
inline void Store(void* p, V v) { simde_mm_storeu_si128(static_cast<V*>(p), v); }
inline V Splat(int32_t x) { return simde_mm_set1_epi16(static_cast<int16_t>(x)); }
inline V Add(V a, V b) { return simde_mm_add_epi16(a, b); }
inline V Sub(V a, V b) { return simde_mm_sub_epi16(a, b); }
inline V And(V a, V b) { return simde_mm_and_si128(a, b); }
inline V Or(V a, V b) { return simde_mm_or_si128(a, b); }
inline V Xor(V a, V b) { return simde_mm_xor_si128(a, b); }
inline V AndNot(V a, V b) { return simde_mm_andnot_si128(a, b); }  // ~a & b
inline V Gt(V a, V b) { return simde_mm_cmpgt_epi16(a, b); }
inline V Max(V a, V b) { return simde_mm_max_epi16(a, b); }
inline V Min(V a, V b) { return simde_mm_min_epi16(a, b); }
inline V Select(V mask, V a, V b) { return Or(And(mask, a), AndNot(mask, b)); }
inline bool All(V mask) { return SignBits8(mask) == 0xFFFF; }
inline bool Any(V mask) { return SignBits8(mask) != 0; }
// The red, green and blue bytes of eight words, in 16-bit lanes.
inline void Channels(const Pixel* words, V* r, V* g, V* b) {
  const simde__m128i lo = Load(words), hi = Load(words + 4), byte = simde_mm_set1_epi32(0xFF);
  *r = simde_mm_packs_epi32(And(simde_mm_srli_epi32(lo, 16), byte), And(simde_mm_srli_epi32(hi, 16), byte));
  *g = simde_mm_packs_epi32(And(simde_mm_srli_epi32(lo, 8), byte), And(simde_mm_srli_epi32(hi, 8), byte));
  *b = simde_mm_packs_epi32(And(lo, byte), And(hi, byte));
}
inline V MulHigh(V a, V b) { return simde_mm_mulhi_epu16(a, b); }  // (a b) >> 16, unsigned
inline V Shl8(V a) { return simde_mm_slli_epi16(a, 8); }
template <class T>
inline V Make(T a, T b, T c, T d, T e, T f, T g, T h) {
  return simde_mm_setr_epi16(static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(c),
                        static_cast<int16_t>(d), static_cast<int16_t>(e), static_cast<int16_t>(f),
                        static_cast<int16_t>(g), static_cast<int16_t>(h));
}
// -1 in the 16-bit lanes whose 32-bit words (low 24 bits) differ.
inline V Differ(const Pixel* a, const Pixel* b) {
  const simde__m128i colour = simde_mm_set1_epi32(0x00FFFFFF);
  const simde__m128i lo = simde_mm_cmpeq_epi32(And(Load(a), colour), And(Load(b), colour));
  const simde__m128i hi = simde_mm_cmpeq_epi32(And(Load(a + 4), colour), And(Load(b + 4), colour));
  return Xor(simde_mm_packs_epi32(lo, hi), Splat(-1));
}
// The 32-bit words of `a` where the 16-bit lanes of mask are set, else those of `b`.
inline void SelectWords(V mask, const Pixel* a, const Pixel* b, Pixel* out) {
  const simde__m128i lo = simde_mm_unpacklo_epi16(mask, mask), hi = simde_mm_unpackhi_epi16(mask, mask);
  Store(out, Select(lo, Load(a), Load(b)));
  Store(out + 4, Select(hi, Load(a + 4), Load(b + 4)));
}
// (6966 R + 23436 G + 2366 B + 16384) >> 15 in each lane, as LuminanceOf.
inline V LuminanceV(V r, V g, V b) {
  const simde__m128i rg = simde_mm_set1_epi32(WeightR | WeightG << 16), b1 = simde_mm_set1_epi32(WeightB | 16384 << 16);
  const simde__m128i one = simde_mm_set1_epi16(1);
  const simde__m128i lo = simde_mm_add_epi32(MulAddPairs16(simde_mm_unpacklo_epi16(r, g), rg),
                                   MulAddPairs16(simde_mm_unpacklo_epi16(b, one), b1));
  const simde__m128i hi = simde_mm_add_epi32(MulAddPairs16(simde_mm_unpackhi_epi16(r, g), rg),
                                   MulAddPairs16(simde_mm_unpackhi_epi16(b, one), b1));
  return simde_mm_packs_epi32(simde_mm_srai_epi32(lo, 15), simde_mm_srai_epi32(hi, 15));
}
inline int64_t Total(V v) {  // the sum of the eight lanes (each 0 .. 32 767)
  const simde__m128i pairs = MulAddPairs16(v, simde_mm_set1_epi16(1));
  alignas(16) int32_t four[4];
  simde_mm_store_si128(reinterpret_cast<simde__m128i*>(four), pairs);
  return int64_t{four[0]} + four[1] + four[2] + four[3];
}

// LinearOf in each lane for the channel bytes c of the eight words (at bit `shift`). x86-64
// and arm64 work the cubic out in lanes; WebAssembly, which has no 16-bit high multiply,
// reads the same values from the table of them.
inline V LinearV(V c, const Pixel* words, int32_t shift) {
#if !defined(SIMDE_WASM_SIMD128_NATIVE)
  (void)words;
  (void)shift;
  const V x = Or(c, Shl8(c));  // 257 c
  const V x2 = MulHigh(x, x), x3 = MulHigh(x2, x);
  return Add(Add(MulHigh(Splat(LinearA), x), MulHigh(Splat(LinearB), x2)), MulHigh(Splat(LinearC), x3));
#else
  (void)c;
  FlashLimiterState& L = TheLimiter;
  auto entry = [&](int32_t k) { return L.linear[(words[k] >> shift) & 0xFFu]; };
  return Make(entry(0), entry(1), entry(2), entry(3), entry(4), entry(5), entry(6), entry(7));
#endif
}

struct TurningV {
  V high, low, fall, rise;
};
// bounded: the darker end must lie below darkLimit (luminance); red has no such bound.
template <bool bounded>
inline TurningV TurnOfV(V high, V low, V direction, V v, V stepLess, V darkLimit) {
  const V zero = Splat(0);
  const V up = AndNot(Gt(zero, direction), Splat(-1));    // direction >= 0
  const V down = AndNot(Gt(direction, zero), Splat(-1));  // direction <= 0
  TurningV r;
  r.high = Select(up, Max(high, v), high);
  r.low = Select(down, Min(low, v), low);
  r.fall = And(up, Gt(Sub(r.high, v), stepLess));
  V rise = And(down, Gt(Sub(v, r.low), stepLess));
  if (bounded) {
    r.fall = And(r.fall, Gt(darkLimit, v));
    rise = And(rise, Gt(darkLimit, r.low));
  }
  r.rise = AndNot(r.fall, rise);
  return r;
}

// "Soon": (t - lastTurn) mod 65 536 below the spacing, as a signed compare.
inline V SoonV(V lastTurn, int32_t t) {
  const V bias = Splat(-32768);
  return Gt(Splat(LimiterSpacing - 32768), Xor(Sub(Splat(t), lastTurn), bias));
}

// Step one, packed: eight pixels of one block row.
inline void DecidePacked(const Pixel* row, size_t at, size_t in, int32_t t, int64_t* sum) {
  FlashLimiterState& L = TheLimiter;
  // The new colours' linear channels, and their red values where the table finds
  // saturated red (looked up only where red is the largest channel of some pixel).
  const Pixel* shown = L.shown + at;
  V r, g, b;
  Channels(row, &r, &g, &b);
  const V lr = LinearV(r, row, 16), lg = LinearV(g, row, 8), lb = LinearV(b, row, 0);
  V red = Splat(0);
  const V reddest = And(Gt(r, g), Gt(r, b));
  if (Any(reddest)) {
    auto entry = [&](int32_t k) { return L.redBlue[(row[k] >> 16) & 0xFFu][(row[k] >> 8) & 0xFFu]; };
    const V redBlue = Make(entry(0), entry(1), entry(2), entry(3), entry(4), entry(5), entry(6), entry(7));
    red = And(Gt(redBlue, b), Max(Sub(Sub(lr, lg), lb), Splat(0)));
  }
  const V v = LuminanceV(lr, lg, lb), rv = red;
  Store(&L.value[in], v);
  Store(&L.redValue[in], rv);
  V may = Splat(-1);
  if (L.started) {
    const TurningV lum = TurnOfV<true>(Load(&L.lumHigh[at]), Load(&L.lumLow[at]), Load(&L.lumDirection[at]), v,
                                       Splat(Step - 1), Splat(DarkLimit));
    const TurningV redTurn = TurnOfV<false>(Load(&L.redHigh[at]), Load(&L.redLow[at]),
                                            Load(&L.redDirection[at]), rv, Splat(RedStep - 1), Splat(0));
    const V turns = Or(Or(lum.fall, lum.rise), Or(redTurn.fall, redTurn.rise));
    const V keep = And(And(Differ(row, L.shown + at), turns), SoonV(Load(&L.lastTurn[at]), t));
    may = AndNot(keep, Splat(-1));
  }
  Store(&L.may[in], may);
  if (All(may)) {  // no pixel keeps its old colour: only the new ones count
    sum[0] += Total(lr);
    sum[1] += Total(lg);
    sum[2] += Total(lb);
    return;
  }
  V sr, sg, sb;
  Channels(shown, &sr, &sg, &sb);
  sum[0] += Total(Select(may, lr, LinearV(sr, shown, 16)));
  sum[1] += Total(Select(may, lg, LinearV(sg, shown, 8)));
  sum[2] += Total(Select(may, lb, LinearV(sb, shown, 0)));
}

// Step two, packed.
inline void TakePacked(Pixel* row, size_t at, size_t in, bool hold, int32_t t) {
  FlashLimiterState& L = TheLimiter;
  const V take = hold ? Splat(0) : Load(&L.may[in]);
  if (!L.started) {
    const V v = Load(&L.value[in]), rv = Load(&L.redValue[in]);
    Store(&L.lumHigh[at], v);
    Store(&L.lumLow[at], v);
    Store(&L.redHigh[at], rv);
    Store(&L.redLow[at], rv);
    Store(&L.lumDirection[at], Splat(0));
    Store(&L.redDirection[at], Splat(0));
    Store(&L.lastTurn[at], Splat(t - LimiterSpacing));
  } else {
    const V moves = And(take, Differ(row, L.shown + at));
    const V v = Load(&L.value[in]), rv = Load(&L.redValue[in]);
    const V lumDirection = Load(&L.lumDirection[at]), redDirection = Load(&L.redDirection[at]);
    const TurningV lum = TurnOfV<true>(Load(&L.lumHigh[at]), Load(&L.lumLow[at]), lumDirection, v,
                                 Splat(Step - 1), Splat(DarkLimit));
    const TurningV red = TurnOfV<false>(Load(&L.redHigh[at]), Load(&L.redLow[at]), redDirection, rv,
                                 Splat(RedStep - 1), Splat(0));
    auto keep = [&](int16_t* field, V value) { Store(field, Select(moves, value, Load(field))); };
    keep(&L.lumHigh[at], Select(lum.rise, v, lum.high));
    keep(&L.lumLow[at], Select(lum.fall, v, lum.low));
    keep(&L.lumDirection[at], Select(lum.fall, Splat(-1), Select(lum.rise, Splat(1), lumDirection)));
    keep(&L.redHigh[at], Select(red.rise, rv, red.high));
    keep(&L.redLow[at], Select(red.fall, rv, red.low));
    keep(&L.redDirection[at], Select(red.fall, Splat(-1), Select(red.rise, Splat(1), redDirection)));
    const V turned = And(moves, Or(Or(lum.fall, lum.rise), Or(red.fall, red.rise)));
    Store(&L.lastTurn[at], Select(turned, Splat(t), Load(&L.lastTurn[at])));
  }
  SelectWords(take, row, L.shown + at, row);
  SelectWords(take, row, L.shown + at, L.shown + at);
}
#endif
}  // namespace

int32_t LimiterBlockSide(int32_t width) { return std::max<int32_t>(1, width / LimiterBlocksAcross); }

void StartFlashLimiter(int32_t width, int32_t height) {
  FlashLimiterState& L = TheLimiter;
  FreeFlashLimiter();
  const size_t count = static_cast<size_t>(width) * height;
  L.width = width;
  L.height = height;
  L.side = LimiterBlockSide(width);
  L.columns = (width + L.side - 1) / L.side;
  const size_t blocks = static_cast<size_t>(L.columns) * ((height + L.side - 1) / L.side);
  const size_t band = static_cast<size_t>(width) * L.side;
  auto pages = [](size_t bytes) { return AllocPages(bytes); };
  L.shown = static_cast<Pixel*>(pages(count * sizeof(Pixel)));
  for (int16_t** field : {&L.lumHigh, &L.lumLow, &L.lumDirection, &L.redHigh, &L.redLow, &L.redDirection})
    *field = static_cast<int16_t*>(pages(count * sizeof(int16_t)));
  L.lastTurn = static_cast<uint16_t*>(pages(count * sizeof(uint16_t)));
  L.blockLuminance = static_cast<Course*>(pages(blocks * sizeof(Course)));
  L.blockRed = static_cast<Course*>(pages(blocks * sizeof(Course)));
  for (int16_t** field : {&L.value, &L.redValue, &L.may})
    *field = static_cast<int16_t*>(pages(band * sizeof(int16_t)));
  L.sums = static_cast<int64_t*>(pages(static_cast<size_t>(L.columns) * 3 * sizeof(int64_t)));
  L.hold = static_cast<bool*>(pages(static_cast<size_t>(L.columns)));
  L.redBlue = static_cast<uint8_t(*)[256]>(pages(256 * 256));
  L.started = false;
  double linear[256];
  for (int32_t i = 0; i < 256; ++i) {
    const double c = i / 255.0;
    linear[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    L.linear[i] = static_cast<int16_t>(LinearOf(static_cast<uint32_t>(i)));
  }
  // Even pure red with the largest blue still saturated has a blue far below 255 (its
  // linear value is at most a quarter), so the count fits a byte.
  for (int32_t r = 0; r < 256; ++r)
    for (int32_t g = 0; g < 256; ++g) {
      int32_t b = 0;
      while (b < 255 && linear[r] > 0 && linear[r] / (linear[r] + linear[g] + linear[b]) >= RedShare) ++b;
      L.redBlue[r][g] = static_cast<uint8_t>(b);
    }
}

void FreeFlashLimiter() {
  FlashLimiterState& L = TheLimiter;
  FreePages(L.shown);
  for (int16_t* field : {L.lumHigh, L.lumLow, L.lumDirection, L.redHigh, L.redLow, L.redDirection,
                         L.value, L.redValue, L.may})
    FreePages(field);
  FreePages(L.lastTurn);
  FreePages(L.blockLuminance);
  FreePages(L.blockRed);
  FreePages(L.sums);
  FreePages(L.hold);
  FreePages(L.redBlue);
  L = {};
}

void LimitFlashes(Pixel* image, int32_t stride, int32_t t) {
  FlashLimiterState& L = TheLimiter;
  if (L.shown == nullptr) return;
#if TRELVIN_PACKED
  const bool packed = VectorPath() && L.side == Lanes && L.width % Lanes == 0;
#endif
  for (int32_t top = 0, blockRow = 0; top < L.height; top += L.side, ++blockRow) {
    const int32_t rows = std::min(L.side, L.height - top);
    std::fill(L.sums, L.sums + 3 * L.columns, 0);
    for (int32_t k = 0; k < rows; ++k) {
      const Pixel* row = image + static_cast<int64_t>(top + k) * stride;
      const size_t at = static_cast<size_t>(top + k) * L.width, in = static_cast<size_t>(k) * L.width;
#if TRELVIN_PACKED
      if (packed) {
        for (int32_t x = 0; x < L.width; x += Lanes) DecidePacked(row + x, at + x, in + x, t, L.sums + 3 * (x / Lanes));
        continue;
      }
#endif
      for (int32_t x = 0; x < L.width; ++x) DecidePlain(row + x, at + x, in + x, t, L.sums + 3 * (x / L.side));
    }
    for (int32_t column = 0; column < L.columns; ++column) {
      const int32_t left = column * L.side, right = std::min(L.width, left + L.side);
      // The block's mean light as it would be shown, and its courses' answer to it. Its
      // red share of 0.8 or more is R >= 4 (G + B), without a division.
      const int64_t* sum = L.sums + 3 * column;
      const int64_t n = int64_t{right - left} * rows;
      const int32_t lum = static_cast<int32_t>(((WeightR * sum[0] + WeightG * sum[1] + WeightB * sum[2]) / n + 16384) >> 15);
      const int64_t excess = sum[0] - sum[1] - sum[2];
      const int32_t redNow = excess > 0 && sum[0] >= 4 * (sum[1] + sum[2]) ? static_cast<int32_t>(excess / n) : 0;
      Course& blockL = L.blockLuminance[static_cast<size_t>(blockRow) * L.columns + column];
      Course& blockR = L.blockRed[static_cast<size_t>(blockRow) * L.columns + column];
      bool hold = false;
      if (!L.started) {
        const uint16_t before = static_cast<uint16_t>(t - LimiterSpacing);
        blockL = {static_cast<int16_t>(lum), static_cast<int16_t>(lum), before, 0};
        blockR = {static_cast<int16_t>(redNow), static_cast<int16_t>(redNow), before, 0};
      } else {
        const Turning tl = TurnOf(blockL.high, blockL.low, blockL.direction, lum, Step, DarkLimit);
        const Turning tr = TurnOf(blockR.high, blockR.low, blockR.direction, redNow, RedStep, Unit + 1);
        const bool turnL = tl.fall || tl.rise, turnR = tr.fall || tr.rise;
        hold = (turnL && Soon(blockL.lastTurn, t)) || (turnR && Soon(blockR.lastTurn, t));
        if (!hold) {
          blockL = {static_cast<int16_t>(tl.rise ? lum : tl.high), static_cast<int16_t>(tl.fall ? lum : tl.low),
                    turnL ? static_cast<uint16_t>(t) : blockL.lastTurn,
                    static_cast<int16_t>(tl.fall ? -1 : tl.rise ? 1 : blockL.direction)};
          blockR = {static_cast<int16_t>(tr.rise ? redNow : tr.high), static_cast<int16_t>(tr.fall ? redNow : tr.low),
                    turnR ? static_cast<uint16_t>(t) : blockR.lastTurn,
                    static_cast<int16_t>(tr.fall ? -1 : tr.rise ? 1 : blockR.direction)};
        }
      }
      L.hold[column] = hold;
    }
    // Every pixel takes its block's answer, row by row.
    for (int32_t k = 0; k < rows; ++k) {
      Pixel* row = image + static_cast<int64_t>(top + k) * stride;
      const size_t at = static_cast<size_t>(top + k) * L.width, in = static_cast<size_t>(k) * L.width;
#if TRELVIN_PACKED
      if (packed) {
        for (int32_t x = 0; x < L.width; x += Lanes) TakePacked(row + x, at + x, in + x, L.hold[x / Lanes], t);
        continue;
      }
#endif
      for (int32_t x = 0; x < L.width; ++x) TakePlain(row + x, at + x, in + x, L.hold[x / L.side], t);
    }
  }
  L.started = true;
}
