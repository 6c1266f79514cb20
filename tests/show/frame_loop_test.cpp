#include <gtest/gtest.h>

#include <cmath>

#include "platform/headless_platform.h"
#include "shell/shell.h"
#include "show/frame_loop.h"
#include "show/offline.h"
#include "show/run_state.h"
#include "visual/landscape.h"

namespace {
constexpr Pixel Red = 0x00FF0000u;
constexpr Pixel White = 0x00FFFFFFu;

uint32_t Steps(std::initializer_list<int> steps) {
  uint32_t bits = 0;
  for (int s : steps) bits |= 1u << s;
  return bits;
}

// The show's frame loop drawn offline, started afresh for every test as the show starts
// it: the random seed at 1, the camera at its origin, the colours at 0.
class FrameLoopTest : public ::testing::Test {
 protected:
  void Pass(int32_t t) { show.DrawScene(t); }
  OfflineShow show;
};
}  // namespace

TEST_F(FrameLoopTest, ScheduleAtItsBoundaries) {
  const struct {
    int32_t t;
    int32_t background;
    uint32_t steps;
    Pixel strip, landscape;  // StripColour and LandscapeColour after the pass
  } cases[] = {
      {0, 0, Steps({1, 2, 3}), 0, 0},  // no column strip yet: its window needs t > 0
      {1, 0, Steps({1, 2, 3, 7}), 0, 0},
      {9599, 0, Steps({1, 2, 3, 7}), 0, 0},
      {9600, 0, Steps({1, 2, 3, 7, 11}), 0, 0},
      {13500, 0, Steps({1, 2, 3, 7}), 0, 0},
      {13501, 0, Steps({1, 2, 3, 6, 7}), 0, 0},
      {19998, 0, Steps({1, 2, 3, 6, 7, 11}), 0, 0},  // 9 998 mod 10 000: flash
      {19999, 2, Steps({1, 3, 6, 7, 11}), Red, 0},  // parity 1: the picture, no zoom blur
      {20000, 1, Steps({1, 3, 6, 7}), Red, 0},  // parity 0: red
      {21465, 1, Steps({1, 3, 6, 7}), Red, 0},
      {21999, 1, Steps({1, 3, 6, 7}), Red, 0},
      {22000, 2, Steps({1, 3, 6, 7}), Red, 0},
      {33000, 3, Steps({1, 3, 6, 7}), 0, Red},
      {40000, 4, Steps({1, 3, 6, 7}), White, 0},
      {60000, 4, Steps({1, 3, 7}), White, 0},
      {66001, 4, Steps({1, 3, 4, 7}), White, 0},
      {73000, 4, Steps({1, 3, 4, 7}), White, 0},  // overlay 7, scroll band off
      {73001, 4, Steps({1, 3, 4, 6, 7}), White, 0},
      {85000, 4, Steps({1, 3, 6, 7}), White, 0},
      {97999, 4, Steps({1, 3, 6, 7}), White, 0},
      {98000, 5, Steps({1, 3}), 0, Red},  // no strip, no wipe, red landscape
      {98001, 5, Steps({1, 3, 8}), 0, Red},
      {123999, 5, Steps({1, 3, 8}), 0, Red},
      {124000, 6, Steps({1, 3}), Red, 0},
      {125001, 6, Steps({1, 3, 5, 6}), Red, 0},
      {145000, 6, Steps({1, 3, 5}), Red, 0},
      {150000, 6, Steps({1, 3, 5}), Red, 0},
      {150001, 6, Steps({1, 3, 5, 10}), Red, 0},
      {150050, 6, Steps({1, 3, 5}), Red, 0},
      {164000, 7, Steps({1, 3}), White, 0},
      {164001, 7, Steps({1, 3, 9}), White, 0},
      {180250, 7, Steps({1, 3, 9}), White, 0},
  };
  for (const auto& c : cases) {
    Pass(c.t);
    EXPECT_EQ(LastPass.backgroundRow, c.background) << c.t;
    EXPECT_EQ(LastPass.steps, c.steps) << c.t;
    EXPECT_EQ(StripColour, c.strip) << c.t;
    EXPECT_EQ(LandscapeColour, c.landscape) << c.t;
  }
}

TEST_F(FrameLoopTest, PicturesAndInksChosenByTime) {
  const struct {
    int32_t t, overlay, flash;
    Pixel scrollInk;
  } cases[] = {
      {9600, -1, 6, 0},    {9700, -1, 5, 0},      {9800, -1, 6, 0},     {9900, -1, 6, 0},
      {20000, -1, -1, Red}, {73000, 7, -1, 0},    {73001, 12, -1, 0},   {84999, 12, -1, 0},
      {130000, -1, -1, Red},
  };
  for (const auto& c : cases) {
    Pass(c.t);
    EXPECT_EQ(LastPass.overlayPicture, c.overlay) << c.t;
    EXPECT_EQ(LastPass.flashPicture, c.flash) << c.t;
    if (LastPass.steps & (1u << 6)) {
      EXPECT_EQ(LastPass.scrollInk, c.scrollInk) << c.t;
    }
  }
}

TEST_F(FrameLoopTest, RandomDrawsPerPass) {
  // The output stage draws four values in every pass; the scroll band two more while its
  // window holds, even before it draws any row (13 501 .. 13 510 give no rows).
  const struct {
    int32_t t, draws;
  } cases[] = {{13500, 4}, {13501, 6}, {13510, 6}, {60000, 4}, {73001, 6}, {145000, 4}};
  for (const auto& c : cases) {
    const uint32_t before = RandomSeed;
    show.DrawPass(c.t);
    uint32_t expected = before;
    for (int32_t i = 0; i < c.draws; ++i) expected = expected * 214013u + 2531011u;
    EXPECT_EQ(RandomSeed, expected) << c.t;
  }
}

TEST(FrameLoopFigures, StrobeTerrainAndCentres) {
  EXPECT_EQ(StrobeParity(19999), 1);
  EXPECT_EQ(StrobeParity(20000), 0);
  for (int32_t t = 21465; t <= 21999; ++t) ASSERT_EQ(StrobeParity(t), 0) << t;
  EXPECT_EQ(StrobeParity(21464), 1);

  EXPECT_EQ(ComputePassFigures(72999).smoothTerrain, 1);
  EXPECT_EQ(ComputePassFigures(73000).smoothTerrain, 0);  // (73 000 / 135) mod 2
  EXPECT_EQ(ComputePassFigures(73135).smoothTerrain, (73135 / 136) % 2);
  EXPECT_EQ(ComputePassFigures(100001).smoothTerrain, 0);
  EXPECT_EQ(ComputePassFigures(124000).smoothTerrain, (124000 / 45) % 2);

  const PassFigures zero = ComputePassFigures(0);
  EXPECT_EQ(zero.centreX, 270);
  EXPECT_EQ(zero.centreY, 85);
  EXPECT_EQ(zero.landscapeTime, 0.0f);
  const PassFigures later = ComputePassFigures(10000);
  EXPECT_EQ(later.centreX, static_cast<int32_t>(35 * std::sin(50.0) + 270));
  EXPECT_EQ(later.centreY, static_cast<int32_t>(35 * std::cos(50.0) + 50));
  EXPECT_EQ(later.landscapeTime,
            static_cast<float>(20 * std::sin(0.00039439952672056796 * 10000) + 1000.0));
}

TEST(RunFrameLoop, EscapeAtEntryMakesNoPass) {
  HeadlessPlatform platform;
  ThePlatform = &platform;
  StartRun();
  SetShowScreen();
  platform.tickAdvance = 1;
  DemoTime = -1;
  KeyTable[VkEscape] = 1;
  RunFrameLoop();
  KeyTable[VkEscape] = 0;
  EXPECT_EQ(DemoTime, -1);
  EXPECT_EQ(platform.tick, 1u) << "only the start tick was read";
  EXPECT_EQ(Canvas, nullptr);
  EXPECT_EQ(Pictures[0], nullptr);
  FinishRun();
  ThePlatform = nullptr;
}

TEST(RunFrameLoop, ThePassThatReachesTheEndIsTheLast) {
  HeadlessPlatform platform;
  ThePlatform = &platform;
  StartRun();
  SetShowScreen();
  // The start reads 0; the first pass reads 180 250 with the previous time counting as 0,
  // so it is drawn, and the loop ends before another.
  platform.tickAdvance = 180250;
  RunFrameLoop();
  EXPECT_EQ(DemoTime, 180250);
  EXPECT_EQ(LastPass.backgroundRow, 7);
  EXPECT_EQ(LastPass.steps & (1u << 9), 1u << 9);  // Pictures[8] in red
  EXPECT_EQ(Canvas, nullptr);
  FinishRun();
  ThePlatform = nullptr;
}
