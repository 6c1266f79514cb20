#include <gtest/gtest.h>

#include <vector>

#include "show/cues.h"
#include "support/test_data.h"
#include "visual/layers.h"
#include "visual/vector_paths.h"

namespace {
constexpr Pixel Red = 0x00FF0000u;
constexpr Pixel White = 0x00FFFFFFu;
constexpr Pixel Mark = 0x00123456u;  // what the canvas held before the layer

struct Frame {
  std::vector<Pixel> px = std::vector<Pixel>(LayerPixels, Mark);
  Pixel& at(int32_t x, int32_t y) { return px[LayerWidth * y + x]; }
  Pixel* data() { return px.data(); }
};

uint32_t Lcg(uint32_t seed) { return seed * 214013u + 2531011u; }
}  // namespace

TEST(Layers, FadeInLevels) {
  Frame picture;
  picture.px[0] = White;
  picture.px[1] = 0;
  picture.px[2] = Red;
  const struct {
    int32_t t;
    Pixel white, black, red;
  } cases[] = {
      {0, Red, Red, Red},                             // L = 0: pure red
      {5000, 0x00FE7E7Eu, 0x00800000u, 0x00FE0000u},  // L = 127
      {10000, 0x00FEFEFEu, 0, 0x00FE0000u},           // L = 255: no red added
      {19900, 0x00FE0101u, 0x00FD0000u, 0x00FE0000u},  // L = 2 on the way back
      {19998, Red, Red, Red},                         // L = 0 again
  };
  for (const auto& c : cases) {
    Frame canvas;
    DrawFadeIn(canvas.data(), picture.data(), FadeLevel(c.t));
    EXPECT_EQ(canvas.px[0], c.white) << c.t;
    EXPECT_EQ(canvas.px[1], c.black) << c.t;
    EXPECT_EQ(canvas.px[2], c.red) << c.t;
  }
}

TEST(Layers, FillCopyAndStamps) {
  Frame canvas, picture;
  FillCanvas(canvas.data(), 0xFFFFFFFFu);
  EXPECT_EQ(canvas.px[LayerPixels - 1], 0xFFFFFFFFu);  // all 32 bits
  picture.px[0] = 0;
  picture.px[1] = Red;
  picture.px[2] = White;

  Frame stamped;
  StampNonZero(stamped.data(), picture.data());
  EXPECT_EQ(stamped.px[0], Mark);  // 0 is transparent
  EXPECT_EQ(stamped.px[1], Red);
  EXPECT_EQ(stamped.px[2], White);

  Frame flashed;
  StampUnlessRed(flashed.data(), picture.data());
  EXPECT_EQ(flashed.px[0], 0u);  // black is copied
  EXPECT_EQ(flashed.px[1], Mark);  // red is the transparent value here
  EXPECT_EQ(flashed.px[2], White);

  Frame painted;
  PaintWhereSet(painted.data(), picture.data(), 0x00ABCDEFu);
  EXPECT_EQ(painted.px[0], Mark);
  EXPECT_EQ(painted.px[1], 0x00ABCDEFu);
  EXPECT_EQ(painted.px[2], 0x00ABCDEFu);

  CopyPicture(canvas.data(), picture.data());
  EXPECT_EQ(canvas.px, picture.px);
}

TEST(Layers, ScrollBandRowsAndDraws) {
  Frame full;
  std::fill(full.px.begin(), full.px.end(), Red);
  const struct {
    int32_t t, rows;
  } cases[] = {{13000, 0}, {13510, 0}, {14000, 40}, {16499, 239}, {16500, 240}, {60000, 240}};
  for (const auto& c : cases) {
    Frame canvas;
    RandomSeed = 77;
    DrawScrollBand(canvas.data(), full.data(), c.t, 0, ScrollBandRows(c.t), ScrollBandRacing(c.t));
    EXPECT_EQ(RandomSeed, Lcg(Lcg(77))) << "two draws at " << c.t;
    for (int32_t y = 0; y < LayerHeight; ++y) {
      const Pixel expected = y < c.rows ? 0 : Mark;
      ASSERT_EQ(canvas.at(0, y), expected) << c.t << " row " << y;
      ASSERT_EQ(canvas.at(319, y), expected) << c.t << " row " << y;
    }
  }
}

TEST(Layers, ScrollBandPlacesTheSource) {
  // Seed 1 draws 41 and 18 467. At t = 20 000: h = 1 818 + 9, v = 2 857 + 11, so source
  // (5, 7) lands at x = (5 - 1 827) mod 320 = 98, y = (7 - 2 868) mod 240 = 19.
  Frame picture;
  std::fill(picture.px.begin(), picture.px.end(), 0);
  picture.at(5, 7) = Red;
  Frame canvas;
  RandomSeed = 1;
  DrawScrollBand(canvas.data(), picture.data(), 20000, White, ScrollBandRows(20000), ScrollBandRacing(20000));
  EXPECT_EQ(canvas.at(98, 19), White);
  EXPECT_EQ(std::count(canvas.px.begin(), canvas.px.end(), White), 1);
  // After 125 000 ms the band also runs t / 3 columns further: h = 136 363 + r1 mod 32.
  RandomSeed = 1;
  Frame later;
  DrawScrollBand(later.data(), picture.data(), 130000, White, ScrollBandRows(130000), ScrollBandRacing(130000));
  const int32_t h = 130000 / 11 + 41 % 32 + 130000 / 3;
  const int32_t v = 130000 / 7 + 18467 % 24;
  const int32_t x = ((5 - h) % 320 + 320) % 320, y = ((7 - v) % 240 + 240) % 240;
  EXPECT_EQ(later.at(x, y), White);
}

TEST(Layers, ColumnStripAtTimeZero) {
  // N = 20 000, so canvas row 0 shows source row 80; columns 135 .. 179 go to 0 .. 44.
  Frame picture;
  std::fill(picture.px.begin(), picture.px.end(), 0);
  picture.at(138, 80) = Red;
  picture.at(179, 81) = Red;
  picture.at(180, 82) = Red;  // outside the strip
  picture.at(134, 83) = Red;  // outside the strip
  Frame canvas;
  DrawColumnStrip(canvas.data(), picture.data(), 0, White);
  EXPECT_EQ(canvas.at(3, 0), White);
  EXPECT_EQ(canvas.at(44, 1), White);
  EXPECT_EQ(std::count(canvas.px.begin(), canvas.px.end(), White), 2);
}

TEST(Layers, ShearWipeGeometry) {
  Frame full;
  std::fill(full.px.begin(), full.px.end(), White);
  const struct {
    int32_t t, rowLength, rowStart;  // pixels per row, and canvas index step per row
  } cases[] = {{110000, 320, 320}, {121000, 320, 320}, {122500, 160, 240}, {123999, 1, 160}};
  for (const auto& c : cases) {
    Frame canvas;
    DrawShearWipe(canvas.data(), full.data(), c.t, ShearWipeCut(c.t));
    std::vector<Pixel> expected(LayerPixels, Mark);
    for (int32_t y = 0; y < LayerHeight; ++y)
      for (int32_t x = 0; x < c.rowLength; ++x) expected[y * c.rowStart + x] = Red;
    EXPECT_EQ(canvas.px, expected) << c.t;
  }
  // Scroll: s = 122 500 / 17 = 7 205, 165 mod 320, so source column 200 is drawn at x = 35.
  Frame column;
  std::fill(column.px.begin(), column.px.end(), 0);
  for (int32_t y = 0; y < LayerHeight; ++y) column.at(200, y) = White;
  Frame canvas;
  DrawShearWipe(canvas.data(), column.data(), 122500, ShearWipeCut(122500));
  EXPECT_EQ(std::count(canvas.px.begin(), canvas.px.end(), Red), LayerHeight);
  for (int32_t y = 0; y < LayerHeight; ++y) EXPECT_EQ(canvas.px[240 * y + 35], Red);
}

TEST(Layers, MaskPairModes) {
  // Lower picture (10) set at index 0 and 2, upper (13) at 1 and 2; picture 4 at 3.
  std::vector<Frame> frames(14);
  for (auto& f : frames) std::fill(f.px.begin(), f.px.end(), 0);
  frames[10].px[0] = frames[10].px[2] = Red;
  frames[13].px[1] = frames[13].px[2] = Red;
  frames[4].px[3] = Red;
  Pixel* pictures[14];
  for (int32_t i = 0; i < 14; ++i) pictures[i] = frames[i].data();
  const struct {
    int32_t t;
    Pixel p0, p1, p2, p3;
  } cases[] = {
      {140000, 0, Mark, 0, Mark},             // mode 0: lower only, ink 0
      {140250, White, Mark, White, Mark},     // lower ink blinks every 250 ms
      {137500, 0, Red, Red, Mark},            // mode 1: red upper over the lower
      {144001, Mark, 0, 0, Mark},             // mode 2: upper only, ink 0
      {151001, Mark, Mark, Mark, White},      // the cycle: picture 4, ink white
  };
  for (const auto& c : cases) {
    Frame canvas;
    DrawMaskPair(canvas.data(), c.t, pictures, MaskPairPhase(c.t));
    EXPECT_EQ(canvas.px[0], c.p0) << c.t;
    EXPECT_EQ(canvas.px[1], c.p1) << c.t;
    EXPECT_EQ(canvas.px[2], c.p2) << c.t;
    EXPECT_EQ(canvas.px[3], c.p3) << c.t;
  }
}

TEST(Layers, FadeInIsThePackedArithmetic) {
  // Every level the fade can take, over pixels with every byte pattern the pictures and
  // odd top bytes could bring: the result is PixelAddSat(red, PixelMul(p, L * 0x00010101)).
  Frame picture;
  uint32_t seed = 12345;
  for (auto& p : picture.px) p = NextTestWord(&seed);
  picture.px[0] = 0xFFFFFFFFu;
  picture.px[1] = 0;
  for (int32_t t = 0; t <= 10000; t += 37) {
    const int32_t x = 10000 - AbsInt(t - 10000);
    const uint32_t level = static_cast<uint32_t>(TruncToInt((x * 0.0001) * 255));
    Frame canvas;
    DrawFadeIn(canvas.data(), picture.data(), FadeLevel(t));
    for (int32_t i = 0; i < LayerPixels; i += 61) {
      ASSERT_EQ(canvas.px[i],
                PixelAddSat((255 - level) << 16, PixelMul(picture.px[i], level * 0x00010101u)))
          << t << " " << i;
    }
  }
}

TEST(Layers, FadeInPackedAndPlainPathsGiveTheSameWords) {
  // Pictures of noise with and without top bytes and of extremes (all bits or none), at
  // the fade's ends, its peak and levels between.
  std::vector<std::vector<Pixel>> pictures;
  pictures.push_back(TestWords(LayerPixels, 31));
  pictures.push_back(TestWords(LayerPixels, 32));
  for (Pixel& p : pictures.back()) p >>= 8;
  pictures.emplace_back(LayerPixels);
  for (int32_t i = 0; i < LayerPixels; ++i) pictures.back()[i] = (i / 3) % 2 ? 0xFFFFFFFFu : 0;
  const int32_t times[] = {0, 1, 39, 2500, 5000, 9999, 10000, 10001, 15000, 19900, 19998, 20000};
  for (const auto& picture : pictures) {
    for (int32_t t : times) {
      const auto [packed, plain] = OnBothPaths([&] {
        std::vector<Pixel> canvas = TestWords(LayerPixels, 33);
        DrawFadeIn(canvas.data(), picture.data(), FadeLevel(t));
        return canvas;
      });
      ASSERT_EQ(packed, plain) << "t " << t;
    }
  }
}
