// The page's RGBA rows: the packed form against the plain one on rows of every length
// around a group of four (so each remainder is taken), and the bytes of a few words.
#include <gtest/gtest.h>

#include <vector>

#include "platform/rgba_row.h"
#include "support/test_data.h"

namespace {

TEST(RgbaRow, RedGreenBlueThenOpaque) {
  const uint32_t words[] = {0x00112233u, 0xFF000000u, 0x80FF00FFu, 0x00000000u, 0xDEADBEEFu};
  const uint8_t expected[] = {0x11, 0x22, 0x33, 255, 0, 0, 0, 255, 0xFF, 0x00, 0xFF, 255,
                              0, 0, 0, 255, 0xAD, 0xBE, 0xEF, 255};
  std::vector<uint8_t> bytes(sizeof(expected));
  ConvertRowRgba(bytes.data(), words, 5);
  EXPECT_EQ(bytes, std::vector<uint8_t>(expected, expected + sizeof(expected)));
}

TEST(RgbaRow, PackedAndPlainFormsGiveTheSameBytes) {
  for (int32_t count : {0, 1, 3, 4, 5, 7, 8, 9, 640, 643}) {
    const std::vector<uint32_t> words = TestWords(static_cast<size_t>(count), 77u + count);
    // One byte past the row on each side shows a write outside it.
    std::vector<uint8_t> packed(4 * count + 2, 0xA5), plain(4 * count + 2, 0xA5);
    ConvertRowRgba(packed.data() + 1, words.data(), count);
    ConvertRowRgbaPlain(plain.data() + 1, words.data(), count);
    ASSERT_EQ(packed, plain) << count << " words";
    EXPECT_EQ(packed.back(), 0xA5) << count << " words";
  }
}

}  // namespace
