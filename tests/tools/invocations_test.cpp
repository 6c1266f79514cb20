// Every tool as a user types it: one table of command lines, each with the exit code and
// the message it must give. The options go through one parser, so --opt=value, "--"
// before a name that starts with a dash, a number out of range and "-" for standard input
// and output are answered alike everywhere.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {
namespace fs = std::filesystem;

struct ToolRun {
  int code;
  std::string out, err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ToolInvocations : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = testing::TempDir() + "tool_invocations";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Fixtures: the show's own song as an XM file and as an image, raw samples, a stream.
    fs::copy_file(std::string(TRELVIN_SOURCE_DIR) + "/content/song/song.xm", dir_ + "/song.xm");
    ASSERT_EQ(Shell("xm-import --quiet song.xm song.mxm").code, 0);
    std::ofstream raw(dir_ + "/samples.raw", std::ios::binary);
    for (int i = 0; i < 4000; ++i) raw.put(static_cast<char>((i * 7) % 200 - 100));
    raw.close();
    ASSERT_EQ(Shell("sbc-encode samples.raw --out samples.sbc").code, 0);
  }

  // Runs a command line in the scratch folder; tool names are taken from the build.
  static ToolRun Shell(const std::string& command) {
    const std::string script = "cd " + dir_ + " && PATH=" + TRELVIN_BIN_DIR + ":$PATH && " + command +
                               " >" + dir_ + "/out.bin 2>" + dir_ + "/err.txt";
    const int status = std::system(("bash -c '" + script + "'").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(dir_ + "/out.bin"), ReadAll(dir_ + "/err.txt")};
  }

  static std::string dir_;
};
std::string ToolInvocations::dir_;

// A mistake is one line, starting with the tool's name, and exit code 1.
TEST_F(ToolInvocations, MistakesGetOneLineAndExitOne) {
  const struct {
    const char* command;
    const char* message;
  } cases[] = {
      {"mxm-render song.mxm --out=x.wav --seconds=soon",
       "mxm-render: --seconds wants a number of seconds from 0 to 24000, not \"soon\" (see --help)"},
      {"mxm-render song.mxm --out x.wav --start-order 999",
       "mxm-render: --start-order wants an order position from 0 to 255, not \"999\" (see --help)"},
      {"mxm-render song.mxm --out x.wav --start-order 200",
       "mxm-render: --start-order 200: the song's order list has positions 0 to "},
      {"mxm-render song.mxm --out x.wav --loops 0", "mxm-render: --loops wants a number of loops from 1 to 100"},
      {"mxm-render song.mxm --out x.wav --loops 2 --seconds 3", "mxm-render: give either --loops or --seconds"},
      {"mxm-render song.mxm --out x.wav --s 3", "mxm-render: --s could be any of --seconds, --start-order"},
      {"mxm-render song.mxm --builtin=yes --out x.wav", "mxm-render: --builtin takes no value (see --help)"},
      {"mxm-render song.mxm --out", "mxm-render: --out needs a value (see --help)"},
      {"mxm-render -x.mxm --out x.wav", "mxm-render: unknown option -x (see --help)"},
      {"mxm-render -- -x.mxm --out x.wav", "mxm-render: more than one input file given"},
      {"mxm-render -- -x.mxm", "mxm-render: no output file given"},
      {"xm-import --retune-growth=100001 song.xm x.mxm",
       "xm-import: --retune-growth wants a percentage from 0 to 100000, not \"100001\" (see --help)"},
      {"xm-import --loud song.xm x.mxm", "xm-import: unknown option --loud (see --help)"},
      {"xm-import song.xm", "xm-import: expected IN.xm and OUT.mxm (see --help)"},
      {"xm-import -- -missing.xm x.mxm", "xm-import: cannot read -missing.xm: No such file or directory"},
      {"sbc-encode samples.raw --out=x.sbc --quality=101",
       "sbc-encode: --quality wants a number from 0 to 100, not \"101\" (see --help)"},
      {"sbc-encode samples.raw --out x.sbc --plain=1", "sbc-encode: --plain takes no value (see --help)"},
      {"sbc-decode samples.sbc --out=x.raw --rate=0",
       "sbc-decode: --rate wants a sample rate in Hz from 1 to 1000000, not \"0\" (see --help)"},
      {"sbc-decode --out x.raw -- -s.sbc", "sbc-decode: cannot read -s.sbc: No such file or directory"},
      {"sbc-decode -- -s.sbc --out x.raw", "sbc-decode: more than one input file given"},  // all operands after --
      {"sbc-survey", "sbc-survey: expected one folder of .xm files (see --help)"},
      {"sbc-survey --fast .", "sbc-survey: unknown option --fast (see --help)"},
      {"picture-pack --bits=3 in.png out.bin", "picture-pack: --bits wants 1 or 2, not \"3\" (see --help)"},
      {"picture-pack --cpp=9lives in.png out.cpp", "picture-pack: --cpp wants a C++ identifier, not \"9lives\""},
      {"trelvin-frames --times=5,3 --out=f", "trelvin-frames: --times: times must ascend ('3') (see --help)"},
      {"trelvin-frames --times 1 --out f --stage=middle",
       "trelvin-frames: --stage wants canvas or output, not \"middle\" (see --help)"},
      {"trelvin-frames --times 1 --out f extra", "trelvin-frames: unexpected argument \"extra\" (see --help)"},
      {"trelvin-capture --out=x.mp4 --fps=241",
       "trelvin-capture: --fps wants a whole number of frames a second from 1 to 240, not \"241\" (see --help)"},
      {"trelvin-capture --out x.avi", "trelvin-capture: --out x.avi: the name must end in .mp4, .mov, .mkv or .webm"},
      {"trelvin-capture --out x.mp4 --codec=av1",
       "trelvin-capture: --codec wants h264, vp9 or ffv1, not \"av1\" (see --help)"},
      {"trelvin-flashcheck --all=1 x.mkv", "trelvin-flashcheck: --all takes no value (see --help)"},
      {"trelvin-flashcheck", "trelvin-flashcheck: no input (see --help)"},
      {"xm-compare song.xm ref.wav --seconds=24000",
       "xm-compare: --seconds wants a number of seconds from 0 to 23999, not \"24000\" (see --help)"},
      {"xm-compare song.xm ref.wav --solo 1,x", "xm-compare: --solo wants channels 0 to 255"},
      {"xm-compare --wav missing.wav song.mxm", "xm-compare: song.mxm: not a WAV file"},
      {"xm-compare --wav song.mxm missing.wav", "xm-compare: cannot read missing.wav: No such file or directory"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Shell(c.command);
    EXPECT_EQ(run.code, 1) << c.command;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.command << "\n  said: " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.command << ": " << run.err;
  }
}

// "-" streams: the image through xm-import from standard input to standard output, on
// into mxm-render and out as WAV; a stream decoded to standard output. What they say goes
// to standard error, so standard output holds only the file.
TEST_F(ToolInvocations, DashIsStandardInputAndOutput) {
  ToolRun run = Shell("xm-import - - <song.xm");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, ReadAll(dir_ + "/song.mxm"));
  EXPECT_NE(run.err.find("xm-import: - -> -: "), std::string::npos) << run.err;

  run = Shell("xm-import --quiet - - <song.xm | mxm-render - --out=- --seconds=0.5");
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_EQ(run.out.size(), 44u + 4 * 22050);
  EXPECT_EQ(run.out.substr(0, 4), "RIFF");
  EXPECT_EQ(run.err.rfind("mxm-render: 0:00.500 (as asked), peak ", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

  // sbc-encode's figures leave standard output to the stream then.
  run = Shell("sbc-encode - --out - <samples.raw");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.out == ReadAll(dir_ + "/samples.sbc"));
  EXPECT_NE(run.err.find(" blocks, stream "), std::string::npos) << run.err;

  ASSERT_EQ(Shell("sbc-decode samples.sbc --out decoded.raw").code, 0);
  run = Shell("sbc-decode - --out - <samples.sbc");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.size(), fs::file_size(dir_ + "/decoded.raw"));
  EXPECT_TRUE(run.out == ReadAll(dir_ + "/decoded.raw")) << "standard output holds what the file would";
}

// "--" ends the options: a file whose name starts with a dash is an operand after it.
TEST_F(ToolInvocations, DoubleDashTakesNamesThatStartWithADash) {
  fs::copy_file(dir_ + "/song.mxm", dir_ + "/-song.mxm", fs::copy_options::overwrite_existing);
  const ToolRun run = Shell("mxm-render --out=-dash.wav --seconds 0.25 -- -song.mxm");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(fs::file_size(dir_ + "/-dash.wav"), 44u + 4 * 11025);
}

// xm-compare reads a WAV file of any format and rate: the same rendering as 24-bit PCM
// and as 32-bit float at 44 100 Hz reads as the 16-bit file itself, and resampled to
// 48 kHz (the way another player writes it by default) it still follows it closely.
TEST_F(ToolInvocations, XmCompareConvertsAnyWav) {
  ASSERT_EQ(Shell("mxm-render song.mxm --out ref.wav --seconds 11").code, 0);
  const std::string ref = ReadAll(dir_ + "/ref.wav");
  const size_t frames = (ref.size() - 44) / 4;
  auto point = [&](size_t frame, int channel) {
    const size_t at = 44 + 4 * frame + 2 * channel;
    return static_cast<int16_t>(static_cast<uint8_t>(ref[at]) | static_cast<uint8_t>(ref[at + 1]) << 8);
  };
  // A canonical header for format tag, bits and rate; stereo.
  auto write = [&](const std::string& name, uint16_t tag, uint16_t bits, uint32_t rate, const std::string& data) {
    std::string h = "RIFF....WAVEfmt ";
    auto put = [&h](uint32_t v, int bytes) {
      for (int b = 0; b < bytes; ++b) h += static_cast<char>(v >> (8 * b));
    };
    put(16, 4), put(tag, 2), put(2, 2), put(rate, 4), put(rate * bits / 4, 4), put(bits / 4, 2), put(bits, 2);
    h += "data";
    put(static_cast<uint32_t>(data.size()), 4);
    const uint32_t riff = static_cast<uint32_t>(h.size() - 8 + data.size());
    for (int b = 0; b < 4; ++b) h[4 + b] = static_cast<char>(riff >> (8 * b));
    std::ofstream(dir_ + "/" + name, std::ios::binary) << h << data;
  };
  std::string pcm24, float44, float48;
  for (size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < 2; ++c) {
      const int32_t v = point(f, c) * 256;
      for (int b = 0; b < 3; ++b) pcm24 += static_cast<char>(v >> (8 * b));
      const float x = point(f, c) / 32768.0f;
      float44.append(reinterpret_cast<const char*>(&x), 4);
    }
  }
  for (size_t f = 0; f * 44100 / 48000 + 1 < frames; ++f) {  // linear interpolation to 48 kHz
    const double at = f * 44100.0 / 48000, t = at - static_cast<size_t>(at);
    for (int c = 0; c < 2; ++c) {
      const size_t i = static_cast<size_t>(at);
      const float x = static_cast<float>(((1 - t) * point(i, c) + t * point(i + 1, c)) / 32768.0);
      float48.append(reinterpret_cast<const char*>(&x), 4);
    }
  }
  write("pcm24.wav", 1, 24, 44100, pcm24);
  write("float44.wav", 3, 32, 44100, float44);
  write("float48.wav", 3, 32, 48000, float48);
  for (const char* name : {"pcm24.wav", "float44.wav"}) {
    const ToolRun run = Shell(std::string("xm-compare --wav ") + name + " ref.wav");
    ASSERT_EQ(run.code, 0) << name << ": " << run.err;
    EXPECT_EQ(run.out, std::string("correlation  file\n1.0000       ") + name + "\n");
  }
  const ToolRun run = Shell("xm-compare --wav float48.wav ref.wav");
  ASSERT_EQ(run.code, 0) << run.err;
  double correlation = 0;
  ASSERT_EQ(std::sscanf(run.out.c_str(), "correlation  file\n%lf", &correlation), 1) << run.out;
  EXPECT_GT(correlation, 0.99) << run.out;

  // A file at a rate no real file has is refused before it is resampled into a mix many
  // times its size.
  write("slow.wav", 1, 16, 1, std::string(40000, '\0'));
  const ToolRun slow = Shell("xm-compare --wav slow.wav ref.wav");
  EXPECT_EQ(slow.code, 1);
  EXPECT_EQ(slow.err, "xm-compare: slow.wav: WAV file's rate is 1 Hz; 1000 to 768000 are read\n");
}

}  // namespace
