// The flash limiter's packed and plain forms: the same images, pass after pass.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "visual/flash_limiter.h"
#include "visual/vector_paths.h"

namespace {
// Two seconds of 640 x 480 passes (60 a second) through the limiter: per pixel a
// colour from a set that straddles every threshold (near the saturated-red boundary,
// grey steps just under and over the limiter's, black, white), changing at random in
// some places, standing still in others, and flickering in whole blocks elsewhere; the
// top byte changes freely. Returns every limited image, one after another.
std::vector<Pixel> LimitedPasses() {
  constexpr int32_t W = 640, H = 480, Passes = 120;
  const Pixel colours[] = {0x00000000u, 0x00FFFFFFu, 0x00FF0000u, 0x00FF3020u, 0x00FF5A5Au,
                           0x00E00000u, 0x00484848u, 0x005A5A5Au, 0x00585858u, 0x00E9E9E9u,
                           0x0000FF00u, 0x00802020u, 0x00FF8080u, 0x00101010u};
  constexpr int32_t Count = sizeof colours / sizeof colours[0];
  std::mt19937 random(11);
  std::vector<Pixel> image(W * H), all;
  all.reserve(static_cast<size_t>(W) * H * Passes / 4);
  StartFlashLimiter(W, H);
  for (int32_t pass = 0; pass < Passes; ++pass) {
    const int32_t t = 64000 + pass * 1000 / 60;  // across a wrap of the 16-bit clock
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        Pixel& p = image[y * W + x];
        const int32_t region = (x / 80 + y / 60) % 4;
        if (region == 0 || (region == 1 && random() % 4 == 0)) {
          p = colours[random() % Count] | (random() % 2 ? 0xFF000000u : 0u);
        } else if (region == 2) {
          p = colours[(x / 8 + y / 8 + pass / 2) % Count];
        }
      }
    LimitFlashes(image.data(), W, t);
    if (pass % 4 == 3) all.insert(all.end(), image.begin(), image.end());
  }
  FreeFlashLimiter();
  return all;
}
}  // namespace

TEST(FlashLimiter, PackedAndPlainPathsGiveTheSameWords) {
  const auto [packed, plain] = OnBothPaths(LimitedPasses);
  ASSERT_EQ(packed.size(), plain.size());
  size_t differing = 0;
  for (size_t i = 0; i < packed.size(); ++i) differing += packed[i] != plain[i];
  EXPECT_EQ(differing, size_t{0});
}
