// Voxel landscape: the sine table, both height generators, the colour map, the beat and
// horizon, slice depth and the two gaps with their strict bounds, occlusion and painting
// of slices, the camera's wrap, and whole frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "show/cues.h"
#include "support/test_data.h"
#include "visual/landscape.h"
#include "visual/vector_paths.h"
#include "support/support.h"

namespace {

constexpr int32_t W = 320;
constexpr int32_t H = 240;

class LandscapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLandscape();  // the camera at its origin, the previous time 0
    baseMap_.assign(LandscapeMapCells, 0x00FFFFFFu);
  }
  void TearDown() override { FreeLandscape(); }

  std::vector<Pixel> baseMap_;
  FrameSize size_ = {W, H};
};

// What the show hands the landscape at DemoTime t, offline (the gap clock reads t).
LandscapeCues ShowCues(int32_t t) { return LandscapeCuesAt(t, 0); }
float ShowLandscapeTime(int32_t t) { return ShowCues(t).landscapeTime; }
// The show's cues at t with another LandscapeTime and terrain.
LandscapeCues CuesWith(float landscapeTime, int32_t t, int32_t smoothTerrain) {
  LandscapeCues cues = ShowCues(t);
  cues.landscapeTime = landscapeTime;
  cues.smoothTerrain = smoothTerrain;
  return cues;
}

TEST_F(LandscapeTest, SineTableEntries) {
  EXPECT_EQ(SineTable[0], 65536);
  EXPECT_EQ(SineTable[1], 65542);
  EXPECT_EQ(SineTable[16384], 131071);
  EXPECT_EQ(SineTable[32768], 65535);  // the step overshoots pi: not 65 536
  EXPECT_EQ(SineTable[49152], 1);
  EXPECT_EQ(*std::min_element(SineTable, SineTable + 65536), 1);
  EXPECT_EQ(*std::max_element(SineTable, SineTable + 65536), 131071);
}

// The generators written with 64-bit indices reduced modulo 65 536.
int32_t S64(int64_t n) { return SineTable[((n % 65536) + 65536) % 65536]; }
int32_t DetailedCell(int64_t p, int64_t i, int64_t j) {
  const int64_t e = 2560 * j - 128 * p - 1024 * i;
  return S64(-128 * p - 512 * i) / 2048 + (S64(768 * p + 384000 * i) >> 13) +
         S64(128 * p + 64000 * i) / 2048 + (S64(128 * p + 1536 * j) >> 12) + (S64(6 * e) >> 13) +
         (S64(e) >> 12);
}
int32_t SmoothCell(int64_t p, int64_t i, int64_t j) {
  return S64(-128 * p - 512 * i) / 2048 + S64(128 * p + 64000 * i) / 2048 +
         (S64(2560 * j - 128 * p - 1024 * i) >> 12) + (S64(128 * p + 1536 * j) >> 12);
}

TEST_F(LandscapeTest, HeightGeneratorsFollowTheirSums) {
  std::vector<uint8_t> detailed(LandscapeMapCells), smooth(LandscapeMapCells);
  for (int32_t p : {0, 1, 17, 1800, -1, -98765, 1 << 30, INT32_MIN, INT32_MAX}) {
    BuildHeightMapDetailed(p, detailed.data());
    BuildHeightMapSmooth(p, smooth.data());
    for (int32_t i = 0; i < 256; ++i) {
      for (int32_t j = 0; j < 256; ++j) {
        ASSERT_EQ(detailed[i * 256 + j], DetailedCell(p, i, j)) << p << " " << i << "," << j;
        ASSERT_EQ(smooth[i * 256 + j], SmoothCell(p, i, j)) << p << " " << i << "," << j;
      }
    }
  }
}

TEST_F(LandscapeTest, HeightsNeverExceedTheirBounds) {
  // Every index term is a multiple of 128p (768p = 6 x 128p), so p modulo 512 gives every map.
  std::vector<uint8_t> map(LandscapeMapCells);
  uint8_t highestDetailed = 0, highestSmooth = 0;
  for (int32_t p = 0; p < 512; ++p) {
    BuildHeightMapDetailed(p, map.data());
    highestDetailed = std::max(highestDetailed, *std::max_element(map.begin(), map.end()));
    BuildHeightMapSmooth(p, map.data());
    highestSmooth = std::max(highestSmooth, *std::max_element(map.begin(), map.end()));
  }
  EXPECT_LE(highestDetailed, 218);
  EXPECT_LE(highestSmooth, 188);
}

TEST_F(LandscapeTest, ColourMapTakesSlopeColourOnStrictRiseWithWrap) {
  std::vector<uint8_t> heights(LandscapeMapCells, 10);
  heights[0] = 5;              // (0,0)
  heights[255 * 256 + 255] = 4;  // its diagonal neighbour is (0,0), across both edges
  heights[1 * 256 + 1] = 200;  // (1,1) 200: (0,0) rises to it
  heights[2 * 256 + 2] = 200;  // (1,1) -> (2,2): equal, no rise
  std::vector<Pixel> base(LandscapeMapCells);
  for (int32_t i = 0; i < LandscapeMapCells; ++i) base[i] = 0x00010000u + i;
  std::vector<Pixel> colours(LandscapeMapCells);
  const Pixel slope = 0x00FF0000u;
  BuildColourMap(heights.data(), base.data(), colours.data(), slope);
  EXPECT_EQ(colours[0], slope);
  EXPECT_EQ(colours[255 * 256 + 255], slope);
  EXPECT_EQ(colours[1 * 256 + 1], base[1 * 256 + 1]);
  EXPECT_EQ(colours[254 * 256 + 254], base[254 * 256 + 254]);  // 10 -> 4: falls
  EXPECT_EQ(colours[5 * 256 + 7], base[5 * 256 + 7]);          // flat
  EXPECT_EQ(colours[0 * 256 + 255], base[255]);  // (0,255) -> (1,0): 10 -> 10
}

TEST_F(LandscapeTest, BeatAmplitudeWindows) {
  auto amp = [](double h) { return static_cast<float>(h * h * h * h * h * h * h + 1.0); };
  struct Case {
    int32_t t;
    float expected;
  };
  const Case cases[] = {
      {0, 1.0f},        {31080, 1.0f},  {58680, 1.0f},  {73000, 1.0f},  {98000, 1.0f},
      {125000, 1.0f},   {150000, 1.0f}, {60000, 1.0f},  {170000, 1.0f}, {-5, 1.0f},
      {31081, amp(2.4 - 1 * 0.00125)},        // (31 281 mod 1840) = 1
      {32200, 2.0f},                          // 1120 ms into the period: H = 1
      {58679, amp(2.4 - 1839 * 0.00125)},     // last millisecond of the first window
      {73001, amp(2.4 - 321 * 0.00125)},      // (72 081 mod 1840) = 321
      {74520, amp(2.4)},                      // (73 600 mod 1840) = 0
      {149999, amp(2.4 - 39 * 0.00125)},      // (149 079 mod 1840) = 39
  };
  for (const Case& c : cases) EXPECT_EQ(BeatAmplitude(c.t), c.expected) << c.t;
  EXPECT_NEAR(BeatAmplitude(74520), 459.6, 0.1);
}

TEST_F(LandscapeTest, HorizonRollsAndWobbles) {
  BuildHorizonTable(0.0f, 1.0f, size_);
  EXPECT_EQ(HorizonTable[160], -80);  // sin 0
  EXPECT_EQ(HorizonTable[161], -79);  // -79 - 0.25
  EXPECT_EQ(HorizonTable[159], -80);  // -81 + 0.25
  EXPECT_EQ(HorizonTable[0], -240);
  EXPECT_EQ(HorizonTable[319], 79);
  BuildHorizonTable(1.0f, 460.0f, size_);  // sin((i + 1) pi / 2)
  EXPECT_EQ(HorizonTable[160], -80 - 115);
  EXPECT_EQ(HorizonTable[162], -78 + 115);
  EXPECT_EQ(HorizonTable[161], -79);  // sin(pi) is a hair above 0
}

TEST_F(LandscapeTest, DepthGrowsBySlicesOf200Ms) {
  const int32_t cases[][2] = {{0, 0},       {199, 0},      {200, 1},     {399, 1},  {39999, 199},
                              {40000, 200}, {179999, 200}, {-200, -1}};
  for (const auto& c : cases) EXPECT_EQ(SliceDepth(c[0]), c[1]) << c[0];
}

TEST_F(LandscapeTest, GapsComeFromTheGapClock) {
  struct Case {
    uint32_t clock, gapA, gapB;
  };
  const Case cases[] = {
      {0, 0, 128},       {14999, 149, 51},  {10000, 100, 153}, {14000, 140, 25},
      {123456, 34, 62},  {0xFFFFFFFFu - 999u, 12, 102},  // + 5000 wraps
  };
  for (const Case& c : cases) {
    uint32_t a = 0, b = 0;
    SliceGapsAt(c.clock, &a, &b);
    EXPECT_EQ(a, c.gapA) << c.clock;
    EXPECT_EQ(b, c.gapB) << c.clock;
  }
  EXPECT_FALSE(SliceInGap(100, 100, 200));
  EXPECT_TRUE(SliceInGap(101, 100, 200));
  EXPECT_TRUE(SliceInGap(149, 100, 200));
  EXPECT_FALSE(SliceInGap(150, 100, 200));
  EXPECT_FALSE(SliceInGap(0, 0, 0));
  EXPECT_TRUE(SliceInGap(24, 149, 0));
  EXPECT_FALSE(SliceInGap(25, 149, 0));
}

// A flat map (height 0, so Level 255) seen from E = -1000 through a horizon of -300 puts
// slice z at y = -300 + ((1255 * (65536 / (z + 1))) >> 11) + 100: every slice from about
// z = 80 on its own row. CastSlices with Depth z + 1 leaves ColumnTop at the last drawn y.
TEST_F(LandscapeTest, CastSlicesSkipsStrictlyInsideTheGaps) {
  std::fill(HeightMap, HeightMap + LandscapeMapCells, uint8_t{0});
  std::fill(ColourMap, ColourMap + LandscapeMapCells, 0x00FFFFFFu);
  std::fill(HorizonTable, HorizonTable + HorizonColumns, -300);
  auto sliceY = [](int32_t z) { return -300 + ((1255 * (65536 / (z + 1))) >> 11) + 100; };
  std::vector<Pixel> frame(W * H, 0);
  const struct {
    int32_t z;
    bool drawn;
  } cases[] = {{99, true},   {100, true},  {101, false}, {125, false}, {149, false},
               {150, true},  {153, true},  {154, false}, {177, false}, {178, true}};
  for (const auto& c : cases) {
    ASSERT_NE(sliceY(c.z), sliceY(c.z - 1));
    CastSlices(-1000, 0, 0, 0.0f, c.z + 1, 10000, ColourMap, frame.data(), size_);  // GapA 100, GapB 153
    EXPECT_EQ(ColumnTop[7] == sliceY(c.z), c.drawn) << "z " << c.z;
    EXPECT_EQ(ColumnTop[7], ColumnTop[300]);
  }
}

TEST_F(LandscapeTest, DrawSliceTilesColumnsAndNeverPaintsRowZero) {
  // Level 255 everywhere and E = 255 lift nothing: y = HorizonTable[col] + 100.
  std::fill(HeightMap, HeightMap + LandscapeMapCells, uint8_t{0});
  std::fill(ColourMap, ColourMap + LandscapeMapCells, 0x00FFFFFFu);
  std::fill(ColumnTop, ColumnTop + HorizonColumns, H);
  std::vector<Pixel> frame(W * H, 0);
  auto slice = [&](int32_t y, int32_t shade) {
    std::fill(HorizonTable, HorizonTable + HorizonColumns, y - 100);
    DrawSlice(0, 0, 0, 0, 255, 4096, shade, ColourMap, frame.data(), size_);
  };
  auto ink = [](int32_t shade) { return static_cast<Pixel>((255 - shade) * 255 / 256 * 0x010101); };
  slice(239, 10);   // not above the span's start: nothing painted, top 239
  EXPECT_EQ(ColumnTop[0], 239);
  slice(200, 0);    // rows 201..239
  EXPECT_EQ(ColumnTop[0], 200);
  slice(150, 100);  // rows 151..200
  slice(170, 50);   // not above the top: untouched
  EXPECT_EQ(ColumnTop[0], 150);
  slice(-20, 200);  // rows 1..150, top clamps to 0
  EXPECT_EQ(ColumnTop[0], 0);
  slice(-40, 30);   // nothing more in a full column
  for (int32_t col : {0, 159, 319}) {
    EXPECT_EQ(frame[col], 0u) << "row 0 is never painted";
    for (int32_t row = 1; row <= 150; ++row) ASSERT_EQ(frame[row * W + col], ink(200)) << row;
    for (int32_t row = 151; row <= 200; ++row) ASSERT_EQ(frame[row * W + col], ink(100)) << row;
    for (int32_t row = 201; row <= 239; ++row) ASSERT_EQ(frame[row * W + col], ink(0)) << row;
  }
}

TEST_F(LandscapeTest, DrawSliceBlendsWithTheFrame) {
  std::fill(HeightMap, HeightMap + LandscapeMapCells, uint8_t{0});
  std::fill(ColourMap, ColourMap + LandscapeMapCells, 0x00FF0000u);
  std::fill(ColumnTop, ColumnTop + HorizonColumns, H);
  std::fill(HorizonTable, HorizonTable + HorizonColumns, 0);  // y = 100
  std::vector<Pixel> frame(W * H, 0x00204080u);
  DrawSlice(0, 0, 0, 0, 255, 4096, 64, ColourMap, frame.data(), size_);
  // Solid 0x00BFBFBF x red -> 0x00BE0000; Fade 0x00404040 x old -> 0x00081020.
  EXPECT_EQ(frame[150 * W + 3], 0x00C61020u);
  EXPECT_EQ(frame[100 * W + 3], 0x00204080u);
}

TEST_F(LandscapeTest, DrawSliceSamplesTheChordPerColumn) {
  // Heights vary along map columns only; a slice along map row 0 from column 0 to column
  // 320 steps one cell per screen column, and y follows the map's height cell by cell.
  for (int32_t i = 0; i < LandscapeMapCells; ++i) HeightMap[i] = static_cast<uint8_t>(i % 256 / 4);
  std::fill(ColourMap, ColourMap + LandscapeMapCells, 0x00FFFFFFu);
  std::fill(ColumnTop, ColumnTop + HorizonColumns, H);
  std::fill(HorizonTable, HorizonTable + HorizonColumns, 0);
  std::vector<Pixel> frame(W * H, 0);
  // Scale 2048 makes y = Level - E + 100 with Level = 255 - 2h at whole cells.
  DrawSlice(0, 0, 320 << 16, 0, 200, 2048, 0, ColourMap, frame.data(), size_);
  for (int32_t col = 0; col < W; ++col) {
    const int32_t h = col % 256 / 4;
    EXPECT_EQ(ColumnTop[col], std::max(0, 255 - 2 * h - 200 + 100)) << col;
  }
}

// CastSlices draws four columns at a time from packed heights; slice by slice it must
// give what DrawSlice gives, for any camera, heading, depth and frame width.
TEST_F(LandscapeTest, CastSlicesMatchesDrawSliceBySlice) {
  struct Case {
    int32_t width, height, e, x, y;
    float heading;
    int32_t depth;
    uint32_t tick;
    int32_t p;
  };
  const Case cases[] = {
      {320, 240, -180, 0, 0, 0.0f, 200, 0, 0},
      {320, 240, -230, -57362983, 23293919, 1.3f, 200, 110000, 1800},
      {320, 240, -130, INT32_MAX - 5000000, INT32_MIN + 100, -2.9f, 200, 4000, 77},
      {318, 200, -150, 123456789, -98765432, 2.5f, 150, 160000, 9999},  // a partial group
      {320, 240, -200, 1 << 24, -(1 << 24), 0.7f, 700, 31081, -5},       // steps past z = 255
      {5, 240, -180, 0, 0, 0.4f, 60, 0, 3},
  };
  for (const Case& c : cases) {
    size_ = {c.width, c.height};
    BuildHeightMapDetailed(c.p, HeightMap);
    for (int32_t i = 0; i < LandscapeMapCells; ++i) baseMap_[i] = 0x00010203u * (i % 97);
    BuildColourMap(HeightMap, baseMap_.data(), ColourMap, 0x00FF0000u);
    BuildHorizonTable(static_cast<float>(c.tick) * 0.1f, 300.0f, size_);

    std::vector<Pixel> packed = TestWords(static_cast<size_t>(c.width) * c.height, 99);
    const std::vector<Pixel> before = packed;
    std::vector<Pixel> plain = packed;
    CastSlices(c.e, c.x, c.y, c.heading, c.depth, c.tick, ColourMap, packed.data(), size_);
    const std::vector<int32_t> packedTops(ColumnTop, ColumnTop + std::min(c.width, W));

    for (int32_t col = 0; col < std::min(c.width, W); ++col) ColumnTop[col] = c.height;
    uint32_t gapA = 0, gapB = 0;
    SliceGapsAt(c.tick, &gapA, &gapB);
    const float k = static_cast<float>(3.14159265358979323846 / 4);
    for (int64_t z = 0; z < c.depth; z += (z >> 8) + 1) {
      if (SliceInGap(z, gapA, gapB)) continue;
      const double zs = static_cast<double>(z) * 65536;
      auto trunc32 = [](double v) { return static_cast<int32_t>(static_cast<uint32_t>(TruncToInt(v))); };
      const double left = static_cast<double>(c.heading) - k, right = static_cast<double>(c.heading) + k;
      const double ratio = static_cast<double>(z) / c.depth;
      DrawSlice(trunc32(c.x + zs * Cosine(left)), trunc32(c.y + zs * Sine(left)),
                trunc32(c.x + zs * Cosine(right)), trunc32(c.y + zs * Sine(right)), c.e,
                static_cast<int32_t>(65536 / (z + 1)), trunc32(ratio * ratio * 256), ColourMap,
                plain.data(), size_);
    }
    EXPECT_EQ(packed, plain) << "width " << c.width << " camera " << c.x << "," << c.y;
    EXPECT_TRUE(std::equal(packedTops.begin(), packedTops.end(), ColumnTop));
    EXPECT_NE(packed, before) << "width " << c.width << ": the case paints something";
  }
}

// The packed and the plain forms of the colour map, the slices and the column paint, on
// generated terrain and on height noise (bytes above 127 test the unsigned comparison),
// base colours and frames with top bytes set, widths that leave a partial group of four,
// frames lower than the horizon reaches, and shades outside the blend's range.
TEST_F(LandscapeTest, PackedAndPlainPathsGiveTheSameWords) {
  enum Terrain { Detailed, Smooth, Noise };
  struct Case {
    int32_t width, height;
    Terrain terrain;
    int32_t p, e, x, y;
    float heading;
    int32_t depth;
    uint32_t tick;
  };
  const Case cases[] = {
      {320, 240, Detailed, 1800, -180, 0, 0, 0.0f, 200, 110000},
      {320, 240, Smooth, 77, -230, -57362983, 23293919, 1.3f, 200, 4000},
      {320, 240, Noise, 0, -130, INT32_MAX - 5000000, INT32_MIN + 100, -2.9f, 200, 160000},
      {318, 200, Detailed, 9999, -150, 123456789, -98765432, 2.5f, 150, 31081},
      {321, 241, Noise, 0, -200, 1 << 24, -(1 << 24), 0.7f, 700, 73001},
      {7, 33, Smooth, -5, -180, 0, 0, 0.4f, 60, 0},
      {5, 240, Detailed, 3, -180, 0, 0, -1.1f, 60, 9700},
      {320, 3, Noise, 0, -180, 99, 99, 0.2f, 40, 20000},
  };
  const std::vector<int32_t> shades = {0, 1, 64, 254, 255, 256, -1, 1000};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " camera " << c.x << ","
                                      << c.y << " heading " << c.heading);
    size_ = {c.width, c.height};
    if (c.terrain == Noise) {
      const std::vector<uint32_t> noise = TestWords(LandscapeMapCells, c.tick + 1);
      for (int32_t i = 0; i < LandscapeMapCells; ++i) {
        HeightMap[i] = static_cast<uint8_t>(noise[i] >> 24);
      }
    } else if (c.terrain == Smooth) {
      BuildHeightMapSmooth(c.p, HeightMap);
    } else {
      BuildHeightMapDetailed(c.p, HeightMap);
    }
    const std::vector<Pixel> base = TestWords(LandscapeMapCells, c.tick + 2);
    uint32_t seed = c.tick;
    const Pixel slope = NextTestWord(&seed);

    // Named, not a structured binding: the lambdas below use it, which clang before 16
    // (the WebAssembly build's) does not allow for a binding.
    const auto colourMaps = OnBothPaths([&] {
      std::vector<Pixel> colours(LandscapeMapCells);
      BuildColourMap(HeightMap, base.data(), colours.data(), slope);
      return colours;
    });
    const std::vector<Pixel>& packedColours = colourMaps.first;
    ASSERT_EQ(packedColours, colourMaps.second) << "colour map";

    BuildHorizonTable(static_cast<float>(c.tick) * 0.1f, 300.0f, size_);
    const std::vector<Pixel> background =
        TestWords(static_cast<size_t>(c.width) * c.height, c.tick + 3);
    const int32_t columns = std::min(c.width, W);
    using Drawn = std::pair<std::vector<Pixel>, std::vector<int32_t>>;
    const auto [packedSlices, plainSlices] = OnBothPaths([&] {
      Drawn drawn{background, {}};
      CastSlices(c.e, c.x, c.y, c.heading, c.depth, c.tick, packedColours.data(),
                 drawn.first.data(), size_);
      drawn.second.assign(ColumnTop, ColumnTop + columns);
      return drawn;
    });
    EXPECT_NE(packedSlices.first, background) << "the case paints something";
    ASSERT_EQ(packedSlices, plainSlices) << "slices";

    // One slice at a time over the same columns, every kind of shade: the column paint's
    // spans start and end on every row parity as the slices come nearer.
    const auto [packedSlice, plainSlice] = OnBothPaths([&] {
      Drawn drawn{background, {}};
      std::fill(ColumnTop, ColumnTop + columns, c.height);
      // A chord one cell per column across and 37 cells down, wrapping like the camera.
      const int32_t bx = static_cast<int32_t>(static_cast<uint32_t>(c.x) + (uint32_t{320} << 16));
      const int32_t by = static_cast<int32_t>(static_cast<uint32_t>(c.y) + (uint32_t{37} << 16));
      int32_t e = c.e + 60;
      for (int32_t shade : shades) {
        DrawSlice(c.x, c.y, bx, by, e, 4096 + 311 * shade, shade, packedColours.data(),
                  drawn.first.data(), size_);
        e -= 17;
      }
      drawn.second.assign(ColumnTop, ColumnTop + columns);
      return drawn;
    });
    ASSERT_EQ(packedSlice, plainSlice) << "single slices";
  }
}

TEST_F(LandscapeTest, NothingDrawnBefore200MsAndNoMoveAtTimeZero) {
  std::vector<Pixel> frame(W * H, 0x00123456u);
  CameraX = 12345;
  CameraY = -777;
  PreviousTime = -50.0f;  // a large step, but G4 is 0 at t = 0
  RenderLandscape(ShowCues(0), 0, baseMap_.data(), frame.data(), size_);
  EXPECT_EQ(CameraX, 12345);
  EXPECT_EQ(CameraY, -777);
  EXPECT_EQ(PreviousTime, ShowLandscapeTime(0));
  RenderLandscape(ShowCues(199), 0, baseMap_.data(), frame.data(), size_);
  EXPECT_EQ(PreviousTime, ShowLandscapeTime(199));
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](Pixel q) { return q == 0x00123456u; }));
  // The map is still rebuilt.
  std::vector<uint8_t> expected(LandscapeMapCells);
  const double T = ShowLandscapeTime(199);
  const double g = 199 * 0.00005;
  const float g4 = static_cast<float>(g * g * g * g);
  const int32_t param = static_cast<int32_t>(
      TruncToInt(T + Sine(T * (1 / 80.0)) * Cosine(T * (1 / 214.5)) *
                         ((static_cast<double>(g4) + 1) * 0.5) * 150));
  BuildHeightMapSmooth(param, expected.data());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), HeightMap));
}

TEST_F(LandscapeTest, CameraRunsEightTimesAsFastLateInEachPeriodBefore98000) {
  // Same LandscapeTime and step every time, so only t decides; past 20 000 ms the speed is
  // full. The fast window is t mod 5000 > 4000 (strict) while t < 98 000.
  const float T = 3000.0f;
  auto stepX = [&](int32_t t) {
    CameraX = 0;
    CameraY = 0;
    PreviousTime = T - 2.0f;
    std::vector<Pixel> frame(W * H);
    RenderLandscape(CuesWith(T, t, 1), 0, baseMap_.data(), frame.data(), size_);
    return CameraX;
  };
  const int32_t normal = stepX(24000);
  ASSERT_GT(std::abs(normal), 1000);
  const struct {
    int32_t t;
    bool fast;
  } cases[] = {{24000, false}, {24001, true},  {24999, true},  {25000, false},
               {94001, true},  {97999, false}, {99500, false}};
  for (const auto& c : cases) {
    // Eight times the step, give or take the truncation of each.
    EXPECT_NEAR(stepX(c.t), c.fast ? 8.0 * normal : normal, c.fast ? 8 : 0) << c.t;
  }
}

TEST_F(LandscapeTest, NearestSliceSamplesTheCameraCell) {
  // Slice 0 has both ends at the camera and Scale 65 536: y = H + 32 (Level - E) + 100 in
  // every column, Level = 255 - 2h of the camera's cell when the fraction is 0.
  for (int32_t i = 0; i < LandscapeMapCells; ++i) HeightMap[i] = static_cast<uint8_t>(i * 7 % 251);
  std::fill(ColourMap, ColourMap + LandscapeMapCells, 0x00FFFFFFu);
  std::fill(HorizonTable, HorizonTable + HorizonColumns, -100);
  std::vector<Pixel> frame(W * H);
  const int32_t h = HeightMap[9 * 256 + 5];
  const int32_t e = 255 - 2 * h - 3;  // Level - E = 3
  CastSlices(e, 5 << 16, 9 << 16, 1.0f, 1, 0, ColourMap, frame.data(), size_);
  for (int32_t col = 0; col < W; ++col) ASSERT_EQ(ColumnTop[col], -100 + 32 * 3 + 100) << col;
  // The same cell 256 cells further on in both directions.
  CastSlices(e, (5 + 256) << 16, (9 - 512) << 16, -2.0f, 1, 0, ColourMap, frame.data(), size_);
  EXPECT_EQ(ColumnTop[200], 96);
}

TEST_F(LandscapeTest, CameraPositionsWrapOntoOneTile) {
  const int32_t t = 50000;
  const float T = ShowLandscapeTime(t);
  auto render = [&](int32_t x, int32_t y) {
    CameraX = x;
    CameraY = y;
    PreviousTime = T;  // no step: the camera stays where it was put
    std::vector<Pixel> frame(W * H, 0xFFFFFFFFu);
    RenderLandscape(ShowCues(t), 0x00FF0000u, baseMap_.data(), frame.data(), size_);
    EXPECT_EQ(CameraX, x);
    return frame;
  };
  const std::vector<Pixel> home = render(0x00345678, 0x00123456);
  EXPECT_EQ(render(0x00345678 + (1 << 24), 0x00123456), home);
  EXPECT_EQ(render(0x00345678, 0x00123456 - (1 << 24)), home);
  EXPECT_EQ(render(0x00345678 - (3 << 24), 0x00123456 + (5 << 24)), home);
  EXPECT_NE(render(0x00345678 + (1 << 16), 0x00123456), home);  // one cell over differs
}

TEST_F(LandscapeTest, RowZeroNeverPaintedInTheShow) {
  // Beat windows, fast camera windows and both generators.
  for (int32_t t : {5000, 20000, 31081, 40000, 58000, 73001, 100500, 125001, 149000, 160000}) {
    std::vector<Pixel> frame(W * H, 0x00ABCDEFu);
    RenderLandscape(ShowCues(t), 0x00FF0000u, baseMap_.data(), frame.data(), size_);
    for (int32_t col = 0; col < W; ++col) ASSERT_EQ(frame[col], 0x00ABCDEFu) << t << " " << col;
    EXPECT_TRUE(std::any_of(frame.begin(), frame.end(), [](Pixel q) { return q != 0x00ABCDEFu; })) << t;
  }
}

TEST_F(LandscapeTest, WhiteBaseMapGivesWhiteOrSlopeCells) {
  RenderLandscape(CuesWith(ShowLandscapeTime(45000), 45000, 1), 0x00FF0000u, baseMap_.data(),
                  std::vector<Pixel>(W * H).data(), size_);
  for (int32_t i = 0; i < LandscapeMapCells; ++i) {
    ASSERT_TRUE(ColourMap[i] == 0x00FFFFFFu || ColourMap[i] == 0x00FF0000u);
  }
}

}  // namespace

namespace {

// Frames of the show's course, state carried from pass to pass as in the show (the gap
// clock reads the pass's DemoTime), each drawn over a patterned background so the fade
// shows. The checksum pins the output word for word; set TRELVIN_PRINT_CHECKSUMS=1 to
// print the value after a deliberate change.
TEST_F(LandscapeTest, ShowCourseChecksum) {
  const int32_t times[] = {0,     250,   1000,  3500,   5000,   9700,   15000,  19998,
                           20000, 31081, 32200, 45000,  58679,  73001,  85000,  98000,
                           100500, 110000, 125001, 149999, 160000, 175000, 180000};
  const std::vector<Pixel> background = TestWords(W * H, 7);
  uint64_t hash = FnvStart;
  for (int32_t t : times) {
    std::vector<Pixel> frame = background;
    const Pixel colour = (t >= 33000 && t < 40000) || (t >= 98000 && t < 124000) ? 0x00FF0000u : 0;
    RenderLandscape(ShowCues(t), colour, baseMap_.data(), frame.data(), size_);
    hash = Fnv(hash, frame.data(), frame.size() * sizeof(Pixel));
    hash = Fnv(hash, &CameraX, sizeof CameraX);
    hash = Fnv(hash, &CameraY, sizeof CameraY);
  }
  if (std::getenv("TRELVIN_PRINT_CHECKSUMS")) std::printf("landscape course: 0x%016llX\n",
                                                          static_cast<unsigned long long>(hash));
  EXPECT_EQ(hash, 0x9C8E2939AD18A4B3ull);
}

}  // namespace
