// ValidateSampleStream: every cut point of a stream is refused with the part it falls in,
// block counts outside 15..the buffer's limit are refused, and sbc-decode reports it all.
#include <gtest/gtest.h>

#include "music/codec/codec_support.h"

namespace {

using namespace codectest;

// Returns the refusal text, or an empty string when the stream is accepted, so one comparison
// checks both the outcome and the wording.
std::string Check(const std::vector<uint8_t>& s, size_t stored = BareStreamStoredBytes) {
  std::string error;
  return ValidateSampleStream(s.data(), s.size(), stored, &error) ? "" : error;
}

// 40 blocks: groups of 16, 16 and 8; band 0 silent, band 1 at 2 bits, the rest at 4.
std::vector<uint8_t> KnownStream() {
  std::vector<Group> groups(3);
  for (int k = 0; k < 3; ++k) {
    groups[k].classes.fill(6);
    groups[k].classes[0] = 0;
    groups[k].classes[1] = 4;
    // The codes keep their default values, since the number of blocks and the classes alone set
    // the size: 16 blocks take 8 bytes a band at 4 bits and 4 bytes at 2 bits, and the last
    // group's 8 blocks take half that.
    groups[k].codes.resize(k == 2 ? 8 : 16);
  }
  return WriteStream(groups);
}

TEST(ValidateSampleStream, RefusesEveryCutNamingWhereItFalls) {
  const std::vector<uint8_t> s = KnownStream();
  // 4 + 2 x (12 + 4 + 30 x 8) + (12 + 2 + 30 x 4)
  ASSERT_EQ(s.size(), 4u + 2 * 256 + 134);
  EXPECT_EQ(Check(s), "");
  // A cut at size n makes byte n the first one missing, and the message names the part that byte
  // belongs to. Group 0 has its masks in bytes 4..15, band 1 in 16..19 and band 2 in 20..27; band
  // 31 ends at byte 259, so a cut at 260 falls in group 1. Band 0 is silent and has no codes to
  // cut.
  const std::pair<size_t, std::string> cuts[] = {
      {0, "stream ends inside BlockCount (0 of 4 bytes)"},
      {3, "stream ends inside BlockCount (3 of 4 bytes)"},
      {4, "stream ends inside the class masks of group 0 (blocks 0..15)"},
      {15, "stream ends inside the class masks of group 0 (blocks 0..15)"},
      {16, "stream ends inside the codes of band 1 in group 0 (blocks 0..15)"},
      {19, "stream ends inside the codes of band 1 in group 0 (blocks 0..15)"},
      {20, "stream ends inside the codes of band 2 in group 0 (blocks 0..15)"},
      {259, "stream ends inside the codes of band 31 in group 0 (blocks 0..15)"},
      {260, "stream ends inside the class masks of group 1 (blocks 16..31)"},
      {516, "stream ends inside the class masks of group 2 (blocks 32..39)"},
      {529, "stream ends inside the codes of band 1 in group 2 (blocks 32..39)"},
      {530, "stream ends inside the codes of band 2 in group 2 (blocks 32..39)"},
      {649, "stream ends inside the codes of band 31 in group 2 (blocks 32..39)"},
  };
  for (const auto& [size, message] : cuts)
    EXPECT_EQ(Check(std::vector<uint8_t>(s.begin(), s.begin() + static_cast<ptrdiff_t>(size))), message) << size;
  for (size_t size = 0; size < s.size(); ++size)
    EXPECT_NE(Check(std::vector<uint8_t>(s.begin(), s.begin() + static_cast<ptrdiff_t>(size))), "") << size;
  // Bytes after the last group are ignored.
  std::vector<uint8_t> padded = s;
  padded.insert(padded.end(), {0, 0, 0, 0});
  EXPECT_EQ(Check(padded), "");
}

// A stream of n blocks, every band silent: 12 bytes a group.
std::vector<uint8_t> SilentStream(uint32_t n) {
  // Rounds up to whole groups: 15 blocks need one group, 17 need two. The zero bytes give each
  // band class 0, which has no codes.
  std::vector<uint8_t> s(4 + 12 * ((n + 15) / 16), 0);
  for (int i = 0; i < 4; ++i) s[i] = static_cast<uint8_t>(n >> (8 * i));
  return s;
}

TEST(ValidateSampleStream, BlockCountLimits) {
  EXPECT_EQ(Check(SilentStream(0)), "BlockCount 0 is below 15, the blocks the decoder drops");
  EXPECT_EQ(Check(SilentStream(14)), "BlockCount 14 is below 15, the blocks the decoder drops");
  // The dropped blocks hold 15 x 32 = 480 samples, so a stream of exactly 15 blocks is accepted
  // and decodes to none.
  EXPECT_EQ(Check(SilentStream(15)), "");
  EXPECT_EQ(MaxStreamBlocks(BareStreamStoredBytes), 31812u);
  EXPECT_EQ(Check(SilentStream(31812)), "");
  EXPECT_EQ(Check(SilentStream(31813)),
            "BlockCount 31813 is above 31812, the most whose samples fit the 1 MiB module buffer");
  // No class masks follow these four bytes, yet the message is about the count: the limit takes
  // precedence over the stream ending early.
  EXPECT_EQ(Check({0xFF, 0xFF, 0xFF, 0xFF}),
            "BlockCount 4294967295 is above 31812, the most whose samples fit the 1 MiB module buffer");
  // Behind a larger stored part fewer blocks fit: 100 000 + 32 x 29 658 - 480 = 1 048 576.
  EXPECT_EQ(MaxStreamBlocks(100000), 29658u);
  EXPECT_EQ(Check(SilentStream(29658), 100000), "");
  EXPECT_NE(Check(SilentStream(29659), 100000), "");
  // With no room left the result is 0, below the least count of 15, so no block count can meet
  // both limits.
  EXPECT_EQ(MaxStreamBlocks(ModuleImageBytes), 0u);
}

TEST(SbcDecode, WritesRawAndWavAndRefusesBadStreams) {
  const std::string dir = ::testing::TempDir();
  const std::vector<uint8_t> stream = RandomStream(40, 77);
  WriteAll(dir + "good.sbc", stream);
  // Decoding in the test itself gives the reference for what the program writes.
  const std::vector<int8_t> expected = Decode(stream);

  ToolResult help = RunTool("sbc-decode", "--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: sbc-decode STREAM --out FILE.raw|FILE.wav [--rate HZ]"), std::string::npos);

  ASSERT_EQ(RunTool("sbc-decode", dir + "good.sbc --out " + dir + "out.raw").exitCode, 0);
  const std::string raw = ReadAll(dir + "out.raw");
  // 40 blocks give 800 samples. The size must hold before the memcmp below, which reads that many
  // bytes from both buffers.
  ASSERT_EQ(raw.size(), 32u * 40 - 480);
  EXPECT_EQ(std::memcmp(raw.data(), expected.data(), raw.size()), 0);

  ASSERT_EQ(RunTool("sbc-decode", dir + "good.sbc --out " + dir + "out.wav --rate 22050").exitCode, 0);
  const std::string wav = ReadAll(dir + "out.wav");
  ASSERT_EQ(wav.size(), 44 + raw.size());
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(ReadU16(reinterpret_cast<const uint8_t*>(wav.data()) + 22), 1);   // mono
  EXPECT_EQ(ReadU32(reinterpret_cast<const uint8_t*>(wav.data()) + 24), 22050u);
  EXPECT_EQ(ReadU16(reinterpret_cast<const uint8_t*>(wav.data()) + 34), 8);
  EXPECT_EQ(ReadU32(reinterpret_cast<const uint8_t*>(wav.data()) + 40), raw.size());
  // 8-bit WAV points are unsigned with silence at 128, so -128, 0 and 127 are stored as 0, 128 and
  // 255.
  for (size_t i = 0; i < raw.size(); ++i)
    ASSERT_EQ(static_cast<uint8_t>(wav[44 + i]), static_cast<uint8_t>(expected[i] + 128)) << i;
  ASSERT_EQ(RunTool("sbc-decode", dir + "good.sbc --out " + dir + "default.wav").exitCode, 0);
  // Without --rate the header says 8363 Hz. The string from ReadAll lives until the end of the
  // full expression, so the pointer into it is still valid while ReadU32 reads.
  EXPECT_EQ(ReadU32(reinterpret_cast<const uint8_t*>(ReadAll(dir + "default.wav").data()) + 24), 8363u);

  std::vector<Group> oneGroup(1);
  oneGroup[0].classes.fill(3);
  oneGroup[0].codes.resize(16);
  std::vector<uint8_t> cut = WriteStream(oneGroup);
  cut[0] = 40;        // BlockCount says 40
  // Bands 0..7 fill bytes 16..79 at 8 bytes each, so the 83 bytes kept end three bytes into band
  // 8. The raised count does not change group 0, which still covers blocks 0..15.
  cut.resize(4 + 12 + 8 * 8 + 3);  // inside band 8's codes
  WriteAll(dir + "cut.sbc", cut);
  WriteAll(dir + "short.sbc", SilentStream(10));
  const std::pair<std::string, std::string> errors[] = {
      {"", "sbc-decode: no stream file given (see --help)\n"},
      {dir + "good.sbc", "sbc-decode: no output file given: --out FILE.raw|FILE.wav (see --help)\n"},
      {dir + "good.sbc --out", "sbc-decode: --out needs a value (see --help)\n"},
      {dir + "good.sbc --out x.raw --rate 0", "sbc-decode: --rate wants a sample rate in Hz from 1 to 1000000, not \"0\" (see --help)\n"},
      {dir + "good.sbc --out x.raw --bogus", "sbc-decode: unknown option --bogus (see --help)\n"},
      {dir + "cut.sbc --out x.raw",
       "sbc-decode: " + dir + "cut.sbc: stream ends inside the codes of band 8 in group 0 (blocks 0..15)\n"},
      {dir + "short.sbc --out x.raw",
       "sbc-decode: " + dir + "short.sbc: BlockCount 10 is below 15, the blocks the decoder drops\n"},
      {dir + "none.sbc --out x.raw", "sbc-decode: cannot read " + dir + "none.sbc: No such file or directory\n"},
  };
  // The whole of stderr is compared, so an extra line or a changed word fails the case as surely
  // as a wrong exit code.
  for (const auto& [args, message] : errors) {
    ToolResult r = RunTool("sbc-decode", args);
    EXPECT_EQ(r.exitCode, 1) << args;
    EXPECT_EQ(r.err, message) << args;
  }
}

}  // namespace
