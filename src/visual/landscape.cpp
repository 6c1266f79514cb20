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

#include "platform/platform.h"
#include "shell/shell.h"

int32_t* SineTable = nullptr;
uint8_t* HeightMap = nullptr;
Pixel* ColourMap = nullptr;
int32_t HorizonTable[HorizonColumns];
int32_t* ColumnTop = nullptr;
int32_t CameraX = 0;
int32_t CameraY = 0;
float PreviousTime = 0.0f;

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
int32_t DrawnColumns() { return std::clamp(FrameWidth, 0, HorizonColumns); }

// Wrap-around 32-bit arithmetic, as the described signed 32-bit values behave.
inline int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

// Every index of the generators is a multiple of 128 (the products with p, i and j all
// are), so each term takes one of 512 table entries. The fine column terms of a row,
// e = 2560j - 128p - 1024i, walk those entries 20 at a time from a start that depends on
// the row alone; FineTerms holds them for all 512 starts, 256 columns each, so a row is
// three byte vectors added. The heights never pass 255, and the byte sum is the stored
// byte modulo 256 in any case.
constexpr uint32_t TermCount = 512;
uint8_t* FineTermsDetailed = nullptr;  // (S[e] >> 12) + (S[6e] >> 13)
uint8_t* FineTermsSmooth = nullptr;    // S[e] >> 12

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
  }
  // SineTable[k] = trunc(sin(k * 9.58737992553711e-5) * 65535 + 65536): 1..131 071, with
  // [32 768] = 65 535 because the step overshoots pi slightly.
  for (int32_t k = 0; k < 65536; ++k) {
    SineTable[k] = static_cast<int32_t>(
        TruncToInt(Sine(static_cast<double>(k) * SineTableStep) * 65535.0 + 65536.0));
  }
  BuildFineTerms();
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
  for (uint32_t r = 0; r < 256; ++r) {
    const uint8_t* row = heightMap + r * 256;
    const uint8_t* next = heightMap + ((r + 1) & MapMask) * 256;
    for (uint32_t c = 0; c < 256; ++c) {
      const uint32_t cell = r * 256 + c;
      colourMap[cell] = row[c] < next[(c + 1) & MapMask] ? landscapeColour : landscapeBaseMap[cell];
    }
  }
  EndPixelOps();
}

// --- Per-frame figures ---

// The beat level H falls from 2.4 by 0.00125 per ms over each 1 840 ms period of its
// window (all bounds strict); Amp = H^7 + 1, so exactly 1 outside the windows.
float BeatAmplitude(int32_t t) {
  double h = 0.0;
  if (t > 31080 && t < 58680) {
    h = 2.4 - static_cast<double>((t + 200) % 1840) * 0.00125;
  } else if ((t > 73000 && t < 98000) || (t > 125000 && t < 150000)) {
    h = 2.4 - static_cast<double>((t - 920) % 1840) * 0.00125;
  }
  return static_cast<float>(h * h * h * h * h * h * h + 1.0);
}

// Base line j - 240 (the roll: one row up per column to the left) minus a wobble that
// alternates with a period of four columns. Evaluated as (i + T) * 160 / FrameWidth * pi.
void BuildHorizonTable(float landscapeTime, float amplitude) {
  const int32_t columns = DrawnColumns();
  const double width = static_cast<double>(FrameWidth);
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

// Two separate readings of the tick count, in unsigned 32-bit arithmetic (the + 5 000
// wraps with the counter). GapA is 0..149, GapB 0..230.
void ReadSliceGaps(uint32_t* gapA, uint32_t* gapB) {
  *gapA = (ThePlatform->GetTickCount() % 15000u) / 100u;
  *gapB = ((ThePlatform->GetTickCount() + 5000u) % 9000u) / 39u;
}

// Both bounds strict: slices at exactly GapA or GapA + 50 are drawn.
bool SliceInGap(int64_t z, uint32_t gapA, uint32_t gapB) {
  const int64_t a = gapA;
  const int64_t b = gapB;
  return (z > a && z < a + 50) || (z > b && z < b + 25);
}

// --- Slices ---

void CastSlices(int32_t e, int32_t x, int32_t y, float heading, int32_t depth,
                const Pixel* colourMap, Pixel* frame) {
  const int32_t columns = DrawnColumns();
  for (int32_t col = 0; col < columns; ++col) ColumnTop[col] = FrameHeight;
  uint32_t gapA = 0;
  uint32_t gapB = 0;
  ReadSliceGaps(&gapA, &gapB);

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
    DrawSlice(ax, ay, bx, by, e, scale, shade, colourMap, frame);
  }
}

// One chord of the view at one depth, sampled once per column. Each column paints the
// rows from its current top (included, at most the last row) up to y (not included), bottom
// row first, then raises its top to y: successive slices tile the column without
// overlap, and row 0 is never painted.
void DrawSlice(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t e, int32_t scale,
               int32_t shade, const Pixel* colourMap, Pixel* frame) {
  const int32_t width = FrameWidth;
  const int32_t height = FrameHeight;
  const int32_t columns = DrawnColumns();
  if (columns < 1 || height < 1) return;

  // Near slices carry almost the full colour, far ones let the frame through; the two
  // weights sum to 255/256.
  const uint32_t solid = (255u - static_cast<uint32_t>(shade)) * 0x010101u;
  const uint32_t fade = static_cast<uint32_t>(shade) * 0x010101u;
  // The 32-bit difference is exact even where an end wrapped round; the last column
  // stops short of the right end.
  const int32_t stepX = Wrap(static_cast<uint32_t>(bx) - static_cast<uint32_t>(ax)) / width;
  const int32_t stepY = Wrap(static_cast<uint32_t>(by) - static_cast<uint32_t>(ay)) / width;

  uint32_t u = static_cast<uint32_t>(ax);
  uint32_t v = static_cast<uint32_t>(ay);
  for (int32_t col = 0; col < columns;
       ++col, u += static_cast<uint32_t>(stepX), v += static_cast<uint32_t>(stepY)) {
    const int32_t top = ColumnTop[col];
    // A column painted up to row 0 never changes again in this frame (y clamps to 0).
    if (top <= 0) continue;

    // V picks the map row and U the map column; the +1 neighbours wrap.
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
    const Pixel colour = colourMap[row0 + cx];  // nearest cell, not interpolated

    // y = HorizonTable[col] + (((Level - E) * Scale) >> 11) + 100 in 32-bit arithmetic.
    const int32_t lift =
        Wrap((static_cast<uint32_t>(level) - static_cast<uint32_t>(e)) * static_cast<uint32_t>(scale)) >> 11;
    int32_t y = Wrap(static_cast<uint32_t>(HorizonTable[col]) + static_cast<uint32_t>(lift) + 100u);
    if (y >= top) continue;

    const int32_t start = std::min(top, height - 1);
    y = std::max(y, 0);
    if (y < start) {
      const Pixel ink = PixelMul(solid, colour);
      Pixel* pixel = frame + static_cast<ptrdiff_t>(start) * width + col;
      for (int32_t row = start; row > y; --row, pixel -= width) {
        *pixel = PixelAddSat(ink, PixelMul(fade, *pixel));
      }
    }
    ColumnTop[col] = y;
  }
  EndPixelOps();
}

// --- The frame ---

void RenderLandscape(float landscapeTime, int32_t t, int32_t smoothTerrain, Pixel landscapeColour,
                     const Pixel* landscapeBaseMap, Pixel* frame) {
  if (!SineTable) InitLandscape();
  const double time = static_cast<double>(landscapeTime);

  // 1-2. Time step since the previous frame (the whole of T in the first), eight times
  // as large in the last 999 ms of every 5 s period before 98 000 ms.
  float deltaT = static_cast<float>(time - static_cast<double>(PreviousTime));
  PreviousTime = landscapeTime;
  if (t % 5000 > 4000 && t < 98000) deltaT = static_cast<float>(static_cast<double>(deltaT) * 8.0);

  // 3. Speed builds up over the first 20 s.
  const double g = std::min(static_cast<double>(t) * 0.00005, 1.0);
  const float g4 = static_cast<float>(g * g * g * g);
  const float speed = static_cast<float>(static_cast<double>(g4) * 14000.0);

  // 4. Heading, within +-3 radians; CastSlices gets it as a float, the camera uses it whole.
  const double heading = Sine(time * (1.0 / 545.5)) * Cosine(time * (1.0 / 245.5)) *
                         Sine(time * (1.0 / 675.3)) * static_cast<double>(g4) * -3.0;

  // 5. The camera travels against its viewing direction.
  CameraX = TruncLow32(static_cast<double>(CameraX) -
                       Cosine(heading) * static_cast<double>(speed) * static_cast<double>(deltaT));
  CameraY = TruncLow32(static_cast<double>(CameraY) -
                       Sine(heading) * static_cast<double>(speed) * static_cast<double>(deltaT));

  // 6. Camera height term, -230..-130.
  const int32_t e = TruncLow32(Sine(time * (1.0 / 44.5)) * 50.0 - 180.0);

  // 7. Terrain parameter and the map.
  const int32_t p = TruncLow32(time + Sine(time * (1.0 / 80.0)) * Cosine(time * (1.0 / 214.5)) *
                                          ((static_cast<double>(g4) + 1.0) * 0.5) * 150.0);
  if (smoothTerrain != 0) {
    BuildHeightMapSmooth(p, HeightMap);
  } else {
    BuildHeightMapDetailed(p, HeightMap);
  }

  // 8.
  BuildColourMap(HeightMap, landscapeBaseMap, ColourMap, landscapeColour);

  // 9-10. The beat and the rolled horizon.
  BuildHorizonTable(landscapeTime, BeatAmplitude(t));

  // 11-12.
  CastSlices(e, CameraX, CameraY, static_cast<float>(heading), SliceDepth(t), ColourMap, frame);
}
