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

namespace {
// 160 x 120 pictures at 60 frames a second for three seconds, checked per pixel and as
// seen (2 x 2 neighbourhoods).
struct BothModels {
  bool pixelFails, seenFails;
};
BothModels CheckBoth(const std::function<Pixel(int32_t, int32_t, int32_t)>& colour) {
  constexpr int32_t W = 160, H = 120;
  FlashCheck pixel(W, H, 1, 3), seen(W, H, ViewedSide(W));
  std::vector<Pixel> frame(W * H);
  for (int32_t f = 0; f < 180; ++f) {
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) frame[y * W + x] = colour(f, x, y);
    pixel.AddFrame(f * 1000 / 60, frame.data());
    seen.AddFrame(f * 1000 / 60, frame.data());
  }
  return {AnyFails(pixel.Seconds()), AnyFails(seen.Seconds())};
}
}  // namespace

TEST(FlashCheck, AsSeenNeighbourhoodsBlendTheirPixels) {
  EXPECT_EQ(ViewedSide(640), 8);
  EXPECT_EQ(ViewedSide(320), 4);
  EXPECT_EQ(ViewedSide(60), 1);
  // Dots in opposite phase at 10 Hz: every pixel flashes, the neighbourhoods stay grey.
  const BothModels checker = CheckBoth([](int32_t f, int32_t x, int32_t y) {
    return ((x + y + f / 3) % 2) ? White : Black;
  });
  EXPECT_TRUE(checker.pixelFails);
  EXPECT_FALSE(checker.seenFails);
  // The four dots of each neighbourhood light one after another, each for 2 frames of 32
  // (under two flashes a second), so their average flashes at 7.5 Hz.
  const BothModels staggered = CheckBoth([](int32_t f, int32_t x, int32_t y) {
    const int32_t k = (x % 2) + 2 * (y % 2);
    return f % 32 >= 8 * k && f % 32 < 8 * k + 2 ? White : Black;
  });
  EXPECT_FALSE(staggered.pixelFails);
  EXPECT_TRUE(staggered.seenFails);
  // Red dots likewise: the average of a red dot and black ones is still saturated red.
  const BothModels red = CheckBoth([](int32_t f, int32_t x, int32_t y) {
    const int32_t k = (x % 2) + 2 * (y % 2);
    return f % 32 >= 8 * k && f % 32 < 8 * k + 2 ? Red : Black;
  });
  EXPECT_FALSE(red.pixelFails);
  EXPECT_TRUE(red.seenFails);
}

TEST(FlashCheck, BandsOfRowsGiveTheSameFigures) {
  // A moving pattern with flashing parts in several bands: one thread and five agree.
  constexpr int32_t W = 90, H = 70;
  FlashCheck one(W, H, 1, 1), five(W, H, 1, 5);
  std::vector<Pixel> frame(W * H);
  for (int32_t f = 0; f < 150; ++f) {
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        frame[y * W + x] = ((x / 7 + y / 5 + f / 3) % 3 == 0) ? (y < 35 ? White : Red) : Pixel{0x00202020u};
    one.AddFrame(f * 1000 / 60, frame.data());
    five.AddFrame(f * 1000 / 60, frame.data());
  }
  ASSERT_EQ(one.Seconds().size(), five.Seconds().size());
  for (size_t i = 0; i < one.Seconds().size(); ++i) {
    const SecondFigures &a = one.Seconds()[i], &b = five.Seconds()[i];
    EXPECT_EQ(a.generalArea, b.generalArea);
    EXPECT_EQ(a.redArea, b.redArea);
    EXPECT_EQ(a.generalFlashes, b.generalFlashes);
    EXPECT_EQ(a.redFlashes, b.redFlashes);
    EXPECT_NEAR(a.meanLuminance, b.meanLuminance, 1e-9);
  }
  EXPECT_GT(one.Seconds()[1].generalArea, 0.0);
}
