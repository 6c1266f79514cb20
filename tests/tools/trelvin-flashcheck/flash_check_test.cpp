// The flash analysis on small made-up sequences at and around each threshold.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "flash_check.h"

using namespace flashcheck;

namespace {
using Pixel = uint32_t;
constexpr Pixel Black = 0, White = 0x00FFFFFFu, Red = 0x00FF0000u;

// 60 x 60 pictures at 60 frames a second for `seconds`; `colour(frame, x, y)` draws them.
// The field window is 20 x 20, so a quarter of it is 100 pixels.
std::vector<SecondFigures> Check(int32_t seconds,
                                 const std::function<Pixel(int32_t, int32_t, int32_t)>& colour) {
  FlashCheck check(60, 60);
  std::vector<Pixel> frame(60 * 60);
  for (int32_t f = 0; f < 60 * seconds; ++f) {
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 60; ++x) frame[y * 60 + x] = colour(f, x, y);
    check.AddFrame(f * 1000 / 60, frame.data());
  }
  return check.Seconds();
}

// Two colours taking turns every `frames` frames over the whole picture.
std::vector<SecondFigures> Alternate(Pixel a, Pixel b, int32_t frames) {
  return Check(3, [=](int32_t f, int32_t, int32_t) { return (f / frames) % 2 ? b : a; });
}

bool AnyFails(const std::vector<SecondFigures>& seconds) {
  for (const SecondFigures& s : seconds)
    if (s.Fails()) return true;
  return false;
}
}  // namespace

TEST(FlashCheck, LuminanceAndRedValue) {
  EXPECT_DOUBLE_EQ(RelativeLuminance(White), 1.0);
  EXPECT_DOUBLE_EQ(RelativeLuminance(Black), 0.0);
  EXPECT_NEAR(RelativeLuminance(Red), 0.2126, 1e-12);
  EXPECT_NEAR(RelativeLuminance(0x00808080u), 0.2159, 1e-4);
  EXPECT_NEAR(Linear(10), 10 / 255.0 / 12.92, 1e-12);  // the straight part below 0.04045
  EXPECT_DOUBLE_EQ(RedValue(Red), 320.0);
  EXPECT_GT(RedValue(0x00FF4000u), 250.0);         // still saturated red
  EXPECT_EQ(RedValue(0x00FFA000u), 0.0);           // orange: not saturated red
  EXPECT_EQ(RedValue(0x00FF00FFu), 0.0);           // magenta
  EXPECT_EQ(RedValue(Black), 0.0);
}

TEST(FlashCheck, GeneralFlashThresholds) {
  const struct {
    const char* what;
    Pixel a, b;
    int32_t frames;
    bool fails;
  } cases[] = {
      {"black and white, 10 Hz", Black, White, 3, true},
      {"bright states only (darker 0.82)", 0x00E9E9E9u, White, 3, false},
      {"four flashes a second", Black, White, 7, true},    // 8.6 transitions a second
      {"three flashes a second", Black, White, 9, false},  // at most 7 in any second
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnyFails(Alternate(c.a, c.b, c.frames)), c.fails) << c.what;
  }
}

TEST(FlashCheck, StepJustUnderAndJustOverATenth) {
  // Grey 0x5A has luminance 0.1022, 0x58 0.0976: a change from black of just over and
  // just under 0.1.
  ASSERT_GT(RelativeLuminance(0x005A5A5Au), 0.1);
  ASSERT_LT(RelativeLuminance(0x00585858u), 0.1);
  EXPECT_TRUE(AnyFails(Alternate(Black, 0x005A5A5Au, 3)));
  EXPECT_FALSE(AnyFails(Alternate(Black, 0x00585858u, 3)));
}

TEST(FlashCheck, RedFlashesAreRedAgainstNonRed) {
  // Red against a grey of nearly the same luminance: no general flash, a red one.
  const Pixel grey = 0x007F7F7Fu;
  ASSERT_LT(std::abs(RelativeLuminance(grey) - RelativeLuminance(Red)), 0.1);
  const std::vector<SecondFigures> red = Alternate(Red, grey, 3);
  EXPECT_TRUE(AnyFails(red));
  EXPECT_EQ(red[1].generalArea, 0.0);
  EXPECT_EQ(red[1].redArea, 1.0);
  // The same with green: neither kind.
  const std::vector<SecondFigures> green = Alternate(0x00009E00u, grey, 3);
  EXPECT_LT(std::abs(RelativeLuminance(0x00009E00u) - RelativeLuminance(grey)), 0.1);
  EXPECT_FALSE(AnyFails(green));
}

TEST(FlashCheck, AreaAgainstAQuarterOfTheFieldWindow) {
  // A black and white square flashing at 10 Hz on grey: 10 x 10 pixels is a quarter of the
  // 20 x 20 window; 10 x 9 is not.
  auto square = [](int32_t w, int32_t h) {
    return Check(3, [=](int32_t f, int32_t x, int32_t y) {
      if (x >= 30 && x < 30 + w && y >= 5 && y < 5 + h) return (f / 3) % 2 ? White : Black;
      return Pixel{0x00404040u};
    });
  };
  const std::vector<SecondFigures> quarter = square(10, 10);
  EXPECT_TRUE(AnyFails(quarter));
  EXPECT_DOUBLE_EQ(quarter[1].generalArea, 0.25);
  EXPECT_EQ(quarter[1].generalFlashes, 10);
  EXPECT_FALSE(AnyFails(square(10, 9)));
  // Two small squares far apart do not add up; side by side in one window they do.
  const auto pair = [](int32_t gap) {
    return Check(3, [=](int32_t f, int32_t x, int32_t y) {
      const bool in = y < 8 && ((x < 7) || (x >= 7 + gap && x < 14 + gap));
      return in ? ((f / 3) % 2 ? White : Black) : Pixel{0x00404040u};
    });
  };
  EXPECT_TRUE(AnyFails(pair(0)));    // 14 x 8 = 112 in one window
  EXPECT_FALSE(AnyFails(pair(30)));  // two of 56, never in one window
}
