// Reduced flashing: the limiter's promise on made-up pictures, and the show with
// --reduce-flashing against the flash check where the normal show fails it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "flash_check.h"
#include "show/offline.h"
#include "show/show.h"
#include "support/test_data.h"
#include "visual/flash_limiter.h"

namespace {
using flashcheck::FlashCheck;
using flashcheck::SecondFigures;

bool AnyFails(const std::vector<SecondFigures>& seconds) {
  for (const SecondFigures& s : seconds)
    if (s.Fails()) return true;
  return false;
}

int32_t MostFlashes(const std::vector<SecondFigures>& seconds) {
  int32_t most = 0;
  for (const SecondFigures& s : seconds) most = std::max({most, s.generalFlashes, s.redFlashes});
  return most;
}
}  // namespace

TEST(FlashLimiter, NoPixelTurnsMoreThanFourTimesASecond) {
  // Every pixel a new random colour at every pass (60 a second), red, black and white
  // among them: the worst a picture can do.
  constexpr int32_t W = 48, H = 36;
  StartFlashLimiter(W, H);
  FlashCheck check(W, H);
  std::mt19937 random(7);
  const Pixel choices[] = {0, 0x00FFFFFFu, 0x00FF0000u, 0x00808080u, 0x0000FF00u, 0x00FF2010u};
  std::vector<Pixel> image(W * H);
  for (int32_t pass = 0; pass < 240; ++pass) {
    const int32_t t = 5000 + pass * 1000 / 60;
    for (Pixel& p : image) p = choices[random() % 6];
    LimitFlashes(image.data(), W, t);
    check.AddFrame(t, image.data());
  }
  FreeFlashLimiter();
  EXPECT_FALSE(AnyFails(check.Seconds()));
  EXPECT_LE(MostFlashes(check.Seconds()), 2);
}

TEST(FlashLimiter, NoAreaTurnsMoreThanFourTimesASecond) {
  // Dots that each light under twice a second, one after another, so that their average
  // flashes at 7.5 Hz (in white, and in red against green); the limiter works on the same
  // neighbourhoods as the check of what a viewer sees.
  constexpr int32_t W = 160, H = 120;
  ASSERT_EQ(LimiterBlockSide(W), flashcheck::ViewedSide(W));
  for (const Pixel lit : {Pixel{0x00FFFFFFu}, Pixel{0x00FF0000u}}) {
    StartFlashLimiter(W, H);
    FlashCheck pixel(W, H), seen(W, H, flashcheck::ViewedSide(W));
    std::vector<Pixel> image(W * H);
    for (int32_t f = 0; f < 240; ++f) {
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          const int32_t k = (x % 2) + 2 * (y % 2);
          image[y * W + x] = f % 32 >= 8 * k && f % 32 < 8 * k + 2 ? lit : 0x00002000u;
        }
      const int32_t t = 3000 + f * 1000 / 60;
      LimitFlashes(image.data(), W, t);
      pixel.AddFrame(t, image.data());
      seen.AddFrame(t, image.data());
    }
    FreeFlashLimiter();
    EXPECT_FALSE(AnyFails(pixel.Seconds())) << lit;
    EXPECT_FALSE(AnyFails(seen.Seconds())) << lit;
    EXPECT_LE(MostFlashes(seen.Seconds()), 2) << lit;
  }
}

TEST(FlashLimiter, WhatChangesSlowlyOrLittlePassesUnchanged) {
  constexpr int32_t W = 16, H = 8;
  StartFlashLimiter(W, H);
  std::vector<Pixel> image(W * H);
  for (int32_t pass = 0; pass < 120; ++pass) {
    // A grey ramp that brightens by one level a pass, with a flicker of three levels.
    for (int32_t i = 0; i < W * H; ++i) {
      const uint32_t level = static_cast<uint32_t>(i + pass + (pass % 2) * 3);
      image[i] = level * 0x010101u;
    }
    const std::vector<Pixel> wanted = image;
    LimitFlashes(image.data(), W, pass * 16);
    ASSERT_EQ(image, wanted) << "pass " << pass;
  }
  FreeFlashLimiter();
}

// The strobe, the flash pictures and the output stage: the normal show fails every whole
// second of this stretch; with reduced flashing none fails. A second reduced run draws
// the same, and what it draws is pinned by a checksum (after a deliberate change, print
// the new value with TRELVIN_PRINT_CHECKSUMS=1).
TEST(ReducedFlashing, TheShowPassesWhereTheNormalShowFails) {
  auto check = [](bool reduce, uint64_t* hash) {
    ShowOptions options;
    options.reduceFlashing = reduce;
    OfflineShow show(nullptr, options);
    FlashCheck flashes(640, 480, 1, 4), seen(640, 480, flashcheck::ViewedSide(640));
    *hash = FnvStart;
    for (int32_t k = 0; k <= 120; ++k) {
      const int32_t t = 18500 + (k * 1000 + 15) / 30;
      show.DrawPass(t);
      flashes.AddFrame(t, show.Output());
      seen.AddFrame(t, show.Output());
      *hash = Fnv(*hash, show.Output(), 640 * 480 * sizeof(Pixel));
    }
    EXPECT_EQ(AnyFails(seen.Seconds()), !reduce) << "as seen";
    return flashes.Seconds();
  };
  uint64_t normalHash = 0, reducedHash = 0, againHash = 0;
  const std::vector<SecondFigures> normal = check(false, &normalHash);
  const std::vector<SecondFigures> reduced = check(true, &reducedHash);
  ASSERT_EQ(normal.size(), 5u);
  for (size_t i = 1; i < normal.size(); ++i) EXPECT_TRUE(normal[i].Fails()) << normal[i].second;
  EXPECT_FALSE(AnyFails(reduced));
  EXPECT_LE(MostFlashes(reduced), 2);
  check(true, &againHash);
  EXPECT_EQ(againHash, reducedHash);
  if (std::getenv("TRELVIN_PRINT_CHECKSUMS"))
    std::printf("reduced strobe: 0x%016llX\n", static_cast<unsigned long long>(reducedHash));
  EXPECT_EQ(reducedHash, 0x165C2B8698612D9Dull);
  EXPECT_NE(normalHash, reducedHash);
}

TEST(ReducedFlashing, TheShowsCommandLine) {
  using C = ShowCommand;
  const struct {
    std::vector<std::string> words;
    ShowCommand command;
    bool reduce, window;
    const char* unknown;  // the word named in the refusal
  } cases[] = {
      {{}, C::Run, false, false, ""},
      {{"--reduce-flashing"}, C::Run, true, false, ""},
      {{"--reduce-flashing", "--reduce-flashing"}, C::Run, true, false, ""},
      {{"--window"}, C::Run, false, true, ""},
      {{"--window", "--reduce-flashing"}, C::Run, true, true, ""},
      {{"--reduce"}, C::Unknown, false, false, "--reduce"},
      {{"--reduce-flashing", "now", "later"}, C::Unknown, false, false, "now"},
      {{"--window", ""}, C::Unknown, false, false, ""},
      {{"--window=1"}, C::Unknown, false, false, "--window=1"},
      {{"-h"}, C::Help, false, false, ""},
      {{"--reduce-flashing", "--help"}, C::Help, false, false, ""},
      {{"now", "--help", "--version"}, C::Help, false, false, ""},
      {{"--version"}, C::Version, false, false, ""},
      {{"--window", "--version"}, C::Version, false, false, ""},
      {{"-V"}, C::Unknown, false, false, "-V"},
  };
  for (const auto& c : cases) {
    ShowOptions options;
    std::string unknown;
    EXPECT_EQ(ParseShowArguments(c.words, &options, &unknown), c.command) << c.words.size();
    EXPECT_EQ(options.reduceFlashing, c.reduce) << c.words.size();
    EXPECT_EQ(options.window, c.window) << c.words.size();
    EXPECT_EQ(unknown, c.unknown) << c.words.size();
  }
  EXPECT_EQ(UnknownOptionText("--flashy"), "trelvin: unknown option '--flashy'");
}
