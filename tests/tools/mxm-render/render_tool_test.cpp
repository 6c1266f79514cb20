// mxm-render as a program: its arguments, its errors, the WAV file and the trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "music/output/sound_output.h"
#include "music/player/module_builder.h"

namespace {

// Runs the mxm-render program through the shell and judges it by exit code, standard output,
// standard error and the files it leaves in the test temp directory. Most tests build a small
// two-channel module in memory, write it to disk and hand its path to the tool; the last one plays
// shared XM songs instead. One test also renders the module in process and demands the same bytes
// as the tool's WAV data. Fixed file names are reused within and between runs, so each step reads
// its results before the next run overwrites them.
std::string Dir() { return ::testing::TempDir(); }

// A file that is missing or cannot be opened reads as an empty string, so a caller cannot tell it
// from an empty file.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Opening truncates, so a later, shorter image leaves no tail of an earlier one under the same
  // name. An empty vector gives an empty file.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The outcome of one run; exitCode is -1 when the command did not exit normally, for instance when
// a signal ended it.
struct Result {
  int exitCode;
  std::string out, err;
};

Result RunTool(const std::string& args) {
  const std::string out = Dir() + "mxm_stdout.txt", err = Dir() + "mxm_stderr.txt";
  // The arguments reach the shell as they are, so a caller must quote paths itself. The
  // redirections come last and catch both streams, including a WAV sent to standard output.
  const std::string command = std::string(TRELVIN_BIN_DIR) + "/mxm-render " + args + " >" + out + " 2>" + err;
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
}

// Pattern lengths and speed matter to the trace test: 4 rows and then 2 rows at 3 ticks a row make
// 12 + 6 = 18 ticks before the song comes round. Changing them shifts the expected trace lines.
std::vector<uint8_t> SmallSong() {
  ModuleBuilder b;
  b.channels = 2;
  b.speed = 3;
  std::vector<int32_t> wave;
  // A square wave of 32 high and 32 low samples; the loop end of 64 covers the whole wave.
  for (int i = 0; i < 64; ++i) wave.push_back(i < 32 ? 120 : -120);
  SampleSpec s = Sample8(wave);
  s.loopFlags = SampleLooped;
  s.loopEnd = 64;
  b.AddSample(s);
  b.AddInstrument(Instrument::Single(0));
  b.AddPattern(4, {{0, Cell::Note(0, 49, 1)}, {1, Cell::Note(1, 61, 1)}, {3, Cell::Note(0, 97, 0)}});
  b.AddPattern(2, {{0, Cell::Note(0, 37, 1)}});
  return b.Build();
}

TEST(MxmRender, HelpAndArgumentErrors) {
  Result help = RunTool("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: mxm-render INPUT --out FILE.wav"), std::string::npos);
  const std::string module = Dir() + "small.mxm";
  WriteAll(module, SmallSong());
  const std::pair<std::string, std::string> cases[] = {
      {"", "no input file"},
      {module, "no output file"},
      {module + " --out", "--out needs a value"},
      {module + " --out x.wav --seconds soon", "--seconds"},
      {module + " --out x.wav --start-order -1", "--start-order"},
      {module + " --out x.wav --loud", "unknown option --loud"},
      {module + " --builtin --out x.wav", "give either an input file or --builtin, not both"},
      {Dir() + "missing.mxm --out x.wav", "cannot read " + Dir() + "missing.mxm: No such file or directory"},
  };
  // Each error must be a single line containing the message; the search is for a part, so the text
  // around it may change.
  for (const auto& [args, message] : cases) {
    Result r = RunTool(args);
    EXPECT_EQ(r.exitCode, 1) << args;
    EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// Both outputs or neither: a trace that cannot be written leaves no WAV file behind, and
// the input is never an output.
TEST(MxmRender, WritesTheWavAndTheTraceTogetherOrNeither) {
  const std::string module = Dir() + "pair.mxm", wav = Dir() + "pair.wav";
  WriteAll(module, SmallSong());
  // Clears any file from an earlier run, otherwise the check below that no WAV exists could fail
  // for the wrong reason.
  std::remove(wav.c_str());
  // Every write to /dev/full fails with "No space left on device", which makes the trace fail
  // while the WAV path itself is writable.
  Result r = RunTool(module + " --out " + wav + " --seconds 1 --trace /dev/full");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mxm-render: cannot write /dev/full: No space left on device\n");
  EXPECT_FALSE(std::ifstream(wav).good());
  r = RunTool(module + " --out " + module + " --seconds 1");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mxm-render: will not write " + module + ": it is the input " + module + "\n");
  // An unchanged size shows that the refused run did not truncate its input.
  EXPECT_EQ(ReadAll(module).size(), SmallSong().size());
  r = RunTool(module + " --out " + wav + " --trace " + wav + " --seconds 1");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mxm-render: --out and --trace name the same file, " + wav + "\n");
  // A 2 GB sparse image is refused by its size, unread.
  const std::string sparse = Dir() + "sparse.mxm";
  { std::ofstream(sparse, std::ios::binary); }
  std::filesystem::resize_file(sparse, uint64_t{2} << 30);
  r = RunTool(sparse + " --out " + wav);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mxm-render: " + sparse + ": larger than 256 MiB, the limit for a module image or an XM song\n");
  std::filesystem::remove(sparse);
  // "-" is standard output.
  r = RunTool(module + " --out - --seconds 1");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A 44-byte header and one second of 44100 frames at 4 bytes each, 176444 bytes in all; a single
  // message byte on standard output would break the count.
  EXPECT_EQ(r.out.size(), 44u + 4u * 44100u);
}

TEST(MxmRender, RefusesABadFileWithOneLine) {
  std::vector<uint8_t> badChannels = SmallSong();
  badChannels[HeaderChannelCount] = 40;
  const std::vector<uint8_t> song = SmallSong();
  const std::vector<uint8_t> cutImage(song.begin(), song.begin() + 10);
  const std::string xmText = "Extended Module: cut short";
  const std::string text = "just some text, not a song\n";
  const std::string path = Dir() + "bad.mxm";
  // Ten bytes of a real image are enough to be taken for a module image and fail as too short,
  // while the three letters MXM alone count as neither format.
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {
      {badChannels, "channelCount 40"},
      {cutImage, "too short"},  // a module image, but broken: its header is cut
      {{1, 2, 3}, path + ": neither a module image nor an XM file"},
      {{}, path + ": neither a module image nor an XM file"},
      {std::vector<uint8_t>(text.begin(), text.end()), path + ": neither a module image nor an XM file"},
      {{'M', 'X', 'M'}, path + ": neither a module image nor an XM file"},
      {std::vector<uint8_t>(xmText.begin(), xmText.end()), path + ": "},  // the importer's complaint
  };
  for (const auto& [bytes, message] : cases) {
    WriteAll(path, bytes);
    const Result r = RunTool(path + " --out " + Dir() + "bad.wav");
    EXPECT_EQ(r.exitCode, 1) << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << message << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // The loop only looks for the path and a colon, which the "neither" message would satisfy too.
  // This second run proves the text was recognised as XM.
  WriteAll(path, std::vector<uint8_t>(xmText.begin(), xmText.end()));
  EXPECT_EQ(RunTool(path + " --out " + Dir() + "bad.wav").err.find("neither"), std::string::npos)
      << "an XM file, though a broken one";
}

TEST(MxmRender, WritesTheWavAndTheTraceOfTheRenderLoop) {
  const std::string module = Dir() + "song.mxm", wav = Dir() + "song.wav", traceFile = Dir() + "song.trace";
  WriteAll(module, SmallSong());
  Result r = RunTool(module + " --out " + wav + " --seconds 0.5 --start-order 0 --trace " + traceFile);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string data = ReadAll(wav);
  const uint32_t frames = 22050;
  // Must stop the test on a wrong size, since the header reads and the comparison below index into
  // data without checks.
  ASSERT_EQ(data.size(), 44 + 4u * frames);
  const auto u32 = [&](size_t at) { return ReadU32(reinterpret_cast<const uint8_t*>(data.data()) + at); };
  const auto u16 = [&](size_t at) { return ReadU16(reinterpret_cast<const uint8_t*>(data.data()) + at); };
  EXPECT_EQ(data.substr(0, 4), "RIFF");
  // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 + 88200 = 88236.
  EXPECT_EQ(u32(4), 36 + 4 * frames);
  EXPECT_EQ(data.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u16(20), 1);
  EXPECT_EQ(u16(22), 2);
  EXPECT_EQ(u32(24), 44100u);
  // Bytes per second: 44100 frames of two 16-bit samples, 4 bytes a frame.
  EXPECT_EQ(u32(28), 176400u);
  EXPECT_EQ(u16(32), 4);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(data.substr(36, 4), "data");
  EXPECT_EQ(u32(40), 4 * frames);

  // The same frames from the library: requests of 1 102, clipped.
  TestPlayer player(SmallSong());
  StartSong(0);
  std::vector<int32_t> mix(2 * 1102);
  std::vector<uint8_t> expected;
  for (uint32_t done = 0; done < frames;) {
    // 22050 frames make 20 requests of 1102 and a last one of 10, so mix is never overrun.
    const uint32_t n = std::min<uint32_t>(1102, frames - done);
    RenderFrames(mix.data(), n);
    std::vector<uint8_t> pcm(4 * n);
    // The count is in samples, not frames, hence 2 * n; each becomes 2 bytes of pcm.
    ClipSamples(mix.data(), pcm.data(), 2 * n);
    expected.insert(expected.end(), pcm.begin(), pcm.end());
    done += n;
  }
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const uint8_t*>(data.data()) + 44));

  // 0.5 s at tempo 125 is 25 ticks (the last starts at frame 21 168), two lines each.
  std::istringstream trace(ReadAll(traceFile));
  std::vector<std::string> lines;
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[0], "0 0 0 0 0 1 194 128 128 0");
  EXPECT_EQ(lines[1], "0 0 0 0 1 0 194 0 128 0");
  EXPECT_EQ(lines[7], "3 0 1 0 1 1 388 128 128 -3072");
  // Tick 24 is 6 ticks into the second pass, after the 18 of the first, so it opens row 2 of order
  // 0 again.
  EXPECT_EQ(lines[49].substr(0, 9), "24 0 2 0 ");
}

// By default a song plays to where it would repeat. Each shared song's length against
// openmpt123's for the same file (openmpt123 --info, "Duration"), within 1 s; the WAV
// file holds what the summary line says.
TEST(MxmRender, PlaysASongToWhereItRepeats) {
  const struct {
    const char* song;
    double seconds;  // openmpt123's length
  } songs[] = {
      {"drozerix_-_crush.xm", 127.385},          {"drozerix_-_leisurely_voice.xm", 249.258},
      {"drozerix_-_playful_girl.xm", 110.000},   {"drozerix_-_sexxxy_bit_3.xm", 157.249},
      {"drozerix_-_war_path.xm", 170.209},       {"frozen-bubble_-_mainzik-2p.xm", 183.600},
  };
  for (const auto& c : songs) {
    const std::string path = std::string(TRELVIN_MODULES_DIR) + "/" + c.song;
    // The first missing song skips the rest of the test, including songs later in the list.
    if (!std::ifstream(path)) GTEST_SKIP() << "no " << path;
    const std::string wav = Dir() + "length.wav";
    const Result r = RunTool("\"" + path + "\" --out " + wav);
    ASSERT_EQ(r.exitCode, 0) << c.song << ": " << r.err;
    // The summary is the last line: "mxm-render: M:SS.mmm (to where the song repeats), ...".
    const size_t at = r.err.rfind("mxm-render: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    int minutes = 0;
    double secs = 0;
    char why[64] = {};
    // "2:07.385 (to where the song repeats)" gives 2, 7.385 and the text up to the bracket. The
    // limit of 63 leaves room for the closing null in why.
    ASSERT_EQ(std::sscanf(r.err.c_str() + at, "mxm-render: %d:%lf (%63[^)])", &minutes, &secs, why), 3) << r.err;
    EXPECT_STREQ(why, "to where the song repeats");
    const double length = 60.0 * minutes + secs;
    EXPECT_NEAR(length, c.seconds, 1.0) << c.song;
    const uint64_t frames = (ReadAll(wav).size() - 44) / 4;
    // The summary shows milliseconds, so the file may differ from it by about 44 frames at most.
    EXPECT_NEAR(static_cast<double>(frames) / 44100, length, 0.001) << c.song;
    // Twice round: the song starts its second loop where the first returned.
    const Result twice = RunTool("\"" + path + "\" --loops=2 --out /dev/null");
    ASSERT_EQ(std::sscanf(twice.err.c_str() + twice.err.rfind("mxm-render: "), "mxm-render: %d:%lf", &minutes, &secs), 2)
        << twice.err;
    // Only more than a second extra is required, not double the length, because the repeat may
    // start after the song's beginning.
    EXPECT_GT(60.0 * minutes + secs, length + 1) << c.song;
  }
}

}  // namespace
