// Bad XM files are refused with a clear reason and never read out of bounds (this suite
// also runs under AddressSanitizer); the real modules import into well-formed images;
// the xm-import tool reports in one line and exits non-zero on failure.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "image_reader.h"
#include "music/import/xm_file.h"
#include "music/import/xm_import.h"
#include "xm_builder.h"

namespace {

// XM numbers are little-endian, so 300 is stored as 2C 01. Nothing is inserted: the two bytes are
// overwritten in place, which keeps later offsets valid, and `at` + 1 has to lie inside the
// vector.
void Poke16(std::vector<uint8_t>* d, size_t at, uint32_t v) {
  (*d)[at] = static_cast<uint8_t>(v);
  (*d)[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Poke32(std::vector<uint8_t>* d, size_t at, uint32_t v) {
  Poke16(d, at, v);
  Poke16(d, at + 2, v >> 16);
}

// Refuses with a message that contains `part`, and leaves no image behind.
void ExpectRefused(const std::vector<uint8_t>& xm, const std::string& part) {
  // Starts with three stale bytes, so the check for an empty image at the end proves that a
  // failing ImportXm clears its output and doesn't just leave it untouched.
  std::vector<uint8_t> image = {1, 2, 3};
  std::vector<std::string> warnings;
  std::string error;
  EXPECT_FALSE(ImportXm(xm.data(), xm.size(), &image, &warnings, &error));
  EXPECT_NE(error.find(part), std::string::npos) << "error: " << error;
  EXPECT_TRUE(image.empty());
}

// Offset of the first pattern's header in a file from BuildXm. From there the header length is at
// +0, the packing type at +4, the row count at +5, the packed size at +7 and the cell data at +9.
constexpr size_t kPattern0 = 336;  // 60 + the 276-byte header

TEST(XmImportErrors, MalformedHeadersAndPatterns) {
  struct Case {
    const char* expected;
    std::function<void(std::vector<uint8_t>*)> spoil;
  };
  // Each case damages one field of a good file, and the offsets follow the order in which BuildXm
  // writes: version at 58, header size at 60, song length at 64, channels at 68, patterns at 70,
  // instruments at 72, speed at 76, tempo at 78. Messages count rows from 0 but channels from 1:
  // the first cell of SmallSong packs into 6 bytes, so a packed size of 6 runs out at row 00,
  // channel 2.
  const std::vector<Case> cases = {
      {"not an XM file", [](auto* d) { (*d)[3] = 'X'; }},
      {"XM version 0x0102 is not supported", [](auto* d) { Poke16(d, 58, 0x0102); }},
      {"the XM header size 10 is too small", [](auto* d) { Poke32(d, 60, 10); }},
      {"the XM header (100000 bytes) runs past the end", [](auto* d) { Poke32(d, 60, 100000); }},
      {"song length 0 (must be 1..256)", [](auto* d) { Poke16(d, 64, 0); }},
      {"song length 300", [](auto* d) { Poke16(d, 64, 300); }},
      {"the song has no channels", [](auto* d) { Poke16(d, 68, 0); }},
      {"the song has 33 channels; the player plays at most 32", [](auto* d) { Poke16(d, 68, 33); }},
      {"the song has 64 channels", [](auto* d) { Poke16(d, 68, 64); }},
      {"300 patterns (at most 256)", [](auto* d) { Poke16(d, 70, 300); }},
      {"200 instruments (at most 128)", [](auto* d) { Poke16(d, 72, 200); }},
      {"the initial speed is 0", [](auto* d) { Poke16(d, 76, 0); }},
      {"the initial tempo is 0", [](auto* d) { Poke16(d, 78, 0); }},
      {"pattern 00: header length 5", [](auto* d) { Poke32(d, kPattern0, 5); }},
      {"pattern 00: unknown packing type 1", [](auto* d) { (*d)[kPattern0 + 4] = 1; }},
      {"pattern 00: 0 rows", [](auto* d) { Poke16(d, kPattern0 + 5, 0); }},
      {"pattern 00: 300 rows", [](auto* d) { Poke16(d, kPattern0 + 5, 300); }},
      {"pattern 00: packed data ends in row 00, channel 2", [](auto* d) { Poke16(d, kPattern0 + 7, 6); }},
      {"pattern 00: packed data ends in row 04, channel 1 of 40 rows", [](auto* d) { Poke16(d, kPattern0 + 5, 40); }},
      {"pattern 00: packed data (60000 bytes) runs past the end",
       [](auto* d) { Poke16(d, kPattern0 + 7, 60000); }},
  };
  const std::vector<uint8_t> good = BuildXm(SmallSong());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // A new copy for each case, so that damage from one never hides or causes the error of the
    // next.
    std::vector<uint8_t> xm = good;
    c.spoil(&xm);
    ExpectRefused(xm, c.expected);
  }
}

TEST(XmImportErrors, MalformedInstrumentsAndSamples) {
  struct Case {
    // These cases change the song description before BuildXm runs, not the finished bytes, because
    // the place of an instrument's fields depends on the patterns and samples before it.
    const char* expected;
    std::function<void(TestXm*)> spoil;
  };
  // The 'wide' sample has 2 bytes per point, so 2 * (16 << 20) bytes are exactly 16777216 points,
  // and the 10 points of 'square' take the song over the limit. That length also runs past the end
  // of the file, so the expected message requires the total to be checked first; 70000 bytes only
  // trips the end-of-file check.
  const std::vector<Case> cases = {
      {"instrument 1: header size 100 is too short for an instrument with samples",
       [](TestXm* s) { s->instruments[0].headerSize = 100; }},
      {"instrument 1: sample header size 30 is shorter than its 40 bytes",
       [](TestXm* s) { s->instruments[0].sampleHeaderSize = 30; }},
      {"instrument 1, sample 0 ('square'): ADPCM-packed sample data is not supported",
       [](TestXm* s) { s->instruments[0].samples[0].packing = 0xAD; }},
      {"instrument 1, sample 1 ('wide'): stereo sample data is not supported",
       [](TestXm* s) { s->instruments[0].samples[1].extraTypeBits = 0x20; }},
      {"instrument 1, sample 1 ('wide'): sample data (70000 bytes) runs past the end of the file",
       [](TestXm* s) { s->instruments[0].samples[1].lengthBytesOverride = 70000; }},
      {"instrument 1, sample 1 ('wide'): the song has more than 16777216 sample points in all",
       [](TestXm* s) { s->instruments[0].samples[1].lengthBytesOverride = 2 * (16 << 20); }},
      {"the song has more than 2048 samples in all",
       [](TestXm* s) {
         // 128 instruments are still allowed, but with 17 samples each they make 2176, more than
         // the 2048 allowed for the whole song.
         TestInstrument many;
         many.samples.resize(17);
         s->instruments.assign(128, many);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TestXm song = SmallSong();
    c.spoil(&song);
    ExpectRefused(BuildXm(song), c.expected);
  }
}

TEST(XmImportErrors, EveryTruncationIsRefused) {
  // SmallSong ends with an instrument without samples, whose last bytes are its sample count. Even
  // a file that is one byte short has therefore lost part of a field, and no cut length can pass
  // as a complete song.
  const std::vector<uint8_t> good = BuildXm(SmallSong());
  for (size_t n = 0; n < good.size(); ++n) {
    // A copy of exactly n bytes, so that AddressSanitizer sees any read past the end.
    const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_FALSE(ImportXm(cut.data(), cut.size(), &image, nullptr, &error)) << n << " bytes";
    ASSERT_FALSE(error.empty()) << n << " bytes";
  }
}

// Random damage: the importer either refuses the file or writes a well-formed image.
TEST(XmImportErrors, DamagedFilesNeverGiveBadImages) {
  const std::vector<uint8_t> good = BuildXm(SmallSong());
  // A fixed seed makes each run damage the same bytes, so the round number in a failure message is
  // enough to reproduce it.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    // A linear congruential generator that wraps at 32 bits. The lowest bits of such a generator
    // repeat after short periods, so the shift drops 8 of them before callers take a remainder.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> xm = good;
    const int changes = 1 + static_cast<int>(next() % 4);
    // One to four bytes change per round. The same offset can come up twice and a byte can get its
    // old value back, so a round may leave the file valid; that is why success is accepted too, as
    // long as the image reads back.
    for (int i = 0; i < changes; ++i) xm[next() % xm.size()] = static_cast<uint8_t>(next());
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    std::string error;
    if (!ImportXm(xm.data(), xm.size(), &image, &warnings, &error)) {
      ASSERT_FALSE(error.empty());
      ++refused;
      continue;
    }
    ReadImage read;
    std::string readError;
    ASSERT_TRUE(ReadModuleImage(image, &read, &readError)) << "round " << round << ": " << readError;
  }
  // If no round was refused, the damage would not be reaching the importer's checks at all.
  EXPECT_GT(refused, 0);
}

// A file that can't be opened gives an empty vector, so a missing output shows up as a failed
// comparison in the tests below.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(XmImportModules, RealModulesGiveWellFormedImages) {
  const std::filesystem::path dir = TRELVIN_MODULES_DIR;
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no modules at " << dir;
  int imported = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".xm") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<uint8_t> xm = ReadFile(entry.path());
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    std::string error;
    // The mapping as written: the conversions rewrite cells and samples on purpose.
    XmImportOptions asWritten;
    asWritten.retune = asWritten.vibratoSpeed = asWritten.panning = asWritten.tickTiming =
        asWritten.delayVolume = asWritten.missingSamples = asWritten.arpeggio =
        asWritten.envelopeLoops = false;
    ASSERT_TRUE(ImportXm(xm.data(), xm.size(), asWritten, &image, &warnings, &error)) << error;
    ReadImage img;
    ASSERT_TRUE(ReadModuleImage(image, &img, &error)) << error;

    // The XM file is parsed once more on its own to get the expected values; the image read back
    // above is compared with this field by field.
    xmimport::XmModule song;
    ASSERT_TRUE(xmimport::ReadXmFile(xm.data(), xm.size(), &song, &error));
    EXPECT_EQ(img.songLength, song.songLength);
    EXPECT_EQ(img.channelCount, song.channelCount);
    EXPECT_EQ(img.instrumentCount, song.instruments.size());
    EXPECT_EQ(img.moduleFlags & 1, song.flags & 1);
    for (uint32_t i = 0; i < song.songLength; ++i) EXPECT_EQ(img.orders[i], song.orders[i]);
    // Every note, instrument and volume byte lands in its row and channel.
    for (size_t p = 0; p < song.patterns.size(); ++p) {
      const xmimport::XmPattern& x = song.patterns[p];
      const ReadPattern& r = img.patterns.at(static_cast<uint32_t>(p));
      ASSERT_EQ(r.rows, x.rows);
      for (uint32_t row = 0; row < x.rows; ++row) {
        // Cells that the image doesn't list for a row stay empty here, so a cell lost from the
        // image fails against a non-empty one in the song. Effects are filled in as 0 and not
        // compared.
        std::vector<xmimport::XmCell> got(song.channelCount);
        for (const ReadCell& c : r.cells[row]) got[c.channel] = {c.note, c.instrument, c.volume, 0, 0};
        for (uint32_t ch = 0; ch < song.channelCount; ++ch) {
          // Cells are stored row by row: with 4 channels, row 2, channel 3 is cell 11.
          const xmimport::XmCell& want = x.cells[row * song.channelCount + ch];
          ASSERT_EQ(got[ch].note, want.note) << "pattern " << p << " row " << row;
          ASSERT_EQ(got[ch].instrument, want.instrument) << "pattern " << p << " row " << row;
          // Volume bytes below 0x10 have no effect in XM and the image holds 0 for them: 0x05 is
          // expected as 0, while 0x30 must come through unchanged.
          ASSERT_EQ(got[ch].volume, want.volume < 0x10 ? 0 : want.volume);
        }
      }
    }
    // Every sample keeps its points up to its loop end.
    for (size_t k = 0; k < song.instruments.size(); ++k) {
      const auto& xs = song.instruments[k].samples;
      ASSERT_EQ(img.instruments[k].samples.size(), xs.size());
      for (size_t s = 0; s < xs.size(); ++s) {
        const ReadSample& rs = img.instruments[k].samples[s];
        // The image may drop points behind the loop end, so only the part before it is compared.
        // This check also keeps the index into the song's points in range in the loop below.
        ASSERT_LE(rs.loopEnd, xs[s].points.size());
        for (uint32_t n = 0; n < rs.loopEnd; ++n) ASSERT_EQ(rs.points[n], xs[s].points[n]);
      }
    }
    for (const std::string& w : warnings) std::printf("  warning: %s\n", w.c_str());
    ++imported;
  }
  EXPECT_GE(imported, 1);
}

// Runs the tool with its standard error captured; returns the exit status.
int RunTool(const std::string& args, std::string* err) {
  const std::string errPath = testing::TempDir() + "xm_import_stderr.txt";
  // The command goes through the shell, so `args` brings its own quotes and may hold a redirection
  // of standard output. Each run overwrites the same error file, so `err` holds the messages of
  // the last run only.
  const std::string cmd = std::string(TRELVIN_BIN_DIR) + "/xm-import " + args + " 2> " + errPath;
  const int status = std::system(cmd.c_str());
  const std::vector<uint8_t> text = ReadFile(errPath);
  err->assign(text.begin(), text.end());
  // This is the raw status from std::system, not the exit code (exit code 1 arrives as 256 on
  // Linux), so callers should only compare it with 0.
  return status;
}

TEST(XmImportTool, WritesTheImageAndRefusesBadFiles) {
  const std::string dir = testing::TempDir();
  const std::string in = dir + "tool_in.xm";
  const std::string out = dir + "tool_out.mxm";
  const std::vector<uint8_t> xm = BuildXm(SmallSong());
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(xm.data()),
                                            static_cast<std::streamsize>(xm.size()));
  std::string err;
  ASSERT_EQ(RunTool(in + " " + out, &err), 0) << err;
  std::vector<uint8_t> expected;
  std::string error;
  ASSERT_TRUE(ImportXm(xm.data(), xm.size(), &expected, nullptr, &error));
  EXPECT_EQ(ReadFile(out), expected);

  const std::string cut = dir + "tool_cut.xm";
  // The headers take 336 bytes and the two patterns 33 and 49, so the first instrument starts at
  // 418 and a cut at 500 falls inside its key map.
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(xm.data()), 500);
  EXPECT_NE(RunTool(cut + " " + out, &err), 0);
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(err.rfind("xm-import: " + cut + ": ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

  EXPECT_NE(RunTool(in, &err), 0);
  EXPECT_NE(err.find("expected IN.xm and OUT.mxm"), std::string::npos) << err;
  EXPECT_NE(RunTool(dir + "no_such_file.xm " + out, &err), 0);
  EXPECT_EQ(err, "xm-import: cannot read " + dir + "no_such_file.xm: No such file or directory\n");
  // An endless input is read no further than the song file limit and refused.
  EXPECT_NE(RunTool("/dev/zero " + out, &err), 0);
  EXPECT_EQ(err, "xm-import: /dev/zero: larger than 64 MiB, the limit for an XM song\n");

  // The song as its own output: refused, the song untouched.
  EXPECT_NE(RunTool("--quiet " + in + " " + in, &err), 0);
  EXPECT_EQ(err, "xm-import: will not write " + in + ": it is the input " + in + "\n");
  // Reading the song back shows that the tool refused before opening its output, which would have
  // emptied the file.
  EXPECT_EQ(ReadFile(in), xm);
  // A device is written in place: a full one fails with its reason and stays a device.
  EXPECT_NE(RunTool("--quiet " + in + " /dev/full", &err), 0);
  EXPECT_EQ(err, "xm-import: cannot write /dev/full: No space left on device\n");
  struct stat st;
  // A tool that writes a temporary file and renames it over the target would leave a regular file
  // here in place of the device.
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // A name with a newline and an escape in it stays on one line, escaped.
  EXPECT_NE(RunTool("'" + dir + "two\nlines\x1b[2J.xm' " + out, &err), 0);
  // The doubled backslashes expect the visible characters \n and \x1b in the message. Printed raw,
  // the sequence ESC[2J would clear the user's terminal.
  EXPECT_EQ(err, "xm-import: cannot read " + dir + "two\\nlines\\x1b[2J.xm: No such file or directory\n");
  EXPECT_NE(RunTool("'--bad\noption' " + in + " " + out, &err), 0);
  EXPECT_EQ(err, "xm-import: unknown option --bad\\noption (see --help)\n");
  // "-" is standard output.
  EXPECT_EQ(RunTool("--quiet " + in + " - > " + dir + "tool_stdout.mxm", &err), 0) << err;
  // Any message the tool printed to standard output would end up in the image and break this
  // comparison.
  EXPECT_EQ(ReadFile(dir + "tool_stdout.mxm"), expected);
  EXPECT_EQ(RunTool("--help", &err), 0);
}

}  // namespace
