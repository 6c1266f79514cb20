// ValidateModule: good images pass, each kind of fault is named, and damaged files are
// refused or play safely (the suite also runs under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "music/player/module_builder.h"

namespace {

// Samples of both widths and loop kinds, envelopes, jumps and breaks, delta coding.
std::vector<uint8_t> GoodModule() { return VariedModule(); }

uint32_t InstrumentAt(const std::vector<uint8_t>& m, int k) { return ReadU32(&m[HeaderInstrumentOffsets + 4 * k]); }
uint32_t PatternAt(const std::vector<uint8_t>& m, int p) { return ReadU32(&m[HeaderPatternOffsets + 4 * p]); }
void Put32(std::vector<uint8_t>& m, size_t at, uint32_t v) {
  for (int b = 0; b < 4; ++b) m[at + b] = static_cast<uint8_t>(v >> (8 * b));
}

std::string Check(const std::vector<uint8_t>& m) {
  std::string error;
  return ValidateModule(m.data(), m.size(), &error) ? "" : error;
}

TEST(ValidateModule, AcceptsWellFormedImages) {
  EXPECT_EQ(Check(GoodModule()), "");
  ModuleBuilder minimal;
  minimal.AddPattern(1, {});
  EXPECT_EQ(Check(minimal.Build()), "");
}

TEST(ValidateModule, NamesEachFault) {
  using Edit = std::function<void(std::vector<uint8_t>&)>;
  const std::vector<std::pair<Edit, std::string>> cases = {
      {[](auto& m) { m.resize(100); }, "too short"},
      {[](auto& m) { m[0] = 'Q'; }, "magic"},
      {[](auto& m) { Put32(m, HeaderSongLength, 0); }, "songLength"},
      {[](auto& m) { Put32(m, HeaderSongLength, 257); }, "songLength"},
      {[](auto& m) { Put32(m, HeaderRestartPosition, 3); }, "restartPosition"},
      {[](auto& m) { Put32(m, HeaderChannelCount, 0); }, "channelCount"},
      {[](auto& m) { Put32(m, HeaderChannelCount, 33); }, "channelCount"},
      {[](auto& m) { Put32(m, HeaderInstrumentCount, 129); }, "instrumentCount"},
      {[](auto& m) { Put32(m, HeaderInstrumentCount, 3); }, "instrument 3: empty entry"},
      {[](auto& m) { m[HeaderInitialSpeed] = 0; }, "initialSpeed"},
      {[](auto& m) { m[HeaderInitialSpeed] = 32; }, "initialSpeed"},
      {[](auto& m) { m[HeaderInitialTempo] = 0; }, "initialTempo"},
      {[](auto& m) { m[HeaderModuleFlags] |= 0x80; }, "has unknown bits 0x0080"},
      {[](auto& m) { Put32(m, HeaderInstrumentOffsets + 4, static_cast<uint32_t>(m.size() - 10)); }, "instrument 2: offset"},
      {[](auto& m) { Put32(m, InstrumentAt(m, 1), 1000000); }, "sample headers"},
      {[](auto& m) { m[InstrumentAt(m, 0) + InstrumentAutoVibratoType] = 4; }, "autoVibratoType"},
      {[](auto& m) { m[InstrumentAt(m, 0) + InstrumentAutoVibratoSweep] = 128; }, "autoVibratoSweep"},
      {[](auto& m) { m[InstrumentAt(m, 0) + InstrumentAutoVibratoDepth] = 16; }, "autoVibratoDepth"},
      {[](auto& m) { m[InstrumentAt(m, 0) + InstrumentVolumeEnvelope] = 12; }, "lastPoint"},
      {[](auto& m) { m[InstrumentAt(m, 0) + InstrumentVolumeEnvelope + EnvelopeSustainPoint] = 3; }, "sustainPoint"},
      {[](auto& m) { m[InstrumentAt(m, 0) + InstrumentPanningEnvelope + EnvelopeLoopEndPoint] = 1; }, "panning envelope: loop"},
      {[](auto& m) { m[InstrumentAt(m, 0) + InstrumentVolumeEnvelope + EnvelopeLoopStartPoint] = 2,
                     m[InstrumentAt(m, 0) + InstrumentVolumeEnvelope + EnvelopeLoopEndPoint] = 1; }, "loop 2..1"},
      {[](auto& m) { m[InstrumentAt(m, 0) + InstrumentVolumeEnvelope + EnvelopePoints + EnvelopePointBytes] = 0; }, "segmentTicks 0"},
      {[](auto& m) { m[InstrumentAt(m, 0) + InstrumentVolumeEnvelope + EnvelopePoints + PointValue] = 65; }, "value 65"},
      {[](auto& m) { m[InstrumentAt(m, 0) + InstrumentPanningEnvelope + EnvelopePoints + PointValue + 1] = 1; }, "value 288"},
      {[](auto& m) { Put32(m, InstrumentAt(m, 0) + InstrumentFixedBytes + SampleIndex, 2048); }, "sampleIndex"},
      {[](auto& m) { m[InstrumentAt(m, 0) + InstrumentFixedBytes + SampleFlagsByte] |= SampleBackwards; }, "direction flag"},
      {[](auto& m) { m[InstrumentAt(m, 0) + InstrumentFixedBytes + SampleDefaultVolume] = 65; }, "defaultVolume"},
      {[](auto& m) { Put32(m, InstrumentAt(m, 0) + InstrumentFixedBytes + SampleLoopStart, 8); }, "loopStart 8 not below loopEnd 8"},
      {[](auto& m) { Put32(m, InstrumentAt(m, 0) + InstrumentFixedBytes + SampleLoopEnd, 0x80000000u); }, "beyond 2^31"},
      {[](auto& m) { Put32(m, InstrumentAt(m, 1) + InstrumentFixedBytes + SampleHeaderBytes + SampleLoopEnd, 1000000); }, "instrument 2 sample 1: sample data block 2"},
      {[](auto& m) { Put32(m, HeaderSampleOffsets + 4 * 2, static_cast<uint32_t>(m.size() - 2)); }, "block 2 (offset"},
      {[](auto& m) { Put32(m, HeaderPatternOffsets, static_cast<uint32_t>(m.size())); }, "pattern 0 (order 0): offset"},
      {[](auto& m) { Put32(m, PatternAt(m, 1), 0); }, "pattern 1 (order 1): no rows"},
      {[](auto& m) { Put32(m, PatternAt(m, 1), 1000); }, "pattern 1 (order 1): row "},
      {[](auto& m) { m[PatternAt(m, 0) + PatternRows] = 0x23; }, "channel 3 not below channelCount 3"},
      {[](auto& m) { m[PatternAt(m, 0) + PatternRows + 3] = 0x20; }, "channel 0 out of channel order"},
      {[](auto& m) { m[PatternAt(m, 0) + PatternRows + 1] = 98; }, "note 98"},
      {[](auto& m) { Put32(m, HeaderDeltaBytes, 1000000); }, "delta-coded sample region runs past"},
      {[](auto& m) { Put32(m, HeaderSampleDataOffset, PatternAt(m, 1)); }, "overlaps"},
  };
  for (const auto& [edit, expected] : cases) {
    std::vector<uint8_t> m = GoodModule();
    edit(m);
    const std::string error = Check(m);
    EXPECT_NE(error.find(expected), std::string::npos) << "expected \"" << expected << "\", got \"" << error << "\"";
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

// Loads an image that passed validation and plays it for a while: nothing may read
// outside it or hang.
void PlayBriefly(std::vector<uint8_t> image, uint32_t startOrder) {
  TestPlayer player(std::move(image));
  ASSERT_TRUE(player.loaded());
  StartSong(startOrder);
  std::vector<int32_t> buffer(2 * 1102);
  for (int i = 0; i < 20; ++i) RenderFrames(buffer.data(), 1102);
}

// A flag byte that names a channel and carries none of note, volume and effect is a cell
// of zeros. Such images are accepted and play exactly as the same cells written out with
// effect 000; bare flags are still held to the channel rules and the end of the file.
std::vector<uint8_t> WithPattern0(std::vector<uint8_t> image, const std::vector<uint8_t>& rows, uint32_t rowCount) {
  Put32(image, HeaderPatternOffsets, static_cast<uint32_t>(image.size()));
  for (int b = 0; b < 4; ++b) image.push_back(static_cast<uint8_t>(rowCount >> (8 * b)));
  image.insert(image.end(), rows.begin(), rows.end());
  return image;
}

std::vector<int32_t> Render(std::vector<uint8_t> image, uint32_t frames) {
  TestPlayer player(std::move(image));
  EXPECT_TRUE(player.loaded());
  StartSong(0);
  std::vector<int32_t> out(2 * frames);
  RenderFrames(out.data(), frames);
  return out;
}

TEST(ValidateModule, CellsThatCarryNothingAreAcceptedAndPlayAsZeros) {
  ModuleBuilder b;
  b.channels = 3;
  b.speed = 3;
  b.AddSample(Sample8({0, 60, 120, 60, 0, -60, -120, -60}));
  b.AddInstrument(Instrument::Single(0));
  b.AddPattern(1, {});
  b.deltaCoded = false;
  const std::vector<uint8_t> base = b.Build();
  // Row 0: a note on channel 0, bare cells on 1 and 2; row 1: a bare cell on 1, a note on
  // 2; row 2: a volume on 0, a bare cell on 2 (the last channel); row 3 empty.
  const std::vector<uint8_t> bare = {0x20, 49, 1, 0x01, 0x02, 0,  0x01, 0x22, 61, 1, 0,
                                     0x40, 0x20, 0x02, 0,     0};
  const std::vector<uint8_t> written = {0x20, 49, 1, 0x81, 0, 0, 0x82, 0, 0, 0,    0x81, 0, 0, 0x22, 61, 1, 0,
                                        0x40, 0x20, 0x82, 0, 0, 0,    0};
  const std::vector<uint8_t> bareImage = WithPattern0(base, bare, 4);
  const std::vector<uint8_t> writtenImage = WithPattern0(base, written, 4);
  EXPECT_EQ(Check(bareImage), "");
  EXPECT_EQ(Check(writtenImage), "");
  const std::vector<int32_t> played = Render(bareImage, 44100);
  EXPECT_EQ(played, Render(writtenImage, 44100));
  EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](int32_t v) { return v != 0; }));

  const std::vector<std::pair<std::vector<uint8_t>, std::string>> refused = {
      {{0x03, 0}, "row 0 channel 3 not below channelCount 3"},
      {{0x02, 0x01, 0}, "row 0 channel 1 out of channel order"},
      {{0x01, 0x01, 0}, "row 0 channel 1 out of channel order"},
      {{0x01}, "row 0 runs past the end of the file"},
      {{0x01, 0x02}, "row 0 runs past the end of the file"},
  };
  for (const auto& [rows, expected] : refused) {
    const std::string error = Check(WithPattern0(base, rows, 1));
    EXPECT_NE(error.find(expected), std::string::npos) << "expected \"" << expected << "\", got \"" << error << "\"";
  }
}

// Every byte of an image is something the player reads: the header, the instruments, the
// patterns, the sample data last. So each cut short of the whole image loses part of one
// and is refused, with a one-line message. Three endings: delta-coded sample data (whose
// region runs to the end), plain sample data, and a pattern (no samples at all).
TEST(ValidateModule, TruncatedFilesAreRefused) {
  std::vector<uint8_t> plain;
  {
    ModuleBuilder b;
    b.AddSample(Sample8({0, 60, 120, 60, 0, -60, -120, -60}));
    b.AddInstrument(Instrument::Single(0));
    b.AddPattern(2, {{0, Cell::Note(0, 49, 1)}});
    b.deltaCoded = false;
    plain = b.Build();
  }
  std::vector<uint8_t> patternLast;
  {
    ModuleBuilder b;
    b.AddPattern(3, {{1, Cell::Note(0, 49, 0)}});
    patternLast = b.Build();
  }
  const std::pair<const char*, std::vector<uint8_t>> images[] = {
      {"delta-coded samples last", GoodModule()}, {"plain samples last", plain}, {"a pattern last", patternLast}};
  for (const auto& [name, good] : images) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Check(good), "");
    std::vector<size_t> accepted;
    for (size_t size = 0; size < good.size(); ++size) {
      const std::string error = Check(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
      if (error.empty()) accepted.push_back(size);
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    EXPECT_TRUE(accepted.empty()) << accepted.size() << " cuts of a " << good.size()
                                  << "-byte image accepted, the first to " << accepted.front() << " bytes";
  }
}

TEST(ValidateModule, DamagedFilesAreRefusedOrPlaySafely) {
  const std::vector<uint8_t> good = GoodModule();
  std::mt19937 random(2024);
  int accepted = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<uint8_t> m = good;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int f = 0; f < flips; ++f) {
      // Aim most damage at the header fields, instruments and patterns that matter.
      const size_t at = trial % 2 ? random() % 80 : ModuleHeaderBytes + random() % (m.size() - ModuleHeaderBytes);
      m[at] = static_cast<uint8_t>(random());
    }
    if (Check(m).empty()) {
      ++accepted;
      PlayBriefly(m, random() % 4);
    }
  }
  EXPECT_GT(accepted, 0);
}

}  // namespace
