// The decoder: dequantisation, group reading, the window and matrix, output conversion,
// what DecodeSamples writes, its two paths against the reference steps, and the module
// image assembly.
#include <gtest/gtest.h>

#include <cstring>

#include "music/codec/codec_support.h"
#include "support/vector_path.h"

namespace {

using namespace codectest;

// A one-group record (masks and codes) for ReadBlockGroup, from an independent writer.
std::vector<uint8_t> GroupRecord(const Group& g) {
  std::vector<uint8_t> out;
  AppendGroup(out, g);
  return out;
}

TEST(ReadBlockGroup, DequantisesEveryCodeOfEveryClass) {
  // Band b has class b % 8 (class 0 included); block j carries code j - 8, so 4-bit bands
  // see every code -8..7 and 2-bit bands the low two bits of it.
  Group g;
  for (uint32_t b = 0; b < 32; ++b) g.classes[b] = static_cast<uint8_t>(b % 8);
  g.codes.resize(16);
  for (int j = 0; j < 16; ++j) g.codes[j].fill(j - 8);
  const std::vector<uint8_t> record = GroupRecord(g);
  std::unique_ptr<DecoderState> st(new DecoderState());
  EXPECT_EQ(ReadBlockGroup(st.get(), record.data(), 16), record.size());
  const double scale[8] = {0, 1, 2, 4, 4, 8, 16, 16};  // class 7 decodes as class 6
  for (uint32_t b = 0; b < 32; ++b) {
    const uint32_t cls = b % 8;
    for (int j = 0; j < 16; ++j) {
      double expected = 0;
      if (ClassBits[cls] == 2) {
        const int twoBit[4] = {0, 1, -2, -1};  // codes 0b00, 0b01, 0b10, 0b11
        expected = (twoBit[(j - 8) & 3] + 0.5) * scale[cls];
      } else if (cls != 0) {
        expected = (j - 8 + 0.5) * scale[cls];
      }
      EXPECT_EQ(st->Bands[j][b], expected) << "band " << b << " class " << cls << " block " << j;
    }
  }
  // The examples: 0b10 -> -1.5 x Scale, 0b11 -> -0.5, 0b00 -> +0.5, 0b01 -> +1.5;
  // 0b1000 -> -7.5 x Scale, 0b0111 -> +7.5. No code gives 0.
  EXPECT_EQ(st->Bands[6][2], -1.5 * 2);   // code -2 = 0b10 at class 2
  EXPECT_EQ(st->Bands[7][4], -0.5 * 4);   // code -1 = 0b11 at class 4
  EXPECT_EQ(st->Bands[8][1], 0.5 * 1);    // code 0
  EXPECT_EQ(st->Bands[9][1], 1.5 * 1);    // code 1
  EXPECT_EQ(st->Bands[0][6], -7.5 * 16);  // code 0b1000 at class 6
  EXPECT_EQ(st->Bands[15][7], 7.5 * 16);  // code 0b0111 at class 7
}

TEST(ReadBlockGroup, LastGroupOfTwoBlocksUsesOneBytePerBand) {
  // Band 0, class 1: codes 0b10 and 0b01 in the top four bits; the low four bits are
  // padding and set here to show they are ignored. Band 5, class 3: 0b1000 and 0b0111
  // fill the byte. Every other band is silent.
  std::vector<uint8_t> record;
  PutU32(record, 0);                    // ClassMask2
  PutU32(record, 1u << 5);              // ClassMask1
  PutU32(record, (1u << 0) | (1u << 5));  // ClassMask0
  record.push_back(0x9F);               // 10 01 1111
  record.push_back(0x87);               // 1000 0111
  record.push_back(0xEE);               // not part of the group
  std::unique_ptr<DecoderState> st(new DecoderState());
  for (auto& row : st->Bands)
    for (double& v : row) v = 99;
  EXPECT_EQ(ReadBlockGroup(st.get(), record.data(), 2), 14u);
  EXPECT_EQ(st->Bands[0][0], -1.5);
  EXPECT_EQ(st->Bands[1][0], 1.5);
  EXPECT_EQ(st->Bands[0][5], -30.0);
  EXPECT_EQ(st->Bands[1][5], 30.0);
  EXPECT_EQ(st->Bands[0][1], 0.0);
  EXPECT_EQ(st->Bands[1][31], 0.0);
  EXPECT_EQ(st->Bands[2][0], 99);  // rows from G on keep stale values
}

TEST(InitSynthesis, WindowMatrixAndClearedOverlap) {
  std::unique_ptr<DecoderState> st(new DecoderState());
  for (double& v : st->Overlap) v = 5;
  InitSynthesis(st.get());
  EXPECT_NEAR(st->Window[0], -0.000018, 0.0000005);
  EXPECT_NEAR(st->Window[255], -1.14429, 0.000005);
  EXPECT_NEAR(st->Window[256], 1.14498, 0.000005);
  // Undoing the sign of the alternate blocks of 64 gives a shape symmetric about 256 with
  // its peak there: a wrong block sign breaks the symmetry.
  auto shape = [&](int i) { return (i & 64) != 0 ? -st->Window[i] : st->Window[i]; };
  for (int i = 1; i < 512; ++i) {
    EXPECT_NEAR(shape(i), shape(512 - i), 1e-12) << i;
    EXPECT_LE(std::fabs(st->Window[i]), st->Window[256]) << i;
  }
  EXPECT_EQ(st->Matrix[0][16], 1.0);   // n = 0
  EXPECT_EQ(st->Matrix[31][16], 1.0);
  EXPECT_DOUBLE_EQ(st->Matrix[0][0], std::cos(-16 * M_PI / 64));
  EXPECT_DOUBLE_EQ(st->Matrix[3][63], std::cos(7 * 47 * M_PI / 64));
  for (double v : st->Overlap) EXPECT_EQ(v, 0.0);
}

TEST(OutputSample, TruncatesTowardZeroAndClamps) {
  const std::pair<double, int> cases[] = {{127.9, 127}, {200.0, 127},  {-0.9, 0},    {-128.7, -128},
                                          {-300.0, -128}, {0.99, 0},    {-1.0, -1},  {-127.99, -127}};
  for (const auto& [v, expected] : cases) EXPECT_EQ(OutputSample(v), expected) << v;
}

TEST(DecodeSamples, WritesExactly32NMinus480BytesAndNothingElse) {
  for (uint32_t n : {15u, 16u, 17u, 33u, 50u}) {
    const std::vector<uint8_t> stream = RandomStream(n, n);
    std::vector<int8_t> buffer(32 * n + 256, 0x5A);
    std::unique_ptr<DecoderState> st(new DecoderState());
    EXPECT_EQ(DecodeSamples(st.get(), stream.data(), buffer.data() + 100), 32 * n - 480) << n;
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(buffer[i], 0x5A) << n << " " << i;
    for (size_t i = 100 + 32 * n - 480; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0x5A) << n << " " << i;
    // What is written is every sample from the 481st on.
    const std::vector<int8_t> all = ReferenceSamples(stream);
    EXPECT_EQ(std::vector<int8_t>(buffer.begin() + 100, buffer.begin() + 100 + (32 * n - 480)),
              std::vector<int8_t>(all.begin() + 480, all.end()))
        << n;
  }
}

TEST(DecodeSamples, FewerThan15BlocksWriteNothing) {
  const std::vector<uint8_t> stream = RandomStream(14, 1);
  int8_t sentinel[4] = {1, 2, 3, 4};
  std::unique_ptr<DecoderState> st(new DecoderState());
  EXPECT_EQ(DecodeSamples(st.get(), stream.data(), sentinel), 0u);
  EXPECT_EQ(sentinel[0], 1);
}

// Both paths against the reference steps, on streams that are silent, quiet, dense, loud
// enough to clip at both ends, and mixed, with last groups of every size from 1 to 16.
TEST(DecodeSamples, VectorAndPlainPathsMatchTheReferenceByteForByte) {
  struct Case {
    uint32_t blocks;
    double silent;
    uint32_t seed;
  };
  const Case cases[] = {{15, 1.0, 1}, {31, 0.0, 2}, {47, 0.5, 3}, {200, 0.2, 4}, {257, 0.9, 5}, {330, 0.0, 6}};
  int clipped = 0;
  for (const Case& c : cases) {
    for (uint32_t extra = 0; extra < (c.blocks == 200 ? 16u : 1u); ++extra) {
      const std::vector<uint8_t> stream = RandomStream(c.blocks + extra, c.seed * 100 + extra, c.silent);
      const std::vector<int8_t> all = ReferenceSamples(stream);
      const std::vector<int8_t> expected(all.begin() + 480, all.end());
      for (int8_t v : expected) clipped += v == 127 || v == -128;
      const bool before = SetVectorPath(true);
      EXPECT_EQ(Decode(stream), expected) << "vector path, " << c.blocks + extra << " blocks";
      SetVectorPath(false);
      EXPECT_EQ(Decode(stream), expected) << "plain path, " << c.blocks + extra << " blocks";
      SetVectorPath(before);
    }
  }
  EXPECT_GT(clipped, 100);  // the clamp took part
}

TEST(BuildModuleImage, CopiesTheStoredPartAndDecodesBehindIt) {
  std::vector<uint8_t> stored(31047);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::vector<uint8_t> stream = RandomStream(100, 9);
  const uint8_t* image = BuildModuleImage(stored.data(), stored.size(), stream.data());
  EXPECT_EQ(std::memcmp(image, stored.data(), stored.size()), 0);
  const std::vector<int8_t> samples = Decode(stream);
  EXPECT_EQ(std::memcmp(image + stored.size(), samples.data(), samples.size()), 0);
  for (size_t i = stored.size() + samples.size(); i < ModuleImageBytes; ++i) ASSERT_EQ(image[i], 0) << i;
}

}  // namespace
