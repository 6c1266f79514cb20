/*
 * Checks the path from a 32-bit image to the screen: first the row converters alone, then
 * PresentImage run against a headless platform whose back buffer, call counters and message boxes
 * are read afterwards. The tests steer it through that platform's fields and through globals such
 * as ScreenWidth, Windowed, PixelDepth and DisplayReady. Display modes and the desktop format are
 * set before StartScreen, which comes before the first PresentImage, while frame metrics and
 * forced failures can change between two presents and affect the next one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/present.h"
#include "support/headless_fixture.h"

struct ConverterCase {
  RowConverter convert;
  int32_t bytes;
  uint32_t pixel;
  uint32_t expected;  // the written bytes, little-endian
};

TEST(RowConverters, WriteEachFormatWithoutRounding) {
  // Channels are truncated, not rounded. For 0x123456 in 16 bits, red 0x12 >> 3 = 2, green 0x34 >>
  // 2 = 13 and blue 0x56 >> 3 = 10 pack to 0x11AA. The last case holds the largest channel values
  // that still drop to 0, and 0xFF000000 shows that the top byte does not leak into 15 bits.
  const ConverterCase cases[] = {
      {ConvertRow16, 2, 0x00FFFFFFu, 0xFFFFu},   {ConvertRow15, 2, 0x00FFFFFFu, 0x7FFFu},
      {ConvertRow16, 2, 0x00123456u, 0x11AAu},   {ConvertRow15, 2, 0x00123456u, 0x08CAu},
      {ConvertRow24, 3, 0x00123456u, 0x123456u}, {ConvertRow32, 4, 0xAB123456u, 0xAB123456u},
      {ConvertRow15, 2, 0xFF000000u, 0x0000u},   {ConvertRow16, 2, 0x00070307u, 0x0000u},
  };
  for (const ConverterCase& c : cases) {
    uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const uint32_t src[1] = {c.pixel};
    // Steps are fixed point with 20 fraction bits, so 1 << 20 advances one source pixel per output
    // pixel.
    c.convert(out, src, 1, 1 << 20);
    uint32_t written = 0;
    for (int32_t i = 0; i < c.bytes; ++i) written |= static_cast<uint32_t>(out[i]) << (8 * i);
    EXPECT_EQ(written, c.expected) << std::hex << c.pixel;
    EXPECT_EQ(out[c.bytes], 0xEE) << "wrote past one pixel";
  }
}

TEST(RowConverters, StepPicksNearestSourcePixels) {
  const uint32_t src[4] = {1, 2, 3, 4};
  uint32_t out[3] = {};
  // The positions 0, 1.33 and 2.67 lose their fractions and read indices 0, 1 and 2. Rounding
  // would read index 3 for the last and give 4.
  ConvertRow32(reinterpret_cast<uint8_t*>(out), src, 3, (4 << 20) / 3);  // 1.333 per pixel
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[1], 2u);
  EXPECT_EQ(out[2], 3u);
}

class PresentTest : public HeadlessTest {
 protected:
  // An output image as large as the frame loop's, with a distinct value per pixel.
  std::vector<uint32_t> Image() {
    std::vector<uint32_t> image(OutputImageBytes / 4);
    // The multiplier is odd, so distinct indices stay distinct modulo 2^32 and a pixel taken from
    // the wrong place shows up.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint32_t>(i * 2654435761u);
    return image;
  }
};

TEST_F(PresentTest, Fullscreen32BitCopiesTheImageUnchangedAtThePitch) {
  OfferAllDepths(640, 480);
  ASSERT_TRUE(StartScreen());
  const std::vector<uint32_t> image = Image();
  PresentImage(image.data());
  EXPECT_EQ(platform.flips, 1);
  // The pitch has to differ from the packed row size, or code that ignored it would still pass.
  EXPECT_NE(platform.backPitch, 640 * 4);
  for (int32_t y : {0, 1, 239, 479}) {
    for (int32_t x : {0, 1, 320, 639}) EXPECT_EQ(platform.BackPixel(x, y), image[y * 640 + x]);
  }
}

TEST_F(PresentTest, StretchStepsFullscreenAndWindowed) {
  Stretch s{};
  ScreenWidth = 640;
  ScreenHeight = 480;
  Windowed = 0;
  ASSERT_TRUE(ComputeStretch(&s));
  EXPECT_EQ(s.targetWidth, 640);
  EXPECT_EQ(s.stepX, 1 << 20);
  EXPECT_EQ(s.stepY, 1 << 20);
  // The side border counts twice, and so does the top one, plus the caption: 640 - 2 * 4 = 632 and
  // 480 - 2 * 4 - 20 = 452.
  platform.frameMetrics = {4, 4, 20};
  Windowed = 1;
  ASSERT_TRUE(ComputeStretch(&s));
  EXPECT_EQ(s.targetWidth, 632);
  EXPECT_EQ(s.targetHeight, 452);
  EXPECT_EQ(s.stepX, (640 << 20) / 632);
  EXPECT_EQ(s.stepY, (480 << 20) / 452);
}

TEST_F(PresentTest, WindowedShrinksIntoTheTargetAndCopiesTheClientArea) {
  platform.frameMetrics = {4, 4, 20};
  ASSERT_TRUE(StartScreen());
  const std::vector<uint32_t> image = Image();
  PresentImage(image.data());
  EXPECT_EQ(platform.copies, 1);
  EXPECT_EQ(platform.lastCopySource, (Rect32{0, 0, 632, 452}));
  const int32_t stepX = (640 << 20) / 632, stepY = (480 << 20) / 452;
  const int32_t x = 631, y = 451;
  // The last target pixel (631, 451) reads source (638, 478), because both steps and both products
  // are truncated.
  const uint32_t expected = image[((y * stepY) >> 20) * 640 + ((x * stepX) >> 20)];
  EXPECT_EQ(platform.BackPixel(x, y), expected);
  EXPECT_EQ(platform.BackPixel(632, 0), 0xCDCDCDCDu) << "column past the target";
}

TEST_F(PresentTest, TinyTargetsAndOddDepthsWriteNothingButAreStillShown) {
  ASSERT_TRUE(StartScreen());
  const std::vector<uint32_t> image = Image();
  const std::vector<uint8_t> before = platform.back;
  // 640 - 2 * 319 leaves two columns, which are still drawn, so the buffer must change here.
  platform.frameMetrics = {319, 0, 0};  // target width 2
  PresentImage(image.data());
  EXPECT_NE(platform.back, before);
  platform.back = before;
  platform.frameMetrics = {320, 0, 0};  // target width 0
  PresentImage(image.data());
  // No pixels are written at a depth of 8, yet the copy still happens and the lock is released.
  PixelDepth = 8;
  platform.frameMetrics = {0, 0, 0};
  PresentImage(image.data());
  EXPECT_EQ(platform.back, before);
  EXPECT_EQ(platform.copies, 3);
  EXPECT_FALSE(platform.locked);
}

TEST_F(PresentTest, FailuresAreReportedAndTheShowGoesOn) {
  ASSERT_TRUE(StartScreen());
  const std::vector<uint32_t> image = Image();
  platform.failing = {"LockBack"};
  PresentImage(image.data());
  EXPECT_EQ(platform.copies, 0);  // a lost surface drops the frame in silence
  EXPECT_EQ(platform.refreshWaits, 1) << "a dropped frame still waits for the refresh";
  // A failed unlock does not stop the copy, so one present reports both errors, in this order. The
  // copy counter includes the failed attempt.
  platform.failing = {"UnlockBack", "CopyToWindow"};
  PresentImage(image.data());
  EXPECT_EQ(platform.copies, 1);
  const std::vector<std::string> expected = {"backbuffer-unlocking failed",
                                             "backbuffer-flipping failed"};
  EXPECT_EQ(platform.messageBoxes, expected);
  EXPECT_EQ(platform.refreshWaits, 1) << "a frame that reaches the copy waits there, not again";
}

TEST_F(PresentTest, NothingHappensWhileTheSurfacesAreAbsentButTheFrameStillWaits) {
  ASSERT_TRUE(StartScreen());
  const std::vector<uint32_t> image = Image();
  ReleaseDisplay();
  PresentImage(image.data());
  // The surfaces gone after a failed reopen: DisplayReady is 0, and even with it set there
  // is nothing to lock.
  DisplayReady = 1;
  PresentImage(image.data());
  EXPECT_EQ(platform.copies, 0);
  EXPECT_TRUE(platform.messageBoxes.empty());
  EXPECT_EQ(platform.refreshWaits, 2);
}

// Every canvas Pixel holds a distinct non-zero-ish value, so anything of the canvas shown
// outside the 640 x 480 image (the working frame, leftovers of other sizes) is caught.
TEST_F(PresentTest, TheDoubledModeShowsTheImageAndBlackBesideAndBelowIt) {
  platform.modes.push_back({1280, 960, 32, HeadlessFormat(32)});
  ASSERT_TRUE(StartScreen());
  ASSERT_EQ(ScreenWidth, 1280);
  const std::vector<uint32_t> image = Image();
  PresentImage(image.data());
  for (int32_t y : {0, 1, 240, 479}) {
    // The image is read with rows ScreenWidth pixels apart, here 1280, though only the first 640
    // of each row are shown.
    for (int32_t x : {0, 1, 320, 639}) EXPECT_EQ(platform.BackPixel(x, y), image[y * 1280 + x]);
  }
  for (int32_t y = 0; y < 960; ++y) {
    // Beside the image the check starts at column 640; from row 480 down it covers the full width.
    for (int32_t x = y < 480 ? 640 : 0; x < 1280; ++x) {
      ASSERT_EQ(platform.BackPixel(x, y), 0u) << "(" << x << ", " << y << ") outside the image";
    }
  }
}

TEST_F(PresentTest, AWindowLargerThanTheImageIsBlackBesideItInEveryFormat) {
  const struct {
    int32_t depth;
    RowConverter convert;
  } formats[] = {{32, ConvertRow32}, {24, ConvertRow24}, {16, ConvertRow16}, {15, ConvertRow15}};
  // The sizes cover black on both sides, only beside the image, only below it, and an odd width
  // that makes 24-bit and 16-bit rows end off a four-byte boundary.
  const struct {
    int32_t width, height;
  } sizes[] = {{800, 600}, {900, 480}, {640, 700}, {2047, 2047}};
  const std::vector<uint32_t> image = Image();
  for (const auto& format : formats) {
    for (const auto& size : sizes) {
      // Each pass starts from a fresh platform and setup, so pixels or window state from the
      // previous size cannot satisfy the checks.
      platform = HeadlessPlatform{};
      SetUp();
      platform.desktopFormat = HeadlessFormat(format.depth);
      ASSERT_TRUE(StartScreen());
      platform.UserPlaceWindow({0, 0, size.width, size.height});
      // The new window size reaches ScreenWidth only through the message pump, so this must run
      // before presenting.
      PumpMessages();
      ASSERT_EQ(PixelDepth, format.depth);
      ASSERT_EQ(ScreenWidth, size.width);
      PresentImage(image.data());
      const auto converted = [&](int32_t x, int32_t y) {
        uint8_t bytes[4] = {};
        format.convert(bytes, &image[static_cast<size_t>(y) * size.width + x], 1, 1 << 20);
        uint32_t value = 0;
        // The byte count comes from the back buffer, since 15 bits take two bytes and depth / 8
        // would give one.
        for (int32_t i = 0; i < platform.backBytesPerPixel; ++i) value |= uint32_t{bytes[i]} << (8 * i);
        return value;
      };
      const std::string where = std::to_string(format.depth) + " bits, " +
                                std::to_string(size.width) + "x" + std::to_string(size.height);
      for (int32_t y = 0; y < size.height; ++y) {
        for (int32_t x = 0; x < size.width; ++x) {
          const bool inside = x < 640 && y < 480;
          ASSERT_EQ(platform.BackPixel(x, y), inside ? converted(x, y) : 0u)
              << where << " at (" << x << ", " << y << ")";
        }
      }
    }
  }
}
