/*
 * Checks how the stored pictures unpack into pixels and how PNG files pack into the same bit
 * layout. Samples of one or two bits sit lowest bits first, and expanding replaces each with a
 * palette colour. The tests go from hand-made bytes through the catalogue to the embedded blocks,
 * which must equal the ones rebuilt from the source pictures. The packing tests write PNG files
 * into a temporary directory, pack them, compare the bytes or the error texts, and delete the
 * directory at the end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "data/picture_blocks.h"
#include "png_fixture.h"
#include "common/picture_source.h"
#include "visual/pictures.h"

namespace {
constexpr Pixel Red = 0x00FF0000u;
constexpr Pixel White = 0x00FFFFFFu;

// The process id keeps test programs that run side by side out of each other's files. Calls within
// one process return the same directory, so a test may remove it just when it is done with the
// files.
std::string TempDir() {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("trelvin-pictures-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir.string();
}
}  // namespace

TEST(Pictures, ExpandReadsPairsAndBitsFromTheLowEnd) {
  // 0x1B is 00 01 10 11 in binary; taken from the low end the pairs are 3, 2, 1, 0. Sixteen pixels
  // use up the four bytes.
  uint8_t two[4] = {0x1B, 0, 0, 0};
  Pixel* p = ExpandPicture2(two, PictureCatalogue[0].palette, 16);
  EXPECT_EQ(p[0], White);  // index 3
  EXPECT_EQ(p[1], Red);    // index 2
  EXPECT_EQ(p[2], 0u);     // index 1
  EXPECT_EQ(p[3], White);  // index 0
  FreePages(p);

  uint8_t one[1] = {0x01};
  // Bit 0 is the one set bit, so pixel 0 takes palette entry 1 and pixels 1 to 7 take entry 0.
  Pixel* q = ExpandPicture1(one, PictureCatalogue[8].palette, 8);
  EXPECT_EQ(q[0], 0u);
  for (int k = 1; k < 8; ++k) EXPECT_EQ(q[k], Red);
  FreePages(q);
}

TEST(Pictures, CatalogueOfFourteen) {
  // Entries 5 and 6 share block 6 and differ by palette, which is how fourteen entries come from
  // thirteen blocks; from entry 6 on, the block number equals the index.
  const int32_t blocks[14] = {1, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10, 11, 12, 13};
  for (int32_t i = 0; i < PictureCount; ++i) {
    EXPECT_EQ(PictureCatalogue[i].block, blocks[i]) << i;
    EXPECT_EQ(PictureCatalogue[i].bits, PictureBlockBits(blocks[i])) << i;
  }
  // A frame has 320 x 240 = 76 800 pixels: 76 800 / 4 = 19 200 bytes at two bits each, 76 800 / 8
  // = 9 600 at one bit.
  EXPECT_EQ(PictureBlockBytes(1), 19200);
  EXPECT_EQ(PictureBlockBytes(6), 19200);
  EXPECT_EQ(PictureBlockBytes(2), 9600);
  EXPECT_EQ(PictureCatalogue[1].palette[0], White);
  EXPECT_EQ(PictureCatalogue[1].palette[1], Red);  // both non-zero: covers the frame
  // Palettes 0 .. 7 are stored one after another; 6 follows 5 and 7 follows 6.
  EXPECT_EQ(PictureCatalogue[6].palette, PictureCatalogue[5].palette + 4);
  EXPECT_EQ(PictureCatalogue[7].palette, PictureCatalogue[6].palette + 4);
  for (int32_t i = 8; i < 14; ++i) {
    EXPECT_EQ(PictureCatalogue[i].palette[0], Red);
    EXPECT_EQ(PictureCatalogue[i].palette[1], 0u);
  }
}

TEST(Pictures, FlashPicturesDifferOnlyAtStoredOne) {
  Pixel* pictures[14];
  ExpandPictures(PictureBlocks, pictures);
  int32_t differing = 0;
  for (int32_t n = 0; n < PicturePixels; ++n) {
    // Reads the stored pair in the order ExpandPicture2 uses: pixel 5 is in byte 1, shifted right
    // by 2.
    const uint32_t stored = (PictureBlock06[n / 4] >> (2 * (n % 4))) & 3u;
    if (stored == 1) {
      EXPECT_EQ(pictures[5][n], 0u);
      EXPECT_EQ(pictures[6][n], Red);
      ++differing;
    } else {
      ASSERT_EQ(pictures[5][n], pictures[6][n]);
    }
  }
  EXPECT_GT(differing, 0) << "the flash picture should use stored value 1 somewhere";
  for (auto* p : pictures) FreePages(p);
}

TEST(Pictures, EmbeddedBlocksMatchTheirSources) {
  std::vector<std::vector<uint8_t>> blocks;
  std::string error;
  ASSERT_TRUE(LoadPictureBlocks(TRELVIN_SOURCE_DIR "/content/pictures", &blocks, &error)) << error;
  for (int32_t b = 1; b <= PictureBlockCount; ++b) {
    // Has to stop the test on a mismatch: memcmp takes its length from the freshly packed block
    // and would run past a shorter embedded one.
    ASSERT_EQ(static_cast<int32_t>(blocks[b - 1].size()), PictureBlockBytes(b)) << b;
    EXPECT_EQ(0, std::memcmp(blocks[b - 1].data(), PictureBlocks[b - 1], blocks[b - 1].size()))
        << "src/data is out of date for " << PictureSourceName(b)
        << ": run tools/pack-pictures.sh";
  }
}

TEST(PictureSource, PacksIndexedDepths) {
  const std::string dir = TempDir();
  // The same indices are written at two depths, and the packed bytes must not depend on how the
  // PNG held them. The one-bit pattern changes phase every three rows, so a row packed in the
  // wrong place can show.
  auto pattern = [](int32_t x, int32_t y) { return static_cast<uint32_t>((x * 7 + y) % 4); };
  auto pattern1 = [](int32_t x, int32_t y) { return static_cast<uint32_t>((x + y / 3) % 2); };
  ASSERT_TRUE(WriteTestPng(dir + "/d2.png", 320, 240, PNG_COLOR_TYPE_PALETTE, 2, pattern));
  ASSERT_TRUE(WriteTestPng(dir + "/d8.png", 320, 240, PNG_COLOR_TYPE_PALETTE, 8, pattern));
  ASSERT_TRUE(WriteTestPng(dir + "/d1.png", 320, 240, PNG_COLOR_TYPE_PALETTE, 1, pattern1));
  ASSERT_TRUE(WriteTestPng(dir + "/d4.png", 320, 240, PNG_COLOR_TYPE_PALETTE, 4, pattern1));
  std::vector<uint8_t> a, b, c, d;
  std::string error;
  // A bit count of 0 takes the depth from the file, here 2. The 8-bit file needs the count spelled
  // out, because its own depth is not one a block can have.
  ASSERT_TRUE(PackPicturePng(dir + "/d2.png", 0, &a, &error)) << error;
  ASSERT_TRUE(PackPicturePng(dir + "/d8.png", 2, &b, &error)) << error;
  ASSERT_TRUE(PackPicturePng(dir + "/d1.png", 1, &c, &error)) << error;
  ASSERT_TRUE(PackPicturePng(dir + "/d4.png", 1, &d, &error)) << error;
  ASSERT_EQ(a.size(), 19200u);
  EXPECT_EQ(a, b);
  ASSERT_EQ(c.size(), 9600u);
  EXPECT_EQ(c, d);
  // Pixel 1 of row 0 has index 7 mod 4 = 3, in bits 2 .. 3 of byte 0; pixel 0 is index 0.
  EXPECT_EQ(a[0] & 0x0F, 0x0C);
  // Row 0 of the 1-bit pattern alternates 0, 1, ...: the odd bits are set.
  EXPECT_EQ(c[0], 0xAA);
  std::filesystem::remove_all(dir);
}

TEST(PictureSource, RefusesWhatIsNotAPictureSource) {
  const std::string dir = TempDir();
  auto zero = [](int32_t, int32_t) { return 0u; };
  // Index 1 everywhere except a 2 at (17, 3), so packing to one bit must name exactly that pixel.
  auto two = [](int32_t x, int32_t y) { return x == 17 && y == 3 ? 2u : 1u; };
  ASSERT_TRUE(WriteTestPng(dir + "/rgb.png", 320, 240, PNG_COLOR_TYPE_RGB, 8, zero));
  ASSERT_TRUE(WriteTestPng(dir + "/small.png", 100, 100, PNG_COLOR_TYPE_PALETTE, 1, zero));
  ASSERT_TRUE(WriteTestPng(dir + "/d1.png", 320, 240, PNG_COLOR_TYPE_PALETTE, 1, zero));
  ASSERT_TRUE(WriteTestPng(dir + "/d2.png", 320, 240, PNG_COLOR_TYPE_PALETTE, 2, zero));
  ASSERT_TRUE(WriteTestPng(dir + "/d8.png", 320, 240, PNG_COLOR_TYPE_PALETTE, 8, two));
  std::ofstream(dir + "/text.png") << "not a picture at all";
  {
    std::ifstream whole(dir + "/d8.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), {});
    std::ofstream(dir + "/cut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    // The header chunk's length made 200 MB: refused before libpng makes room for it.
    std::string lying = bytes;
    // Byte 8, right after the eight-byte signature, is the top byte of the big-endian chunk
    // length: 0x0000000D becomes 0x0C00000D, or 201 326 605 bytes.
    lying[8] = 0x0C;
    std::ofstream(dir + "/lying.png", std::ios::binary) << lying;
    // A picture's beginning followed by more than the largest picture file: refused unread.
    std::ofstream huge(dir + "/huge.png", std::ios::binary);
    // The stream closes at the end of this block, so the whole file is written out before the
    // packing below opens it.
    huge << bytes << std::string(MaxPictureFileBytes, '\0');
  }
  const struct {
    const char* file;
    int32_t bits;
    const char* message;
  } cases[] = {
      {"rgb.png", 1, "rgb.png: not an indexed PNG (colour type 2, need 3)"},
      {"small.png", 1, "small.png: size 100x100, need 320x240"},
      {"d1.png", 2, "d1.png: bit depth 1, the block needs 2 bits per pixel"},
      {"d2.png", 1, "d2.png: bit depth 2, the block needs 1 bit per pixel"},
      {"d8.png", 0, "d8.png: bit depth 8: give the block's bits per pixel (--bits 1 or 2)"},
      {"d8.png", 1, "d8.png: pixel (17, 3) has index 2, a 1-bit block holds indices below 2"},
      {"text.png", 1, "text.png: not a PNG file"},
      {"cut.png", 2, "cut.png: broken PNG"},
      {"lying.png", 2, "lying.png: broken PNG: a chunk runs past the end of the file"},
      {"huge.png", 2, "huge.png: larger than 4 MiB"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> packed;
    std::string error;
    EXPECT_FALSE(PackPicturePng(dir + "/" + c.file, c.bits, &packed, &error)) << c.file;
    // Searching backwards from position 0 is a prefix test: further detail may follow the message,
    // but nothing may come before the path.
    EXPECT_EQ(error.rfind(dir + "/" + c.message, 0), 0u) << "the whole path first: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  std::vector<uint8_t> packed;
  std::string error;
  EXPECT_FALSE(PackPicturePng(dir + "/missing.png", 1, &packed, &error));
  EXPECT_EQ(error, "cannot read " + dir + "/missing.png: No such file or directory");
  std::filesystem::remove_all(dir);
}
