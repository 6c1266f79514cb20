// Module image format, LoadModule and the waveforms.
#include <gtest/gtest.h>

#include <cmath>

#include "music/player/module_builder.h"

namespace {

// Builds small module images in memory, loads them through TestPlayer and checks what LoadModule
// leaves both in the PlayerState and in the image. TestPlayer takes its own padded copy and loads
// it in its constructor, so a test has to alter bytes before that and read results through
// player.image(). The last tests check the packed row encoding, which needs no player, and the
// waveform tables found in the state after a load.
ModuleBuilder OnePatternModule() {
  ModuleBuilder b;
  b.AddSample(Sample8({0, 10, 20, 30}));
  b.AddInstrument(Instrument::Single(0));
  b.AddPattern(4, {});
  return b;
}

TEST(LoadModule, AcceptsTheMagicAndRefusesAnyChangedByte) {
  const std::vector<uint8_t> good = OnePatternModule().Build();
  TestPlayer player(good);
  EXPECT_TRUE(player.loaded());
  EXPECT_EQ(Player, &player.state());
  EXPECT_EQ(player.state().masterVolume, 64);
  EXPECT_EQ(player.state().header.channelCount, 1u);
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> bad = good;
    // One flipped bit in each magic byte in turn, so a check that skipped a byte would fail here.
    bad[i] ^= 0x01;
    TestPlayer refused(bad);
    EXPECT_FALSE(refused.loaded()) << "byte " << i;
    EXPECT_EQ(refused.state().masterVolume, 64);
    EXPECT_EQ(refused.state().header.channelCount, 0u);
    EXPECT_EQ(refused.state().playing.load(), 0);
  }
}

TEST(LoadModule, TurnsEveryOffsetIntoAnAddress) {
  TestPlayer player(OnePatternModule().Build());
  const ModuleHeader& h = player.state().header;
  // Loading converts only the header copy in the state; the image keeps its plain offsets, so the
  // expected addresses can be computed from it afterwards.
  for (uint32_t p = 0; p < MaxPatterns; ++p)
    EXPECT_EQ(h.patternOffsets[p], player.image() + ReadU32(player.image() + HeaderPatternOffsets + 4 * p));
  EXPECT_EQ(h.patternOffsets[5], player.image());  // an empty entry is the image itself
  EXPECT_EQ(h.instrumentOffsets[0], player.image() + ModuleHeaderBytes);
  EXPECT_EQ(h.sampleOffsets[0], player.image() + ReadU32(player.image() + HeaderSampleDataOffset));
  EXPECT_EQ(h.sampleOffsets[2047], player.image());
}

TEST(LoadModule, UndoesDeltaCodingOnceAndClearsTheFlagInTheImage) {
  ModuleBuilder b = OnePatternModule();
  b.deltaCoded = true;
  std::vector<uint8_t> image = b.Build();
  const uint32_t at = ReadU32(&image[HeaderSampleDataOffset]);
  // Stored differences 5, 3, 250 and a 16-bit block after them.
  image[at] = 5;
  image[at + 1] = 3;
  image[at + 2] = 250;
  TestPlayer player(image);
  uint8_t* data = player.image() + at;
  EXPECT_EQ(data[0], 5);
  EXPECT_EQ(data[1], 8);
  // 5 + 3 + 250 = 258, which wraps to 2 in a byte.
  EXPECT_EQ(data[2], 2);
  EXPECT_EQ(ReadU16(player.image() + HeaderModuleFlags) & DeltaCodedSamples, 0);
  EXPECT_EQ(player.state().header.moduleFlags & DeltaCodedSamples, DeltaCodedSamples);  // copied before
  PlayerState again{};
  // A second load must find the flag cleared; summing again would give 13 and 15.
  LoadModule(&again, player.image());
  EXPECT_EQ(data[1], 8);
  EXPECT_EQ(data[2], 2);
}

TEST(LoadModule, DecodesSixteenBitDifferencesBehindTheBytes) {
  ModuleBuilder b;
  b.deltaCoded = true;
  b.AddSample(Sample8({1, 2, 3}));
  // Stored as -1000, 31000, 2768 and -1: the last two differences, -62768 and 65535, wrap to 16
  // bits, and so must the decoder's sum, which starts from 0 again after the byte block.
  b.AddSample(Sample16({-1000, 30000, -32768, 32767}));
  InstrumentSpec in;
  in.samples = {0, 1};
  b.AddInstrument(in);
  b.AddPattern(1, {});
  TestPlayer player(b.Build());
  const uint8_t* wide = player.state().header.sampleOffsets[1];
  const int32_t expect[] = {-1000, 30000, -32768, 32767};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadI16(wide + 2 * i), expect[i]);
  const uint8_t* narrow = player.state().header.sampleOffsets[0];
  EXPECT_EQ(narrow[2], 3);
}

TEST(PackedRows, EncodeCellsAsTheFormatSays) {
  std::vector<uint8_t> row;
  PackRow({Cell::Note(2, 49, 1), Cell::Fx(7, EffectPositionJump, 0x04)}, row);
  // 0x22 is the note flag 0x20 with channel 2, 0x87 the effect flag 0x80 with channel 7; the final
  // zero ends the row.
  EXPECT_EQ(row, (std::vector<uint8_t>{0x22, 49, 1, 0x87, 0x0B, 0x04, 0x00}));
  row.clear();
  PackRow({Cell::Volume(0, 0x30)}, row);
  // The flag bit keeps the first byte of a channel 0 cell from reading as the end of the row.
  EXPECT_EQ(row, (std::vector<uint8_t>{0x40, 0x30, 0x00}));
  row.clear();
  PackRow({}, row);
  EXPECT_EQ(row, (std::vector<uint8_t>{0x00}));
}

TEST(Waveforms, MatchTheirFormulas) {
  TestPlayer player(OnePatternModule().Build());
  const int8_t(*w)[256] = player.state().waveforms;
  for (int k = 0; k < 256; ++k) {
    const int sine = static_cast<int>(std::lround(64 * std::sin(2 * M_PI * (k % 128) / 256.0)));
    EXPECT_EQ(w[0][k], k < 128 ? sine : -sine) << k;
    // Integer division gives 0, 1, 1, 2, 2 up to 64 at 128, then -63 at 129, rising to 0 at 255.
    const int ramp = k <= 128 ? (k + 1) / 2 : -((256 - k) / 2);
    EXPECT_EQ(w[1][k], ramp) << k;
    EXPECT_EQ(w[2][k], (k >= 1 && k <= 128) ? 64 : -64) << k;
    EXPECT_EQ(w[3][k], -ramp) << k;
  }
  EXPECT_EQ(w[0][64], 64);
  EXPECT_EQ(w[0][192], -64);
  EXPECT_EQ(w[2][0], -64);
  EXPECT_EQ(w[1][128], 64);
}

}  // namespace
