/*
 * Checks the pixel arithmetic, level table, random numbers, small numeric helpers and page
 * allocator against worked values and properties. PixelMul is tried on every byte pair in each
 * lane, while PixelAddSat is compared with a slow bytewise reference over a long run of generated
 * words. The random test sets the shared RandomSeed itself, so its expected values don't depend on
 * earlier draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "support/support.h"
#include "support/test_data.h"

namespace {
uint32_t ReferenceAddSat(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int k = 0; k < 4; ++k) {
    // The sum is held in 32 bits, so it can pass 255 and be clamped before it is shifted back:
    // 0xFF + 0x80 = 383 becomes 255.
    uint32_t s = ((a >> (8 * k)) & 0xFF) + ((b >> (8 * k)) & 0xFF);
    if (s > 255) s = 255;
    r |= s << (8 * k);
  }
  return r;
}
}  // namespace

TEST(Support, PixelMulExamples) {
  EXPECT_EQ(PixelMul(0x00FFFFFFu, 0x00FFFFFFu), 0x00FEFEFEu);
  EXPECT_EQ(PixelMul(0x00FF8040u, 0x00808080u), 0x007F4020u);
  EXPECT_EQ(PixelMul(0xDEADBEEFu, 0x01010101u), 0u);
}

TEST(Support, PixelAddSatExamples) {
  EXPECT_EQ(PixelAddSat(0x00FF0000u, 0x00800000u), 0x00FF0000u);
  EXPECT_EQ(PixelAddSat(0xFF000000u, 0x01000000u), 0xFF000000u);  // the top byte saturates too
  EXPECT_EQ(PixelAddSat(0x01FF7F80u, 0x01018080u), 0x02FFFFFFu);  // no carry between bytes
}

// Every pair of byte values in every byte of the word, with noise in the other three:
// each byte is the product of its pair scaled down by 256 and rounded down, whatever
// the other bytes hold (no carry or borrow between them).
TEST(Support, PixelMulScalesEachByteOnItsOwn) {
  uint32_t noise = 99;
  for (int lane = 0; lane < 4; ++lane) {
    const int shift = 8 * lane;
    const uint32_t others = ~(0xFFu << shift);
    for (uint32_t x = 0; x < 256; ++x) {
      for (uint32_t y = 0; y < 256; ++y) {
        const uint32_t a = (NextTestWord(&noise) & others) | (x << shift);
        const uint32_t b = (NextTestWord(&noise) & others) | (y << shift);
        const uint32_t product = PixelMul(a, b);
        // The largest result is 255 * 255 / 256 = 254, so full times full loses one step.
        ASSERT_EQ((product >> shift) & 0xFFu, x * y / 256) << "byte " << lane << ": " << x << " * " << y;
        ASSERT_EQ(product & others, PixelMul(a & others, b & others)) << "byte " << lane << " reached the others";
      }
    }
  }
}

TEST(Support, PixelAddSatMatchesItsBytewiseDefinition) {
  uint32_t a = 12345, b = 67890;
  for (int i = 0; i < 200000; ++i) {
    NextTestWord(&a);
    // A different multiplier from NextTestWord's keeps b from following a in step.
    b = b * 22695477u + 1u;
    ASSERT_EQ(PixelAddSat(a, b), ReferenceAddSat(a, b));
  }
}

TEST(Support, LevelTableEntryZeroActsAsAZeroWeight) {
  EXPECT_EQ(LevelTable[0], 0x01010101u);
  EXPECT_EQ(LevelTable[1], 0x01010101u);
  EXPECT_EQ(LevelTable[178], 178u * 0x01010101u);
  EXPECT_EQ(LevelTable[255], 0xFFFFFFFFu);
  // An entry of 1 in each byte still gives zero, since 255 * 1 / 256 rounds down to 0.
  EXPECT_EQ(PixelMul(0x00FFFFFFu, LevelTable[0]), 0u);
}

TEST(Support, NextRandomFromSeedOne) {
  RandomSeed = 1;
  const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724};
  for (int32_t value : expected) EXPECT_EQ(NextRandom(), value);
  for (int i = 0; i < 100000; ++i) {
    const int32_t r = NextRandom();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
  }
  RandomSeed = 1;
}

TEST(Support, SmallRoutines) {
  EXPECT_EQ(TruncToInt(2.7), 2);
  EXPECT_EQ(TruncToInt(-2.7), -2);
  EXPECT_EQ(TruncToInt(127.5), 127);
  // Above the 32-bit range, so the result must be 64 bits wide.
  EXPECT_EQ(TruncToInt(5e9), 5000000000LL);
  EXPECT_EQ(TruncToInt(1e30), INT64_MIN);  // out of range: the processor's indefinite value
  EXPECT_EQ(TruncToInt(std::nan("")), INT64_MIN);
  EXPECT_EQ(CountBits(0x000007E0u), 6);
  EXPECT_EQ(CountBits(0x000003E0u), 5);
  EXPECT_EQ(CountBits(0xFFFFFFFFu), 32);
  EXPECT_EQ(AbsInt(-7), 7);
  EXPECT_EQ(AbsInt(7), 7);
  EXPECT_EQ(Sine(0.0), 0.0);
  EXPECT_EQ(Cosine(0.0), 1.0);
}

TEST(Support, AllocPagesGivesZeroFilledBlocks) {
  const size_t size = 1228800;
  auto* block = static_cast<uint8_t*>(AllocPages(size));
  ASSERT_NE(block, nullptr);
  // A stride just under 4096 probes every 4 KiB page at a shifting offset; it stops at 1227900, so
  // the last byte is checked separately.
  for (size_t i = 0; i < size; i += 4093) ASSERT_EQ(block[i], 0);
  EXPECT_EQ(block[size - 1], 0);
  std::memset(block, 0xAB, size);
  FreePages(block);
  FreePages(nullptr);
}
