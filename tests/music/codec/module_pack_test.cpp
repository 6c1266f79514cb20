// The song's build step on a small module: split and encode, assemble with
// BuildModuleImage, validate, and play it against the original; the layouts it refuses;
// and sbc-encode as a program (raw, WAV, --module, errors).
#include <gtest/gtest.h>

#include <filesystem>

#include "music/codec/codec_support.h"
#include "music/codec/module_pack.h"
#include "music/player/module_builder.h"

namespace {

using namespace codectest;

// Two instruments: a tone that starts with two silent points (the sample region must
// begin with two zero bytes) and a decaying noise burst, both 8-bit; a pattern plays both.
ModuleBuilder SmallSong() {
  ModuleBuilder b;
  b.channels = 2;
  b.speed = 3;
  std::vector<int32_t> tone(4000), burst(3000);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = i < 2 ? 0 : static_cast<int32_t>(std::lround(90 * std::sin(static_cast<double>(i) * 0.07)));
  // Seed 4 gives the same mt19937 sequence on every platform, so the burst is repeatable. The
  // remainder becomes a double before 80 is subtracted, because the unsigned value would wrap
  // below zero; the result spans -80..80, and the decay leaves under 4 percent of it by the last
  // point.
  std::mt19937 rng(4);
  for (size_t i = 0; i < burst.size(); ++i)
    burst[i] = static_cast<int32_t>(std::lround(std::exp(-static_cast<double>(i) / 900) *
                                                (static_cast<double>(rng() % 161) - 80)));
  SampleSpec looped = Sample8(tone);
  looped.loopFlags = SampleLooped;
  looped.loopStart = 1000;
  looped.loopEnd = 4000;
  b.AddSample(looped);
  b.AddSample(Sample8(burst));
  // Instruments name samples from 0, while the pattern's notes name instruments from 1:
  // Cell::Note(0, 49, 1) plays the tone on channel 0, and the two notes ending in 2 play the burst
  // on channel 1.
  b.AddInstrument(Instrument::Single(0));
  b.AddInstrument(Instrument::Single(1));
  b.AddPattern(16, {{0, Cell::Note(0, 49, 1)}, {0, Cell::Note(1, 37, 2)}, {8, Cell::Note(1, 44, 2)}});
  return b;
}

std::vector<int32_t> Render(const std::vector<uint8_t>& image, uint32_t frames) {
  // StartSong, RenderFrames and StopSong take no player argument, so the TestPlayer must exist
  // before them and live until the song is stopped. The load check is EXPECT because ASSERT cannot
  // be used in a function that returns a value.
  TestPlayer player(image);
  EXPECT_TRUE(player.loaded());
  StartSong(0);
  std::vector<int32_t> out(2 * static_cast<size_t>(frames));
  RenderFrames(out.data(), frames);
  StopSong();
  return out;
}

TEST(PackModuleImage, AssemblesIntoAnImageThatValidatesAndSoundsLikeTheOriginal) {
  const std::vector<uint8_t> image = SmallSong().Build();
  const size_t region = ReadU32(&image[HeaderSampleDataOffset]);
  std::vector<uint8_t> stored, stream;
  EncoderReport report;
  std::string error;
  ASSERT_TRUE(PackModuleImage(image.data(), image.size(), EncoderOptions(), &stored, &stream, &report, &error)) << error;
  // The stored part is everything before the sample region plus the region's first two bytes; the
  // stream carries the rest. The size is asserted first because std::equal below reads that many
  // bytes of the image.
  ASSERT_EQ(stored.size(), region + 2);
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), image.begin()));
  EXPECT_TRUE(ValidateSampleStream(stream.data(), stream.size(), stored.size(), &error)) << error;
  EXPECT_LT(stream.size(), (image.size() - region) * 4 / 10);
  EXPECT_GT(report.snrDb, 15);

  const uint8_t* built = BuildModuleImage(stored.data(), stored.size(), stream.data());
  // BuildModuleImage returns only a pointer, so the length comes from the block count in the
  // stream's first four bytes. The encoder pads to a whole block: 6998 samples need 234 blocks,
  // which decode to 32 x 234 - 480 = 7008, so the assembled image may run past the original.
  const size_t decoded = DecodedSampleCount(ReadU32(stream.data()));
  ASSERT_GE(stored.size() + decoded, image.size());  // every sample point is there
  std::vector<uint8_t> assembled(built, built + stored.size() + decoded);
  EXPECT_TRUE(ValidateModule(assembled.data(), assembled.size(), &error)) << error;
  // Decoded byte n is region byte n + 2, sample on sample: the sample data matches closely.
  std::vector<int8_t> original(image.begin() + static_cast<ptrdiff_t>(region), image.end());
  // Cut at the original's length, so the padding of the last block is not compared.
  std::vector<int8_t> rebuilt(assembled.begin() + static_cast<ptrdiff_t>(region), assembled.begin() + static_cast<ptrdiff_t>(image.size()));
  EXPECT_GT(Snr(original, rebuilt), 15);

  // Played through the player, the two images sound alike.
  const std::vector<int32_t> a = Render(image, 44100), b = Render(assembled, 44100);
  double signal = 0, noise = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast makes each product a double, so squares of large mix values cannot overflow 32
    // bits.
    signal += static_cast<double>(a[i]) * a[i];
    noise += static_cast<double>(a[i] - b[i]) * (a[i] - b[i]);
  }
  // Two silent renders would show no noise either, so there must be a signal before the ratio
  // means anything; 15 dB is a power ratio of about 32 to 1.
  EXPECT_GT(signal, 0);
  EXPECT_GT(SnrDb(signal, noise), 15);
}

TEST(PackModuleImage, RefusesLayoutsItCannotSplit) {
  std::vector<uint8_t> stored, stream;
  std::string error;
  auto pack = [&](const std::vector<uint8_t>& image) {
    // Without this, a case could pass on the message an earlier one left.
    error.clear();
    return PackModuleImage(image.data(), image.size(), EncoderOptions(), &stored, &stream, nullptr, &error);
  };
  ModuleBuilder wide = SmallSong();
  wide.AddSample(Sample16({0, 0, 1000, -1000}));
  wide.AddInstrument(Instrument::Single(2));
  EXPECT_EQ(pack(wide.Build()), 0);
  EXPECT_EQ(error, "instrument 3 sample 0 has 16-bit points; the codec stores 8-bit points only");

  ModuleBuilder delta = SmallSong();
  delta.deltaCoded = true;
  EXPECT_EQ(pack(delta.Build()), 0);
  EXPECT_EQ(error, "the sample data is delta-coded; the codec needs plain 8-bit points");

  std::vector<uint8_t> loud = SmallSong().Build();
  loud[ReadU32(&loud[HeaderSampleDataOffset]) + 1] = 5;
  EXPECT_EQ(pack(loud), 0);
  EXPECT_EQ(error, "the sample region must begin with two zero bytes, not 0 and 5: start the first sample with two silent points");

  std::vector<uint8_t> broken = SmallSong().Build();
  broken[0] = 'Q';
  EXPECT_EQ(pack(broken), 0);
  EXPECT_EQ(error, "not a module image (magic \"MXM\" missing)");
}

TEST(SbcEncode, RawWavAndModuleInputsAndErrors) {
  const std::string dir = ::testing::TempDir();
  // The same 8-bit samples as raw bytes and as a 16-bit WAV file whose points round to them.
  std::vector<int8_t> samples(3000);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int8_t>(std::lround(100 * std::sin(static_cast<double>(i) * 0.05)));
  WriteAll(dir + "in.raw", samples);
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  PutU32(wav, 16);
  // Four words hold the format fields: format 1 (PCM) with 1 channel, 44100 Hz, 88200 bytes a
  // second, then 2 bytes a frame with 16 bits a point. The RIFF size above stays 0, and the
  // encoder is expected to take the file all the same.
  for (uint32_t v : {1u | (1u << 16), 44100u, 88200u, 2u | (16u << 16)}) PutU32(wav, v);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  PutU32(wav, static_cast<uint32_t>(2 * samples.size()));
  for (size_t i = 0; i < samples.size(); ++i) {
    // The offsets are the ends and the middle of the range that rounds to one 8-bit value: for 10,
    // the points 2687, 2432 and 2560 all give 10, whereas dropping the low byte would turn 2432
    // into 9.
    const int32_t v = samples[i] * 256 + (i % 3 == 0 ? 127 : i % 3 == 1 ? -128 : 0);  // still rounds to samples[i]
    wav.push_back(static_cast<uint8_t>(v));
    wav.push_back(static_cast<uint8_t>(v >> 8));
  }
  WriteAll(dir + "in.wav", wav);

  ToolResult raw = RunTool("sbc-encode", dir + "in.raw --out " + dir + "raw.sbc");
  ASSERT_EQ(raw.exitCode, 0) << raw.err;
  EXPECT_NE(raw.out.find("stream "), std::string::npos);
  ASSERT_EQ(RunTool("sbc-encode", dir + "in.wav --out " + dir + "wav.sbc").exitCode, 0);
  EXPECT_EQ(ReadAll(dir + "raw.sbc"), ReadAll(dir + "wav.sbc"));
  // Through sbc-decode, sample n comes back as sample n.
  ASSERT_EQ(RunTool("sbc-decode", dir + "raw.sbc --out " + dir + "back.raw").exitCode, 0);
  const std::string back = ReadAll(dir + "back.raw");
  ASSERT_GE(back.size(), samples.size());
  EXPECT_GT(Snr(samples, std::vector<int8_t>(back.begin(), back.end())), 18);

  // --module writes the stored part and the stream of the rest.
  const std::vector<uint8_t> image = SmallSong().Build();
  WriteAll(dir + "song.mxm", image);
  ASSERT_EQ(RunTool("sbc-encode", "--module " + dir + "song.mxm --stored " + dir + "song.stored --out " + dir +
                                      "song.sbc --size 30").exitCode,
            0);
  const std::string stored = ReadAll(dir + "song.stored");
  EXPECT_EQ(stored.size(), ReadU32(&image[HeaderSampleDataOffset]) + 2u);
  // Adding 2 puts back the region bytes that went into the stored part, so the limit is 30 percent
  // of the whole region.
  EXPECT_LE(ReadAll(dir + "song.sbc").size(), (image.size() - stored.size() + 2) * 3 / 10);

  EXPECT_EQ(RunTool("sbc-encode", "--help").exitCode, 0);
  // The first 40 bytes end just after the data chunk's name, before its size. Byte 20 is the low
  // byte of the format field, and the format must be reported rather than the missing data.
  std::vector<uint8_t> badWav(wav.begin(), wav.begin() + 40);
  badWav[20] = 3;  // format 3 (floating point)
  WriteAll(dir + "bad.wav", badWav);
  const std::pair<std::string, std::string> errors[] = {
      {"", "sbc-encode: no input file given (see --help)\n"},
      {dir + "in.raw", "sbc-encode: no output file given: --out STREAM (see --help)\n"},
      {dir + "in.raw --out x --quality 101", "sbc-encode: --quality wants a number from 0 to 100, not \"101\" (see --help)\n"},
      {dir + "in.raw --out x --size 0", "sbc-encode: --size wants a percentage above 0 and at most 100, not \"0\" (see --help)\n"},
      {dir + "in.raw --out x --size 30 --plain", "sbc-encode: give at most one of --quality, --size and --plain\n"},
      {dir + "in.raw --out x --size 1", "sbc-encode: " + dir + "in.raw: no stream of these samples is that small\n"},
      {dir + "bad.wav --out x", "sbc-encode: " + dir + "bad.wav: WAV format 3 is not PCM\n"},
      {"--module " + dir + "song.mxm --out x", "sbc-encode: --module and --stored go together (see --help)\n"},
      {"--module " + dir + "in.raw --stored y --out x", "sbc-encode: " + dir + "in.raw: file too short for a module header (3000 bytes, need 10064)\n"},
      {dir + "missing.raw --out x", "sbc-encode: cannot read " + dir + "missing.raw: No such file or directory\n"},
      {"/dev/null --out " + dir + "empty.sbc", "sbc-encode: /dev/null: empty, no samples to encode\n"},
      // The stream fails on a full disk: the stored part is not left behind without it.
      {"--module " + dir + "song.mxm --stored " + dir + "lone.stored --out /dev/full",
       "sbc-encode: cannot write /dev/full: No space left on device\n"},
      {"--module " + dir + "song.mxm --stored " + dir + "song.mxm --out " + dir + "x.sbc",
       "sbc-encode: will not write " + dir + "song.mxm: it is the input " + dir + "song.mxm\n"},
  };
  for (const auto& [args, message] : errors) {
    ToolResult r = RunTool("sbc-encode", args);
    EXPECT_EQ(r.exitCode, 1) << args;
    EXPECT_EQ(r.err, message) << args;
  }
  // These are outputs of failed runs above: the empty input, the full disk and the refused
  // overwrite must leave nothing behind. The overwrite case must also leave its input at full
  // length.
  for (const char* name : {"empty.sbc", "lone.stored", "x.sbc"}) EXPECT_FALSE(std::filesystem::exists(dir + name)) << name;
  EXPECT_EQ(ReadAll(dir + "song.mxm").size(), image.size());
}

}  // namespace
