// Zoom blur: the in-place outward walk checked word for word against a plain rendering of
// the plain word arithmetic (PixelMul/PixelAddSat on whole words), plus the worked values
// and the clamping of arguments outside the safe range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "support/support.h"
#include "support/test_data.h"
#include "visual/vector_paths.h"
#include "visual/zoom_blur.h"

namespace {

// A 16.16 fixed-point step: 0.7 x 65536 = 45875.2, so each pixel outwards moves the sampling point
// by just under 0.7 of a pixel.
constexpr int32_t ShowStep = 45875;   // trunc(0.7f * 65536)
constexpr int32_t SampleIndex = 178;  // trunc(0.7f * 255)
constexpr int32_t KeepIndex = 25;     // trunc(0.1f * 255)

// The frame size passed to the blur. GoogleTest builds a new fixture for each test, so a size set
// in one does not reach the next; a test that changes it must size its pixel vectors to match.
class ZoomBlurTest : public ::testing::Test {
 protected:
  void SetFrameSize(int32_t width, int32_t height) { size_ = {width, height}; }

  FrameSize size_ = {320, 240};
};

// Deterministic noise; every byte varies, the top byte included, so carries between
// bytes of the weighted sum show up.
std::vector<Pixel> NoiseFrame(int32_t width, int32_t height, uint32_t seed, bool topByte) {
  // The seed is a by-value copy that the generator advances, so equal arguments give equal frames
  // and a test can rebuild its input.
  std::vector<Pixel> frame(static_cast<size_t>(width) * height);
  for (Pixel& p : frame) {
    const uint32_t word = NextTestWord(&seed);
    p = topByte ? word : (word >> 8);
  }
  return frame;
}

// The walk written plainly, reading and writing through bounds-checked indices.
void PlainQuadrant(std::vector<Pixel>& f, int32_t w, int32_t h, int32_t x0, int32_t y0,
                   int32_t step, Pixel sampleMul, Pixel keepMul, int32_t dirX, int32_t dirY) {
  if ((dirX < 0 && x0 < 0) || (dirX > 0 && x0 >= w) || (dirY < 0 && y0 < 0) ||
      (dirY > 0 && y0 >= h)) {
    return;
  }
  // Pixels from the origin to the frame's edge, both included: at width 320, x0 = 100 going left
  // gives 101 and x0 = 101 going right gives 219.
  const int32_t nx = dirX < 0 ? x0 + 1 : w - x0;
  const int32_t ny = dirY < 0 ? y0 + 1 : h - y0;
  if (nx < 1 || ny < 1) return;
  auto at = [&](int32_t x, int32_t y) -> Pixel& {
    // The vector's own check is not enough: x = w with a valid y would quietly land on the first
    // pixel of the next row.
    EXPECT_TRUE(x >= 0 && x < w && y >= 0 && y < h) << x << "," << y;
    return f.at(static_cast<size_t>(y) * w + x);
  };
  int32_t v = 0;
  for (int32_t r = 0; r < ny; ++r, v += step * dirY) {
    // The shift rounds down, also for negative offsets, and the fraction then counts forward from
    // there. One step up, v = -45875 gives row y0 - 1 and fraction index 76, since -0.7 is about
    // -1 + 76/256.
    const int32_t sy = y0 + (v >> 16);
    const Pixel fy = LevelTable[(v >> 8) & 255];
    int32_t u = 0;
    for (int32_t k = 0; k < nx; ++k, u += step * dirX) {
      const int32_t sx = x0 + (u >> 16);
      const Pixel fx = LevelTable[(u >> 8) & 255];
      // Four neighbours are read, so a column to the right and a row below must exist. Going right
      // with a step below 65536, pixel k >= 1 samples at most k - 1 columns out, which keeps sx +
      // 1 inside the frame; at k = 0 it takes an origin left of the last column.
      const Pixel c00 = at(sx, sy), c10 = at(sx + 1, sy);
      const Pixel c01 = at(sx, sy + 1), c11 = at(sx + 1, sy + 1);
      const Pixel w11 = PixelMul(fx, fy);
      const Pixel w10 = fx - w11;
      const Pixel w01 = fy - w11;
      // The four weights should add up to about 256 per channel, and the bytes get there by
      // wrapping. With fx and fy at 64 per byte, w11 is 16: blue is 1 - 64 - 64 + 16 = -111, which
      // wraps to 145, and the borrow leaves 144 in green and in red.
      const Pixel w00 = 0x00010101u - fx - fy + w11;
      const Pixel sample = PixelMul(c00, w00) + PixelMul(c01, w01) + PixelMul(c10, w10) +
                           PixelMul(c11, w11);
      Pixel& d = at(x0 + dirX * k, y0 + dirY * r);
      // The result goes back into the frame being read, so pixels farther out sample values
      // already blurred by this walk. Walking inwards, or into a second buffer, would give a
      // different picture.
      d = PixelAddSat(PixelMul(sample, sampleMul), PixelMul(d, keepMul));
    }
  }
}

void PlainZoomBlur(std::vector<Pixel>& f, int32_t w, int32_t h, int32_t cx, int32_t cy,
                   int32_t step, int32_t sampleIndex, int32_t keepIndex) {
  const Pixel sm = LevelTable[sampleIndex], km = LevelTable[keepIndex];
  // The quadrants meet between cx and cx + 1 and between cy and cy + 1, so no pixel is blended
  // twice. The order matters: the left quadrants also read column cx + 1 and the upper ones row cy
  // + 1, and must do so before the quadrants that own those pixels change them.
  PlainQuadrant(f, w, h, cx, cy, step, sm, km, -1, -1);
  PlainQuadrant(f, w, h, cx + 1, cy, step, sm, km, +1, -1);
  PlainQuadrant(f, w, h, cx, cy + 1, step, sm, km, -1, +1);
  PlainQuadrant(f, w, h, cx + 1, cy + 1, step, sm, km, +1, +1);
}

// Stays within 235 .. 305, and the vertical centre within 15 .. 85, well inside the limits of a
// 320 x 240 frame. At t = 0 the centre is (270, 85).
int32_t ShowCentreX(int32_t t) {
  return static_cast<int32_t>(TruncToInt(35.0 * Sine(0.005 * t) + 270.0));
}
int32_t ShowCentreY(int32_t t) {
  return static_cast<int32_t>(TruncToInt(35.0 * Cosine(0.005 * t) + 50.0));
}

TEST_F(ZoomBlurTest, ShowArgumentsMatchThePlainWalk) {
  // Centres the frame loop produces, and the corners of the safe range.
  const int32_t centres[][2] = {{ShowCentreX(0), ShowCentreY(0)},
                                {ShowCentreX(5000), ShowCentreY(5000)},
                                {ShowCentreX(12345), ShowCentreY(12345)},
                                {ShowCentreX(19998), ShowCentreY(19998)},
                                {0, 0},
                                {317, 237},
                                {0, 237},
                                {317, 0},
                                {160, 120}};
  uint32_t seed = 1;
  for (const auto& c : centres) {
    for (bool topByte : {false, true}) {
      std::vector<Pixel> expected = NoiseFrame(320, 240, seed++, topByte);
      std::vector<Pixel> actual = expected;
      PlainZoomBlur(expected, 320, 240, c[0], c[1], ShowStep, SampleIndex, KeepIndex);
      ZoomBlur(actual.data(), size_, c[0], c[1], 0.7f, 0.7f, 0.1f);
      ASSERT_EQ(actual, expected) << "centre " << c[0] << "," << c[1] << " top byte " << topByte;
    }
  }
}

TEST_F(ZoomBlurTest, StepIsTruncatedScaleTimes65536) {
  EXPECT_EQ(TruncToInt(static_cast<double>(0.7f) * 65536.0), ShowStep);
  EXPECT_EQ(TruncToInt(static_cast<double>(0.7f) * 255.0), SampleIndex);
  EXPECT_EQ(TruncToInt(static_cast<double>(0.1f) * 255.0), KeepIndex);
  const std::vector<Pixel> source = NoiseFrame(320, 240, 77, false);
  std::vector<Pixel> actual = source;
  ZoomBlur(actual.data(), size_, 270, 85, 0.7f, 0.7f, 0.1f);
  std::vector<Pixel> right = source, off = source;
  // The two steps differ by 1/65536 of a pixel, which adds up along the walk: 256 pixels out it is
  // a full fraction level. The centre at x = 270 leaves 271 pixels to the left, enough for that to
  // show.
  PlainZoomBlur(right, 320, 240, 270, 85, 45875, SampleIndex, KeepIndex);
  PlainZoomBlur(off, 320, 240, 270, 85, 45874, SampleIndex, KeepIndex);
  EXPECT_EQ(actual, right);
  EXPECT_NE(actual, off);  // the check can tell the two steps apart
}

TEST_F(ZoomBlurTest, OriginPixelKeepsOnlyItself) {
  // Both fractions 0: w00 = 0xFDFEFEFF (255 in blue, 254 in green and red), the right and
  // lower neighbours get level 1 and the diagonal 0, so none of them contributes.
  std::vector<Pixel> frame = NoiseFrame(320, 240, 5, false);
  // The centre is the first pixel of the first quadrant, so its neighbours still hold their input
  // values, and no later quadrant writes to it.
  const int32_t cx = 100, cy = 60;
  frame[cy * 320 + cx] = 0x00FF8040u;
  ZoomBlur(frame.data(), size_, cx, cy, 0.7f, 0.7f, 0.1f);
  // Sample 0x00FD7F3F; x178 -> 0x00AF582B; old x25 -> 0x00180C06; sum 0x00C76431.
  EXPECT_EQ(frame[cy * 320 + cx], 0x00C76431u);
}

TEST_F(ZoomBlurTest, ArgumentsBeyondTheSafeRangeAreClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    int32_t cx, cy;
    float scale, sample, keep;
    // What the arguments above must act as: the centre held to 0 .. width - 3 and 0 .. height - 3,
    // the step to 0 .. 65535 and the indices to 0 .. 255, with NaN counting as 0. The largest
    // float below 1 gives 65535.996, truncated to 65535.
    int32_t clampedX, clampedY, step, sampleIndex, keepIndex;
  };
  const Case cases[] = {
      {-1, 50, 0.7f, 0.7f, 0.1f, 0, 50, ShowStep, SampleIndex, KeepIndex},
      {318, 238, 0.7f, 0.7f, 0.1f, 317, 237, ShowStep, SampleIndex, KeepIndex},
      {INT32_MIN, INT32_MAX, 0.7f, 0.7f, 0.1f, 0, 237, ShowStep, SampleIndex, KeepIndex},
      {400, -400, 0.7f, 0.7f, 0.1f, 317, 0, ShowStep, SampleIndex, KeepIndex},
      {200, 100, 1.0f, 0.7f, 0.1f, 200, 100, 65535, SampleIndex, KeepIndex},
      {200, 100, 3.5f, 0.7f, 0.1f, 200, 100, 65535, SampleIndex, KeepIndex},
      {200, 100, inf, 0.7f, 0.1f, 200, 100, 65535, SampleIndex, KeepIndex},
      {200, 100, -0.5f, 0.7f, 0.1f, 200, 100, 0, SampleIndex, KeepIndex},
      {200, 100, nan, nan, nan, 200, 100, 0, 0, 0},
      {200, 100, 0.99999994f, 2.0f, -1.0f, 200, 100, 65535, 255, 0},
      {200, 100, 0.0f, 1.0f, 0.0f, 200, 100, 0, 255, 0},
  };
  for (const Case& c : cases) {
    // Guard words around the frame catch any write outside it.
    const size_t guard = 400;
    // 400 guard words on either side are more than one row of 320, so a walk that strays a whole
    // row above or below the frame still hits them.
    std::vector<Pixel> padded(320 * 240 + 2 * guard, 0xA5A5A5A5u);
    std::vector<Pixel> source = NoiseFrame(320, 240, 9, true);
    std::copy(source.begin(), source.end(), padded.begin() + guard);
    ZoomBlur(padded.data() + guard, size_, c.cx, c.cy, c.scale, c.sample, c.keep);
    PlainZoomBlur(source, 320, 240, c.clampedX, c.clampedY, c.step, c.sampleIndex, c.keepIndex);
    EXPECT_TRUE(std::equal(source.begin(), source.end(), padded.begin() + guard))
        << "centre " << c.cx << "," << c.cy << " scale " << c.scale;
    for (size_t i = 0; i < guard; ++i) {
      ASSERT_EQ(padded[i], 0xA5A5A5A5u);
      ASSERT_EQ(padded[padded.size() - 1 - i], 0xA5A5A5A5u);
    }
  }
}

TEST_F(ZoomBlurTest, SmallFramesEveryCentre) {
  for (int32_t width = 1; width <= 6; ++width) {
    for (int32_t height = 1; height <= 5; ++height) {
      SetFrameSize(width, height);
      // Centres run from one before the frame to one past it, so clamping is exercised on both
      // sides at each size.
      for (int32_t cx = -1; cx <= width; ++cx) {
        for (int32_t cy = -1; cy <= height; ++cy) {
          std::vector<Pixel> expected = NoiseFrame(width, height, 3, true);
          std::vector<Pixel> actual = expected;
          ZoomBlur(actual.data(), size_, cx, cy, 0.7f, 0.7f, 0.1f);
          // Below three pixels in either direction the upper limit, side - 3, is negative and no
          // centre fits, so the frame must come back unchanged. At 3 x 3 the one centre left is
          // (0, 0).
          if (width >= 3 && height >= 3) {
            PlainZoomBlur(expected, width, height, std::clamp(cx, 0, width - 3),
                          std::clamp(cy, 0, height - 3), ShowStep, SampleIndex, KeepIndex);
          }
          ASSERT_EQ(actual, expected) << width << "x" << height << " centre " << cx << "," << cy;
        }
      }
    }
  }
}

TEST_F(ZoomBlurTest, QuadrantThatCannotRunSafelyIsSkipped) {
  struct Case {
    int32_t x0, y0, step, dirX, dirY;
  };
  // Unlike ZoomBlur, which clamps, ZoomQuadrant must leave the frame alone here. A step of 65536
  // fails because sampling keeps pace with the walk: from x0 = 10, pixel k = 309 would sample
  // column 319 and need column 320.
  const Case cases[] = {
      {-1, 10, ShowStep, -1, 1},  {320, 10, ShowStep, 1, 1}, {10, -1, ShowStep, 1, -1},
      {10, 240, ShowStep, 1, 1},  {319, 10, ShowStep, -1, 1},  // no right neighbour
      {10, 239, ShowStep, 1, -1},                               // no lower neighbour
      {10, 10, 65536, 1, 1},      {10, 10, -1, 1, 1},          {10, 10, ShowStep, 0, 1},
      {10, 10, ShowStep, 1, 2},
  };
  for (const Case& c : cases) {
    const std::vector<Pixel> source = NoiseFrame(320, 240, 11, false);
    std::vector<Pixel> frame = source;
    ZoomQuadrant(frame.data(), size_, c.x0, c.y0, c.step, c.step, LevelTable[178], LevelTable[25], c.dirX,
                 c.dirY);
    EXPECT_EQ(frame, source) << c.x0 << "," << c.y0 << " step " << c.step;
  }
}

TEST_F(ZoomBlurTest, QuadrantsWithUnequalSteps) {
  // ZoomQuadrant takes separate horizontal and vertical steps.
  std::vector<Pixel> expected = NoiseFrame(320, 240, 21, true);
  std::vector<Pixel> actual = expected;
  // PlainQuadrant takes a single step for both directions, so it cannot serve as the reference.
  // Steps this far apart, about 0.46 and 0.92 of a pixel, would expose a swap of the two.
  ZoomQuadrant(actual.data(), size_, 150, 100, 30000, 60000, LevelTable[200], LevelTable[40], 1, -1);
  // Plain walk with the two steps, written out for this one case.
  const int32_t x0 = 150, y0 = 100;
  auto at = [&](int32_t x, int32_t y) -> Pixel& { return expected.at(y * 320 + x); };
  int32_t v = 0;
  // Walks up from row 100 to row 0, 101 rows, so v runs negative: at r = 1, -60000 gives row
  // offset -1 and fraction index 21.
  for (int32_t r = 0; r <= y0; ++r, v -= 60000) {
    int32_t u = 0;
    for (int32_t k = 0; k < 320 - x0; ++k, u += 30000) {
      const int32_t sx = x0 + (u >> 16), sy = y0 + (v >> 16);
      const Pixel fx = LevelTable[(u >> 8) & 255], fy = LevelTable[(v >> 8) & 255];
      const Pixel w11 = PixelMul(fx, fy);
      const Pixel sample = PixelMul(at(sx, sy), 0x00010101u - fx - fy + w11) +
                           PixelMul(at(sx, sy + 1), fy - w11) +
                           PixelMul(at(sx + 1, sy), fx - w11) + PixelMul(at(sx + 1, sy + 1), w11);
      Pixel& d = at(x0 + k, y0 - r);
      d = PixelAddSat(PixelMul(sample, LevelTable[200]), PixelMul(d, LevelTable[40]));
    }
  }
  EXPECT_EQ(actual, expected);
}

// The packed and the plain mixers on frames of noise (with and without top bytes) and of
// extremes, with odd sizes that leave a partial group of four at a row's end, rows wider
// than the row buffer (the strict one-by-one walk), and steps at both ends of their range.
TEST_F(ZoomBlurTest, PackedAndPlainPathsGiveTheSameWords) {
  enum Fill { Noise, NoiseLowBytes, Extremes };
  struct Case {
    int32_t width, height;
    Fill fill;
    int32_t x0, y0, stepX, stepY, sampleIndex, keepIndex;
  };
  // Step 0 keeps sampling at the quadrant's origin, while 65535 falls behind the walk by 1/65536
  // of a pixel at each step. Multiplier indices of 255 on all-bits-set words push the sums towards
  // saturation.
  const Case cases[] = {
      {320, 240, Noise, 270, 85, ShowStep, ShowStep, SampleIndex, KeepIndex},
      {320, 240, NoiseLowBytes, 160, 120, ShowStep, ShowStep, SampleIndex, KeepIndex},
      {320, 240, Extremes, 0, 0, ShowStep, ShowStep, 255, 255},
      {321, 241, Noise, 317, 237, 65535, 65535, 255, 255},
      {323, 17, Noise, 100, 7, 0, 0, 1, 0},
      {322, 9, Extremes, 5, 3, 65535, 1, 128, 200},
      {7, 5, Noise, 2, 1, 30000, 60000, 200, 40},
      {3, 3, Noise, 0, 0, ShowStep, ShowStep, SampleIndex, KeepIndex},
      {2101, 4, Noise, 1050, 1, ShowStep, ShowStep, SampleIndex, KeepIndex},
      {2101, 4, Extremes, 7, 1, 12345, 54321, 255, 1},
  };
  for (const Case& c : cases) {
    SetFrameSize(c.width, c.height);
    std::vector<Pixel> source;
    if (c.fill == Extremes) {
      // All bits set or none, in a pattern that changes along rows and columns.
      source.resize(static_cast<size_t>(c.width) * c.height);
      for (size_t i = 0; i < source.size(); ++i) {
        // The first ten words are clear, set, set, clear, set, clear, set, clear, clear, set:
        // neighbours often differ by the full range, which gives carries between bytes a chance to
        // show.
        source[i] = (i % 3 == 0) != (i / 5 % 2 == 0) ? 0xFFFFFFFFu : 0;
      }
    } else {
      const uint32_t seed = static_cast<uint32_t>(c.width * 31 + c.x0);
      source = NoiseFrame(c.width, c.height, seed, c.fill == Noise);
    }
    const Pixel sampleMul = LevelTable[c.sampleIndex], keepMul = LevelTable[c.keepIndex];
    // Each quadrant alone, then the whole blur on the same frame.
    const auto [packed, plain] = OnBothPaths([&] {
      // A fresh copy for each path; running the second path on the first one's output would
      // compare different inputs.
      std::vector<Pixel> frame = source;
      for (int32_t dirY : {-1, 1}) {
        for (int32_t dirX : {-1, 1}) {
          // Going right or down starts one pixel past the centre, and the loops run up-left,
          // up-right, down-left, down-right: the same tiling and order as PlainZoomBlur, but with
          // separate steps.
          ZoomQuadrant(frame.data(), size_, c.x0 + (dirX > 0), c.y0 + (dirY > 0), c.stepX,
                       c.stepY, sampleMul, keepMul, dirX, dirY);
        }
      }
      ZoomBlur(frame.data(), size_, c.x0, c.y0, 0.7f, 0.7f, 0.1f);
      return frame;
    });
    // If both paths skipped the drawing, their results would agree and the comparison below would
    // prove nothing.
    EXPECT_NE(packed, source) << c.width << "x" << c.height << ": the case draws something";
    ASSERT_EQ(packed, plain) << c.width << "x" << c.height << " origin " << c.x0 << "," << c.y0
                             << " steps " << c.stepX << "," << c.stepY;
  }
}

}  // namespace
