// Voxel landscape: per frame the height and colour maps are rebuilt from the sine table,
// the camera moves, and the view is cast as depth slices, nearest first, each painting
// only above what nearer slices painted. Main thread only.
//
// Units: map coordinates are 16.16 (a cell is 65 536 units; (v >> 16) & 255 is the cell,
// (v >> 8) & 255 its 8-bit fraction), taken on the 32-bit two's-complement value, so the
// map tiles the plane. Heights are bytes; the terrain level is interpolated with 8-bit
// fractions. Floating point is double, except the values kept or passed as 32-bit floats
// (LandscapeTime, PreviousTime, the heading for CastSlices, dT, G4, Speed, Amp); a float
// entering an expression is widened and the expression is evaluated in double, left to
// right as written.
#include "visual/landscape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "support/packed.h"
#include "support/vector_path.h"

namespace {

constexpr uint32_t MapMask = 255;
constexpr uint32_t SineMask = 0xFFFF;
// 6.283185308 / 65 536: a shade more than a whole turn over the table.
constexpr double SineTableStep = 9.58737992553711e-5;

// The sine table with its index wrapped modulo 65 536 (two's complement).
inline int32_t S(uint32_t n) { return SineTable[n & SineMask]; }

// Conversion toward zero keeping the low 32 bits, as the machine's 64-bit conversion
// does. A NaN or a value past 2^63 (which a 64-bit conversion cannot hold) gives 0, the
// low half of the machine's "indefinite" result, instead of undefined behaviour.
int32_t TruncLow32(double x) {
  if (!(std::fabs(x) < 9223372036854775808.0)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(TruncToInt(x))));
}

// Columns drawn: the frame's width, but never past the tables sized for 320 columns.
int32_t DrawnColumns(int32_t width) { return std::clamp(width, 0, HorizonColumns); }

// Wrap-around 32-bit arithmetic, as signed 32-bit machine words behave.
inline int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

// Every index of the generators is a multiple of 128 (the products with p, i and j all
// are), so each term takes one of 512 table entries. The fine column terms of a row,
// e = 2560j - 128p - 1024i, walk those entries 20 at a time from a start that depends on
// the row alone; FineTerms holds them for all 512 starts, 256 columns each, so a row is
// three byte vectors added. The heights never pass 255, and the byte sum is the stored
// byte modulo 256 in any case.
constexpr uint32_t TermCount = 512;
// FineTermsDetailed: (S[e] >> 12) + (S[6e] >> 13); FineTermsSmooth: S[e] >> 12.

// Per cell, its own height and those of its right, lower and diagonal neighbours in bytes
// 0..3 (h00, h10, h01, h11), so a column of a slice reads its four heights with one load.
// Rebuilt from HeightMap by CastSlices in every frame (HeightQuads).

inline uint32_t TermOf(uint32_t index) { return (index >> 7) & (TermCount - 1); }

void BuildFineTerms() {
  for (uint32_t start = 0; start < TermCount; ++start) {
    for (uint32_t j = 0; j < 256; ++j) {
      const uint32_t e = 128u * ((start + 20u * j) & (TermCount - 1));
      FineTermsDetailed[start * 256 + j] = static_cast<uint8_t>((S(e) >> 12) + (S(6u * e) >> 13));
      FineTermsSmooth[start * 256 + j] = static_cast<uint8_t>(S(e) >> 12);
    }
  }
}

// S[128p + 1536j] >> 12, the coarse column term shared by both generators.
void ColumnTerms(uint32_t up, uint8_t* terms) {
  for (uint32_t j = 0; j < 256; ++j) terms[j] = static_cast<uint8_t>(S(128u * up + 1536u * j) >> 12);
}

void AddRow(uint8_t* out, uint8_t rowPart, const uint8_t* columns, const uint8_t* fine) {
  for (uint32_t j = 0; j < 256; ++j) {
    out[j] = static_cast<uint8_t>(rowPart + columns[j] + fine[j]);
  }
}

}  // namespace

void InitLandscape() {
  // Allocated once; a second call only refills the tables.
  if (!SineTable) {
    HeightMap = static_cast<uint8_t*>(AllocPages(LandscapeMapCells));
    ColourMap = static_cast<Pixel*>(AllocPages(LandscapeMapCells * sizeof(Pixel)));
    ColumnTop = static_cast<int32_t*>(AllocPages(HorizonColumns * sizeof(int32_t)));
    SineTable = static_cast<int32_t*>(AllocPages(65536 * sizeof(int32_t)));
    FineTermsDetailed = static_cast<uint8_t*>(AllocPages(TermCount * 256));
    FineTermsSmooth = static_cast<uint8_t*>(AllocPages(TermCount * 256));
    HeightQuads = static_cast<uint32_t*>(AllocPages(LandscapeMapCells * sizeof(uint32_t)));
  }
  // SineTable[k] = trunc(sin(k * 9.58737992553711e-5) * 65535 + 65536): 1..131 071, with
  // [32 768] = 65 535 because the step overshoots pi slightly.
  for (int32_t k = 0; k < 65536; ++k) {
    SineTable[k] = static_cast<int32_t>(
        TruncToInt(Sine(static_cast<double>(k) * SineTableStep) * 65535.0 + 65536.0));
  }
  BuildFineTerms();
  CameraX = CameraY = 0;
  PreviousTime = 0.0f;
}

void FreeLandscape() {
  FreePages(HeightMap);
  FreePages(ColourMap);
  FreePages(ColumnTop);
  FreePages(SineTable);
  FreePages(FineTermsDetailed);
  FreePages(FineTermsSmooth);
  FreePages(HeightQuads);
  RunLandscape = {};
}

// --- Height and colour maps ---

// Every table entry is positive, so / 2048 and >> 11 agree. The largest sum is 218.
void BuildHeightMapDetailed(int32_t p, uint8_t* heightMap) {
  const uint32_t up = static_cast<uint32_t>(p);
  uint8_t columns[256];
  ColumnTerms(up, columns);
  for (uint32_t i = 0; i < 256; ++i) {
    // 384000i is the same index as -9216i, and 64000i as -1536i.
    const int32_t rowPart = (S(0u - 128u * up - 512u * i) >> 11) +
                            (S(768u * up + 384000u * i) >> 13) + (S(128u * up + 64000u * i) >> 11);
    const uint32_t start = TermOf(0u - 128u * up - 1024u * i);
    AddRow(heightMap + i * 256, static_cast<uint8_t>(rowPart), columns,
           FineTermsDetailed + start * 256);
  }
}

// The four-term map; its largest sum is 188.
void BuildHeightMapSmooth(int32_t p, uint8_t* heightMap) {
  const uint32_t up = static_cast<uint32_t>(p);
  uint8_t columns[256];
  ColumnTerms(up, columns);
  for (uint32_t i = 0; i < 256; ++i) {
    const int32_t rowPart = (S(0u - 128u * up - 512u * i) >> 11) + (S(128u * up + 64000u * i) >> 11);
    const uint32_t start = TermOf(0u - 128u * up - 1024u * i);
    AddRow(heightMap + i * 256, static_cast<uint8_t>(rowPart), columns,
           FineTermsSmooth + start * 256);
  }
}

// A cell lower than its diagonal neighbour (row + 1, column + 1, both wrapping) takes the
// slope colour; the comparison is unsigned and strict.
void BuildColourMap(const uint8_t* heightMap, const Pixel* landscapeBaseMap, Pixel* colourMap,
                    Pixel landscapeColour) {
#if TRELVIN_PACKED
  const bool packed = VectorPath();
#endif
  for (uint32_t r = 0; r < 256; ++r) {
    const uint8_t* row = heightMap + r * 256;
    const uint8_t* next = heightMap + ((r + 1) & MapMask) * 256;
    const Pixel* base = landscapeBaseMap + r * 256;
    Pixel* out = colourMap + r * 256;
    uint32_t c = 0;
#if TRELVIN_PACKED
    // Sixteen cells at a time while column c + 1 stays inside the row.
    const simde__m128i slope = simde_mm_set1_epi32(static_cast<int32_t>(landscapeColour));
    for (; packed && c + 17 <= 256; c += 16) {
      const simde__m128i own = simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(row + c));
      const simde__m128i diagonal = simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(next + c + 1));
      // own >= diagonal (unsigned) exactly where max(own, diagonal) == own: the base colour.
      const simde__m128i keep = simde_mm_cmpeq_epi8(simde_mm_max_epu8(own, diagonal), own);
      const simde__m128i keepLow = simde_mm_unpacklo_epi8(keep, keep);
      const simde__m128i keepHigh = simde_mm_unpackhi_epi8(keep, keep);
      const simde__m128i masks[4] = {simde_mm_unpacklo_epi16(keepLow, keepLow),
                                simde_mm_unpackhi_epi16(keepLow, keepLow),
                                simde_mm_unpacklo_epi16(keepHigh, keepHigh),
                                simde_mm_unpackhi_epi16(keepHigh, keepHigh)};
      for (uint32_t q = 0; q < 4; ++q) {
        const simde__m128i baseColours =
            simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(base + c + 4 * q));
        simde_mm_storeu_si128(reinterpret_cast<simde__m128i*>(out + c + 4 * q),
                         simde_mm_or_si128(simde_mm_and_si128(masks[q], baseColours),
                                      simde_mm_andnot_si128(masks[q], slope)));
      }
    }
#endif
    for (; c < 256; ++c) {
      out[c] = row[c] < next[(c + 1) & MapMask] ? landscapeColour : base[c];
    }
  }
  EndPixelOps();
}

// --- Per-frame figures ---

// Base line j - 240 (the roll: one row up per column to the left) minus a wobble that
// alternates with a period of four columns. Evaluated as (i + T) * 160 / width * pi.
void BuildHorizonTable(float landscapeTime, float amplitude, FrameSize size) {
  const int32_t columns = DrawnColumns(size.width);
  const double width = static_cast<double>(size.width);
  for (int32_t j = 0; j < columns; ++j) {
    const int32_t i = j - 160;
    const double angle =
        (static_cast<double>(i) + static_cast<double>(landscapeTime)) * 160.0 / width *
        std::numbers::pi;
    HorizonTable[j] = TruncLow32(static_cast<double>(i - 80) -
                                 Sine(angle) * static_cast<double>(amplitude) * 0.25);
  }
}

int32_t SliceDepth(int32_t t) { return std::min(t / 200, 200); }

// In unsigned 32-bit arithmetic (the + 5 000 wraps with the counter). GapA is 0..149,
// GapB 0..230.
void SliceGapsAt(uint32_t clock, uint32_t* gapA, uint32_t* gapB) {
  *gapA = (clock % 15000u) / 100u;
  *gapB = ((clock + 5000u) % 9000u) / 39u;
}

// Both bounds strict: slices at exactly GapA or GapA + 50 are drawn.
bool SliceInGap(int64_t z, uint32_t gapA, uint32_t gapB) {
  const int64_t a = gapA;
  const int64_t b = gapB;
  return (z > a && z < a + 50) || (z > b && z < b + 25);
}

// --- Slices ---

namespace {

// One slice's fixed values, shared by the plain and the packed column walks.
struct SliceInk {
  uint32_t solid, fade;
  uint32_t shade;
  bool regular;  // shade in 0..255, as CastSlices always passes
};

// Near slices carry almost the full colour, far ones let the frame through; the two
// weights sum to 255/256.
SliceInk InkOf(int32_t shade) {
  return {(255u - static_cast<uint32_t>(shade)) * 0x010101u,
          static_cast<uint32_t>(shade) * 0x010101u, static_cast<uint32_t>(shade),
          shade >= 0 && shade <= 255};
}

// PixelMul(level * 0x010101, p) for a level in 0..255: (p_k * level) >> 8 in the three
// colour bytes, 0 in the top byte.
inline Pixel FadeMul(Pixel p, uint32_t shade) {
  const uint32_t blueRed = (((p & 0x00FF00FFu) * shade) >> 8) & 0x00FF00FFu;
  const uint32_t green = (((p >> 8) & 0xFFu) * shade) & 0xFF00u;
  return blueRed | green;
}

// The 32-bit difference is exact even where an end wrapped round; the last column stops
// short of the right end.
int32_t ChordStep(int32_t from, int32_t to, int32_t width) {
  return Wrap(static_cast<uint32_t>(to) - static_cast<uint32_t>(from)) / width;
}

// y = HorizonTable[col] + (((Level - E) * Scale) >> 11) + 100 in 32-bit arithmetic, with
// the heights of the sample point at map position (u, v): V picks the map row and U the
// map column, the +1 neighbours wrap. The nearest cell's index goes to *cell.
inline int32_t ColumnY(uint32_t u, uint32_t v, int32_t e, int32_t scale, int32_t horizon,
                       uint32_t* cell) {
  const uint32_t cx = (u >> 16) & MapMask;
  const int32_t fx = static_cast<int32_t>((u >> 8) & 255);
  const uint32_t cy = (v >> 16) & MapMask;
  const int32_t fy = static_cast<int32_t>((v >> 8) & 255);
  const uint32_t cx1 = (cx + 1) & MapMask;
  const uint32_t row0 = cy * 256;
  const uint32_t row1 = ((cy + 1) & MapMask) * 256;
  // Higher ground gives a smaller k.
  const int32_t k00 = 255 - 2 * HeightMap[row0 + cx];
  const int32_t k10 = 255 - 2 * HeightMap[row0 + cx1];
  const int32_t k01 = 255 - 2 * HeightMap[row1 + cx];
  const int32_t k11 = 255 - 2 * HeightMap[row1 + cx1];
  const int32_t upper = 256 * k00 + fx * (k10 - k00);
  const int32_t lower = 256 * k01 + fx * (k11 - k01);
  const int32_t level = (256 * upper + fy * (lower - upper)) >> 16;
  *cell = row0 + cx;
  const int32_t lift =
      Wrap((static_cast<uint32_t>(level) - static_cast<uint32_t>(e)) * static_cast<uint32_t>(scale)) >> 11;
  return Wrap(static_cast<uint32_t>(horizon) + static_cast<uint32_t>(lift) + 100u);
}

// The occlusion step of one column: paints the rows from the column's top (included, at
// most the last row) up to y (not included), bottom row first, and raises the top to y.
// Successive slices tile a column without painting a row twice, and since y is clamped
// to 0, row 0 is never painted. PackedRows takes the regular blend two rows at a time
// where a packed form exists; the words are the same either way.
template <bool PackedRows>
inline void PaintColumn(Pixel* frame, int32_t width, int32_t height, int32_t col, int32_t y,
                        Pixel colour, SliceInk ink) {
  const int32_t top = ColumnTop[col];
  if (y >= top) return;  // hidden behind nearer slices
  const int32_t start = std::min(top, height - 1);
  y = std::max(y, 0);
  if (y < start) {
    Pixel* pixel = frame + static_cast<ptrdiff_t>(start) * width + col;
    if (ink.regular) {
      // The nearest cell's colour, not interpolated: PixelMul(Solid, Colour).
      const Pixel solid = FadeMul(colour, 255u - ink.shade);
      // With weights 255 - shade and shade no byte of the sum passes 254
      // ((255 - s) c / 256 + s p / 256 < 255) and both top bytes are 0, so the
      // saturating add is a plain one.
      int32_t row = start;
#if TRELVIN_PACKED
      if constexpr (PackedRows) {
        // Two rows at a time: FadeMul in 16-bit lanes (the shade in the colour lanes, 0 in
        // the top byte's), then the plain add.
        const int16_t level = static_cast<int16_t>(ink.shade);
        const simde__m128i fadeLanes = simde_mm_setr_epi16(level, level, level, 0, level, level, level, 0);
        const simde__m128i solidLanes = simde_mm_set1_epi32(static_cast<int32_t>(solid));
        const simde__m128i zero = simde_mm_setzero_si128();
        for (; row - 1 > y; row -= 2, pixel -= 2 * static_cast<ptrdiff_t>(width)) {
          const simde__m128i pair = simde_mm_unpacklo_epi32(simde_mm_cvtsi32_si128(static_cast<int32_t>(pixel[0])),
                                                  simde_mm_cvtsi32_si128(static_cast<int32_t>(pixel[-width])));
          const simde__m128i faded =
              simde_mm_srli_epi16(MulLow16(simde_mm_unpacklo_epi8(pair, zero), fadeLanes), 8);
          const simde__m128i blended = simde_mm_add_epi32(simde_mm_packus_epi16(faded, zero), solidLanes);
          pixel[0] = static_cast<Pixel>(simde_mm_cvtsi128_si32(blended));
          pixel[-width] = static_cast<Pixel>(simde_mm_cvtsi128_si32(simde_mm_srli_si128(blended, 4)));
        }
      }
#endif
      for (; row > y; --row, pixel -= width) *pixel = solid + FadeMul(*pixel, ink.shade);
    } else {
      const Pixel solid = PixelMul(ink.solid, colour);
      for (int32_t row = start; row > y; --row, pixel -= width) {
        *pixel = PixelAddSat(solid, PixelMul(ink.fade, *pixel));
      }
    }
  }
  ColumnTop[col] = y;
}

// Columns first..columns - 1 of a slice, one at a time.
template <bool PackedRows>
void DrawSliceColumns(int32_t first, int32_t columns, uint32_t u, uint32_t v, int32_t stepX,
                      int32_t stepY, int32_t e, int32_t scale, SliceInk ink,
                      const Pixel* colourMap, Pixel* frame, FrameSize size) {
  const int32_t width = size.width;
  const int32_t height = size.height;
  for (int32_t col = first; col < columns;
       ++col, u += static_cast<uint32_t>(stepX), v += static_cast<uint32_t>(stepY)) {
    // A column painted up to row 0 never changes again in this frame (y clamps to 0).
    if (ColumnTop[col] <= 0) continue;
    uint32_t cell = 0;
    const int32_t y = ColumnY(u, v, e, scale, HorizonTable[col], &cell);
    PaintColumn<PackedRows>(frame, width, height, col, y, colourMap[cell], ink);
  }
}

#if TRELVIN_PACKED

void BuildHeightQuads() {
  for (uint32_t r = 0; r < 256; ++r) {
    const uint8_t* row = HeightMap + r * 256;
    const uint8_t* next = HeightMap + ((r + 1) & MapMask) * 256;
    uint32_t* out = HeightQuads + r * 256;
    uint32_t c = 0;
    for (; c + 17 <= 256; c += 16) {
      const simde__m128i h00 = simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(row + c));
      const simde__m128i h10 = simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(row + c + 1));
      const simde__m128i h01 = simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(next + c));
      const simde__m128i h11 = simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(next + c + 1));
      const simde__m128i upperLow = simde_mm_unpacklo_epi8(h00, h10);
      const simde__m128i upperHigh = simde_mm_unpackhi_epi8(h00, h10);
      const simde__m128i lowerLow = simde_mm_unpacklo_epi8(h01, h11);
      const simde__m128i lowerHigh = simde_mm_unpackhi_epi8(h01, h11);
      auto* quads = reinterpret_cast<simde__m128i*>(out + c);
      simde_mm_storeu_si128(quads + 0, simde_mm_unpacklo_epi16(upperLow, lowerLow));
      simde_mm_storeu_si128(quads + 1, simde_mm_unpackhi_epi16(upperLow, lowerLow));
      simde_mm_storeu_si128(quads + 2, simde_mm_unpacklo_epi16(upperHigh, lowerHigh));
      simde_mm_storeu_si128(quads + 3, simde_mm_unpackhi_epi16(upperHigh, lowerHigh));
    }
    for (; c < 256; ++c) {  // the last cells, whose right neighbours wrap to column 0
      const uint32_t c1 = (c + 1) & MapMask;
      out[c] = static_cast<uint32_t>(row[c]) | static_cast<uint32_t>(row[c1]) << 8 |
               static_cast<uint32_t>(next[c]) << 16 | static_cast<uint32_t>(next[c1]) << 24;
    }
  }
}

// A lane pair (256 - f, f) in 16 bits for MulAddPairs16 from a fraction f in 0..255.
inline simde__m128i FractionPairs(simde__m128i fraction) {
  return simde_mm_or_si128(simde_mm_slli_epi32(fraction, 16),
                      simde_mm_sub_epi32(simde_mm_set1_epi32(256), fraction));
}

// The slice four columns at a time: the terrain rows of four columns come out of packed
// arithmetic, the occlusion and painting stay per column. The level is the same integer:
//   256 Top + fy (Bottom - Top) = (256 - fy) Top + fy Bottom, Top = (256 - fx) k00 + fx k10,
// with Top and Bottom split into their high and low bytes (Top = 256 (Top >> 8) +
// (Top & 255)) so that every product fits the 16-bit multiply-add.
void DrawSlicePacked(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t e, int32_t scale,
                     int32_t shade, const Pixel* colourMap, Pixel* frame, FrameSize size) {
  const int32_t width = size.width;
  const int32_t height = size.height;
  const int32_t columns = DrawnColumns(width);
  if (columns < 1 || height < 1) return;
  const SliceInk ink = InkOf(shade);
  const int32_t stepX = ChordStep(ax, bx, width);
  const int32_t stepY = ChordStep(ay, by, width);

  const uint32_t sx = static_cast<uint32_t>(stepX);
  const uint32_t sy = static_cast<uint32_t>(stepY);
  const uint32_t ux = static_cast<uint32_t>(ax);
  const uint32_t vy = static_cast<uint32_t>(ay);
  simde__m128i u = simde_mm_setr_epi32(Wrap(ux), Wrap(ux + sx), Wrap(ux + 2 * sx), Wrap(ux + 3 * sx));
  simde__m128i v = simde_mm_setr_epi32(Wrap(vy), Wrap(vy + sy), Wrap(vy + 2 * sy), Wrap(vy + 3 * sy));
  const simde__m128i stepU = simde_mm_set1_epi32(Wrap(4 * sx));
  const simde__m128i stepV = simde_mm_set1_epi32(Wrap(4 * sy));
  const simde__m128i zero = simde_mm_setzero_si128();
  const simde__m128i byteMask = simde_mm_set1_epi32(255);
  const simde__m128i rowMask = simde_mm_set1_epi32(0xFF00);
  const simde__m128i k255 = simde_mm_set1_epi16(255);
  const simde__m128i eLanes = simde_mm_set1_epi32(e);
  const simde__m128i scaleLanes = simde_mm_set1_epi32(scale);
  const simde__m128i base = simde_mm_set1_epi32(100);
  // The run's tables, read once: the vector stores below may alias anything, so a name
  // read through the run's state would be read again after each of them.
  const int32_t* const columnTop = ColumnTop;
  const int32_t* const horizonTable = HorizonTable;
  const uint32_t* const heightQuads = HeightQuads;

  int32_t col = 0;
  for (; col + 4 <= columns; col += 4, u = simde_mm_add_epi32(u, stepU), v = simde_mm_add_epi32(v, stepV)) {
    const simde__m128i tops = simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(columnTop + col));
    if (SignBits8(simde_mm_cmpgt_epi32(tops, zero)) == 0) continue;  // all four full

    // Cell index cy * 256 + cx, and the four heights of each column's cell.
    const simde__m128i cells = simde_mm_or_si128(simde_mm_and_si128(simde_mm_srli_epi32(v, 8), rowMask),
                                       simde_mm_and_si128(simde_mm_srli_epi32(u, 16), byteMask));
    alignas(16) uint32_t cell[4];
    simde_mm_store_si128(reinterpret_cast<simde__m128i*>(cell), cells);
    const simde__m128i quads =
        simde_mm_setr_epi32(Wrap(heightQuads[cell[0]]), Wrap(heightQuads[cell[1]]),
                       Wrap(heightQuads[cell[2]]), Wrap(heightQuads[cell[3]]));
    const simde__m128i fx = simde_mm_and_si128(simde_mm_srli_epi32(u, 8), byteMask);
    const simde__m128i fy = simde_mm_and_si128(simde_mm_srli_epi32(v, 8), byteMask);
    const simde__m128i wx = FractionPairs(fx);
    const simde__m128i wy = FractionPairs(fy);

    // k = 255 - 2h in 16-bit lanes: (k00 k10 k01 k11) per column.
    const simde__m128i heightsLow = simde_mm_unpacklo_epi8(quads, zero);
    const simde__m128i heightsHigh = simde_mm_unpackhi_epi8(quads, zero);
    const simde__m128i kLow = simde_mm_sub_epi16(k255, simde_mm_add_epi16(heightsLow, heightsLow));
    const simde__m128i kHigh = simde_mm_sub_epi16(k255, simde_mm_add_epi16(heightsHigh, heightsHigh));
    // (Top, Bottom) of columns 0, 1 and of columns 2, 3.
    const simde__m128i edgesLow = MulAddPairs16(kLow, simde_mm_unpacklo_epi32(wx, wx));
    const simde__m128i edgesHigh = MulAddPairs16(kHigh, simde_mm_unpackhi_epi32(wx, wx));
    const simde__m128i edgeHighBytes =
        simde_mm_packs_epi32(simde_mm_srai_epi32(edgesLow, 8), simde_mm_srai_epi32(edgesHigh, 8));
    const simde__m128i edgeLowBytes =
        simde_mm_packs_epi32(simde_mm_and_si128(edgesLow, byteMask), simde_mm_and_si128(edgesHigh, byteMask));
    const simde__m128i blend = simde_mm_add_epi32(simde_mm_slli_epi32(MulAddPairs16(edgeHighBytes, wy), 8),
                                        MulAddPairs16(edgeLowBytes, wy));
    const simde__m128i level = simde_mm_srai_epi32(blend, 16);

    const simde__m128i lift = simde_mm_srai_epi32(MulLow32(simde_mm_sub_epi32(level, eLanes), scaleLanes), 11);
    const simde__m128i horizon = simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(horizonTable + col));
    const simde__m128i y = simde_mm_add_epi32(simde_mm_add_epi32(horizon, lift), base);
    int32_t above = SignBits32(simde_mm_cmplt_epi32(y, tops));
    if (above == 0) continue;  // all four hidden
    alignas(16) int32_t rows[4];
    simde_mm_store_si128(reinterpret_cast<simde__m128i*>(rows), y);
    for (int32_t lane = 0; lane < 4; ++lane) {
      if (above & (1 << lane)) {
        PaintColumn<true>(frame, width, height, col + lane, rows[lane], colourMap[cell[lane]], ink);
      }
    }
  }
  // The last columns when the count is not a multiple of four.
  const uint32_t done = static_cast<uint32_t>(col);
  DrawSliceColumns<true>(col, columns, ux + done * sx, vy + done * sy, stepX, stepY, e, scale,
                         ink, colourMap, frame, size);
  EndPixelOps();
}

#endif

}  // namespace

void CastSlices(int32_t e, int32_t x, int32_t y, float heading, int32_t depth, uint32_t gapClock,
                const Pixel* colourMap, Pixel* frame, FrameSize size) {
  const int32_t columns = DrawnColumns(size.width);
  for (int32_t col = 0; col < columns; ++col) ColumnTop[col] = size.height;
  uint32_t gapA = 0;
  uint32_t gapB = 0;
  SliceGapsAt(gapClock, &gapA, &gapB);
#if TRELVIN_PACKED
  const bool packed = VectorPath();
  if (packed) BuildHeightQuads();
#endif

  // The two edges of a 90-degree view. K is pi/4 held as a float (0.785398185), and the
  // angles are formed from the two floats in double. They are the same for every slice.
  const float quarterTurn = static_cast<float>(std::numbers::pi / 4.0);
  const double leftAngle = static_cast<double>(heading) - static_cast<double>(quarterTurn);
  const double rightAngle = static_cast<double>(heading) + static_cast<double>(quarterTurn);
  const double cosLeft = Cosine(leftAngle);
  const double sinLeft = Sine(leftAngle);
  const double cosRight = Cosine(rightAngle);
  const double sinRight = Sine(rightAngle);

  // Step 1 up to z = 255, then (z >> 8) + 1. A skipped slice still advances z.
  for (int64_t z = 0; z < depth; z += (z >> 8) + 1) {
    if (SliceInGap(z, gapA, gapB)) continue;
    const double zs = static_cast<double>(z * 65536);
    const int32_t ax = TruncLow32(static_cast<double>(x) + zs * cosLeft);
    const int32_t ay = TruncLow32(static_cast<double>(y) + zs * sinLeft);
    const int32_t bx = TruncLow32(static_cast<double>(x) + zs * cosRight);
    const int32_t by = TruncLow32(static_cast<double>(y) + zs * sinRight);
    const int32_t scale = static_cast<int32_t>(65536 / (z + 1));
    const double ratio = static_cast<double>(z) / static_cast<double>(depth);
    const int32_t shade = TruncLow32(ratio * ratio * 256.0);  // 0..255, as z < depth
#if TRELVIN_PACKED
    if (packed) {
      // The same slice as DrawSlice draws, four columns at a time.
      DrawSlicePacked(ax, ay, bx, by, e, scale, shade, colourMap, frame, size);
      continue;
    }
#endif
    DrawSlice(ax, ay, bx, by, e, scale, shade, colourMap, frame, size);
  }
}

// One chord of the view at one depth, sampled once per column (see PaintColumn for the
// occlusion). Reads HeightMap, HorizonTable and ColumnTop.
void DrawSlice(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t e, int32_t scale,
               int32_t shade, const Pixel* colourMap, Pixel* frame, FrameSize size) {
  const int32_t width = size.width;
  const int32_t columns = DrawnColumns(width);
  if (columns < 1 || size.height < 1) return;
  const uint32_t u = static_cast<uint32_t>(ax);
  const uint32_t v = static_cast<uint32_t>(ay);
  const int32_t stepX = ChordStep(ax, bx, width);
  const int32_t stepY = ChordStep(ay, by, width);
  if (VectorPath()) {
    DrawSliceColumns<true>(0, columns, u, v, stepX, stepY, e, scale, InkOf(shade), colourMap,
                           frame, size);
  } else {
    DrawSliceColumns<false>(0, columns, u, v, stepX, stepY, e, scale, InkOf(shade), colourMap,
                            frame, size);
  }
  EndPixelOps();
}

// --- The frame ---

void RenderLandscape(const LandscapeCues& cues, Pixel landscapeColour,
                     const Pixel* landscapeBaseMap, Pixel* frame, FrameSize size) {
  if (!SineTable) InitLandscape();
  const float landscapeTime = cues.landscapeTime;
  const int32_t t = cues.t;
  const double time = static_cast<double>(landscapeTime);

  // Time step since the previous frame (the whole of T in the first), eight times as
  // large while the show rushes.
  float deltaT = static_cast<float>(time - static_cast<double>(PreviousTime));
  PreviousTime = landscapeTime;
  if (cues.rush) deltaT = static_cast<float>(static_cast<double>(deltaT) * 8.0);

  // Speed builds up over the first 20 s.
  const double g = std::min(static_cast<double>(t) * 0.00005, 1.0);
  const float g4 = static_cast<float>(g * g * g * g);
  const float speed = static_cast<float>(static_cast<double>(g4) * 14000.0);

  // Heading, within +-3 radians; CastSlices gets it as a float, the camera uses it whole.
  const double heading = Sine(time * (1.0 / 545.5)) * Cosine(time * (1.0 / 245.5)) *
                         Sine(time * (1.0 / 675.3)) * static_cast<double>(g4) * -3.0;

  // The camera travels against its viewing direction.
  CameraX = TruncLow32(static_cast<double>(CameraX) -
                       Cosine(heading) * static_cast<double>(speed) * static_cast<double>(deltaT));
  CameraY = TruncLow32(static_cast<double>(CameraY) -
                       Sine(heading) * static_cast<double>(speed) * static_cast<double>(deltaT));

  // Camera height term, -230..-130.
  const int32_t e = TruncLow32(Sine(time * (1.0 / 44.5)) * 50.0 - 180.0);

  // Terrain parameter and the map.
  const int32_t p = TruncLow32(time + Sine(time * (1.0 / 80.0)) * Cosine(time * (1.0 / 214.5)) *
                                          ((static_cast<double>(g4) + 1.0) * 0.5) * 150.0);
  if (cues.smoothTerrain != 0) {
    BuildHeightMapSmooth(p, HeightMap);
  } else {
    BuildHeightMapDetailed(p, HeightMap);
  }

  BuildColourMap(HeightMap, landscapeBaseMap, ColourMap, landscapeColour);

  // The beat and the rolled horizon.
  BuildHorizonTable(landscapeTime, cues.beatAmplitude, size);

  // The view reaches one slice further every 200 ms.
  CastSlices(e, CameraX, CameraY, static_cast<float>(heading), SliceDepth(t), cues.gapClock,
             ColourMap, frame, size);
}
