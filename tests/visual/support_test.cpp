/*
 * Pins PixelMul's per-channel product, shifted right by eight, with three worked examples.
 */
#include <gtest/gtest.h>

#include "visual/support.h"

TEST(Support, PixelMulExamples) {
  EXPECT_EQ(PixelMul(0x00FFFFFFu, 0x00FFFFFFu), 0x00FEFEFEu);
  EXPECT_EQ(PixelMul(0x00FF8040u, 0x00808080u), 0x007F4020u);
  EXPECT_EQ(PixelMul(0xDEADBEEFu, 0x01010101u), 0u);
}
