#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "display/present.h"
#include "platform/platform.h"
#include "support/test_data.h"
#include "visual/output_stage.h"
#include "visual/vector_paths.h"

namespace {
constexpr int32_t N = 320 * 240;

// A seed from which SmearAndTint's third draw picks the given TintTable entry.
uint32_t SeedForTint(uint32_t index) {
  for (uint32_t seed = 1;; ++seed) {
    RandomSeed = seed;
    NextRandom();
    NextRandom();
    if (static_cast<uint32_t>(NextRandom()) % 8 == index) return seed;
  }
}

std::vector<Pixel> Smear(Pixel fill, uint32_t tintIndex) {
  std::vector<Pixel> canvas(N, fill), smear(N + 4 * 320, 0);
  RandomSeed = SeedForTint(tintIndex);
  SmearAndTint(canvas.data(), smear.data());
  return smear;
}
}  // namespace

TEST(OutputStage, SmearOfABlackFrame) {
  const struct {
    uint32_t tint;
    Pixel expected;
  } cases[] = {{3, 0x00FF0000u}, {0, 0}, {4, 0x0000FF00u}};
  for (const auto& c : cases) {
    const auto smear = Smear(0, c.tint);
    EXPECT_EQ(smear[0], 0u) << "index 0 is never written";
    for (int32_t k = 1; k < N; ++k) ASSERT_EQ(smear[k], c.expected) << c.tint << " at " << k;
    EXPECT_EQ(smear[N], 0u);
  }
}

TEST(OutputStage, SmearOfARedFrameAndItsDraws) {
  const uint32_t seed = SeedForTint(0);
  const auto smear = Smear(0x00FF0000u, 0);  // first step: O = 0x007E0000
  EXPECT_EQ(smear[N - 1], 0x00007E00u);
  // Four draws per call, the third picking the tint.
  uint32_t expected = seed;
  for (int i = 0; i < 4; ++i) expected = expected * 214013u + 2531011u;
  EXPECT_EQ(RandomSeed, expected);
}

TEST(OutputStage, SmearMixesTheMirror) {
  // One white pixel at index 100: the step at k = 76 699 (its mirror partner) and the step
  // at k = 100 each take a quarter of it, and the trail halves leftwards from there.
  std::vector<Pixel> canvas(N, 0), smear(N + 4 * 320, 0);
  canvas[100] = 0x00FFFFFFu;
  RandomSeed = SeedForTint(0);  // tint 0xFFFFFFFF: 0xFFFFFFFF - ((~O) >> 8), signed
  SmearAndTint(canvas.data(), smear.data());
  // O = 0x003F3F3F (0xFC / 4 per channel); 0xFFFFFFFF - (0xFFC0C0C0 >> 8, signed).
  EXPECT_EQ(smear[N - 1 - 100], 0x00003F3Fu);
  EXPECT_EQ(smear[N - 1 - 99], 0u);  // the step before has not met the pixel yet
  // The next step halves the running value after clearing its low two bits: 0x3C / 2.
  EXPECT_EQ(smear[N - 1 - 101], 0x00001E1Eu);
}

TEST(OutputStage, DotPatternMasks) {
  std::vector<Pixel> smear(N + 4 * 320, 0), canvas(640 * 480, 0xDEADBEEFu);
  // Group bx = 4 of band 0: rows 0 .. 7 with masks 0xFF, 0x00, 0x0F (the rest 0x0F).
  for (int32_t row = 0; row < 8; ++row) {
    const uint32_t mask = row == 0 ? 0xFF : row == 1 ? 0x00 : 0x0F;
    for (int32_t x = 0; x < 4; ++x)
      smear[320 * row + 4 + x] = (static_cast<uint32_t>(row * 16 + x + 1) << 8) | mask;
  }
  WriteDotPattern(smear.data(), canvas.data(), 640);
  auto src = [&](int32_t row, int32_t x) { return smear[320 * row + 4 + x]; };
  auto out = [&](int32_t row, int32_t c) { return canvas[640 * row + 8 + c]; };
  for (int32_t c = 0; c < 8; ++c) {
    EXPECT_EQ(out(0, c), src(0, c / 2)) << c;  // 0xFF lights all eight
    EXPECT_EQ(out(1, c), 0u) << c;             // 0x00 blackens all eight
    EXPECT_EQ(out(2, c), c < 4 ? src(2, c / 2) : 0u) << c;
    EXPECT_EQ(out(4, c), c < 4 ? 0u : src(4, c / 2)) << c;  // rotated by four in row k = 4
  }
  // Output rows 8 .. 15 show source rows 4 .. 11: row 8 (k = 0 of band 1) is source row 4,
  // now unrotated.
  for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(out(8, c), c < 4 ? src(4, c / 2) : 0u) << c;
  // The top-left group takes its mask from smear index 0, which is 0.
  for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(canvas[c], 0u);
}

TEST(OutputStage, DotPatternLastRowsAreBlack) {
  std::vector<Pixel> smear(N + 4 * 320, 0), canvas(640 * 480, 0xDEADBEEFu);
  for (int32_t i = 0; i < N; ++i) smear[i] = 0x00FFFFFFu;
  WriteDotPattern(smear.data(), canvas.data(), 640);
  for (int32_t r = 0; r < 480; ++r) {
    const Pixel expected = r >= 476 ? 0 : 0x00FFFFFFu;
    for (int32_t c = 0; c < 640; ++c) ASSERT_EQ(canvas[640 * r + c], expected) << r << "," << c;
  }
}

TEST(OutputStage, NarrowScreenRowsOverlapInLoopOrder) {
  // At stride 320, output row 0's columns 320 .. 639 fall on row 1's columns 0 .. 319. Row 1
  // of group bx = 0 is written before row 0 of group bx = 160, so the latter wins.
  std::vector<Pixel> smear(N + 4 * 320, 0), canvas(640 * 480, 0);
  for (int32_t x = 0; x < 4; ++x) {
    smear[320 * 0 + 160 + x] = 0x00AAAAFFu;  // source row 0, columns 160 .. 163: mask 0xFF
    smear[320 * 1 + 0 + x] = 0x00BBBBFFu;    // source row 1, columns 0 .. 3: mask 0xFF
  }
  WriteDotPattern(smear.data(), canvas.data(), 320);
  EXPECT_EQ(canvas[320], 0x00AAAAFFu);
  EXPECT_EQ(canvas[327], 0x00AAAAFFu);
}

TEST(OutputStage, TheWidestScreenStaysInsideTheImageBuffer) {
  // The image buffer holds a 2048 x 2048 screen; at the widest stride the display allows,
  // row 479 still ends inside it (AddressSanitizer watches this heap copy of the size).
  std::vector<Pixel> smear(N + 4 * 320, 0), canvas(OutputImageBytes / 4, 0);
  std::fill(smear.begin(), smear.begin() + N, 0x00FFFFFFu);  // the rows past the frame stay 0
  WriteDotPattern(smear.data(), canvas.data(), MaxScreenSide);
  EXPECT_EQ(canvas[int64_t{475} * MaxScreenSide + 639], 0x00FFFFFFu);
  EXPECT_EQ(canvas[int64_t{475} * MaxScreenSide + 640], 0u) << "the image stays 640 wide";
  EXPECT_EQ(canvas[int64_t{479} * MaxScreenSide + 639], 0u) << "the last rows are black";
}

namespace {
// The smear step by step, as one chain: the form the fast version must reproduce.
void ReferenceSmear(const Pixel* canvas, Pixel* smear, uint32_t tint) {
  const uint32_t m = 0xFCFCFCFCu;
  uint32_t o = 0;
  for (int32_t j = 0; j < N - 1; ++j) {
    const int32_t k = N - 1 - j;
    o = ((canvas[k] & m) + 2u * (o & m) + (canvas[j] & m)) >> 2;
    smear[k] = tint - static_cast<uint32_t>(static_cast<int32_t>(tint - o) >> 8);
  }
}
}  // namespace

TEST(OutputStage, SmearEqualsTheStepByStepChain) {
  // Frames of noise (with top bytes set), flat colours, a single bright pixel at the two
  // halves' seam and stripes: every tint, every index.
  std::vector<std::vector<Pixel>> frames;
  frames.push_back(TestWords(N, 99));
  frames.push_back(std::vector<Pixel>(N, 0xFFFFFFFFu));
  frames.push_back(std::vector<Pixel>(N, 0x00FF0000u));
  std::vector<Pixel> seam(N, 0);
  seam[N / 2] = seam[N / 2 - 1] = 0xFFFFFFFFu;
  frames.push_back(seam);
  std::vector<Pixel> stripes(N);
  for (int32_t i = 0; i < N; ++i) stripes[i] = (i / 7) % 2 ? 0xFFFFFFFFu : 0x00FF00FFu;
  frames.push_back(stripes);
  for (const auto& frame : frames) {
    for (uint32_t index = 0; index < 8; ++index) {
      std::vector<Pixel> fast(N + 4 * 320, 0), slow(N + 4 * 320, 0);
      RandomSeed = SeedForTint(index);
      SmearAndTint(frame.data(), fast.data());
      ReferenceSmear(frame.data(), slow.data(), TintTable[index]);
      ASSERT_EQ(fast, slow) << "tint " << index;
    }
  }
}

TEST(OutputStage, SmearAndDotsPackedAndPlainPathsGiveTheSameWords) {
  // Canvases of noise (with and without top bytes), extremes and a bright seam, under
  // every tint; each smear then goes through the dots at strides that overlap rows (below
  // 640), leave odd offsets, fit exactly and reach the widest screen.
  std::vector<std::vector<Pixel>> canvases;
  canvases.push_back(TestWords(N, 41));
  canvases.push_back(TestWords(N, 42));
  for (Pixel& p : canvases.back()) p >>= 8;
  canvases.emplace_back(N);
  for (int32_t i = 0; i < N; ++i) canvases.back()[i] = (i / 5) % 3 ? 0xFFFFFFFFu : 0;
  canvases.emplace_back(N, 0);
  canvases.back()[N / 2] = canvases.back()[N / 2 - 1] = 0xFFFFFFFFu;
  const int32_t strides[] = {320, 639, 640, 641, 1000, MaxScreenSide};
  for (size_t which = 0; which < canvases.size(); ++which) {
    for (uint32_t index = 0; index < 8; ++index) {
      const uint32_t seed = SeedForTint(index);
      const auto [packedSmear, plainSmear] = OnBothPaths([&] {
        RandomSeed = seed;
        std::vector<Pixel> smear(N + 4 * 320, 0);
        SmearAndTint(canvases[which].data(), smear.data());
        return smear;
      });
      ASSERT_EQ(packedSmear, plainSmear) << "canvas " << which << " tint " << index;
    }
    // The dots from this canvas's smear under one tint; the rows past the frame stay 0.
    RandomSeed = SeedForTint(static_cast<uint32_t>(which));
    std::vector<Pixel> smear(N + 4 * 320, 0);
    SmearAndTint(canvases[which].data(), smear.data());
    for (int32_t stride : strides) {
      const auto [packed, plain] = OnBothPaths([&] {
        std::vector<Pixel> image = TestWords(static_cast<size_t>(479) * stride + 640, 43);
        WriteDotPattern(smear.data(), image.data(), stride);
        return image;
      });
      ASSERT_EQ(packed, plain) << "canvas " << which << " stride " << stride;
    }
  }
}
