// xm-compare under hostile input: its readers refuse what they cannot walk, its programs
// are started without a shell, every failure is one line with exit code 1, and the work
// folder it makes is gone however the run ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "solo.h"

namespace {
namespace fs = std::filesystem;

const std::string Song = std::string(TRELVIN_MODULES_DIR) + "/drozerix_-_playful_girl.xm";

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

struct Result {
  int code;
  std::string err;
};

// xm-compare with these arguments (a shell line of the test's own making), its standard
// error and exit code.
Result Compare(const std::string& args, const std::string& env = "") {
  const std::string err = testing::TempDir() + "xm_compare_stderr.txt";
  const std::string command =
      env + " " + std::string(TRELVIN_BIN_DIR) + "/xm-compare " + args + " >/dev/null 2>" + err;
  const int status = std::system(command.c_str());
  const std::vector<uint8_t> text = Bytes(err);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(text.begin(), text.end())};
}

std::string Folder(const std::string& name) {
  const std::string dir = testing::TempDir() + name + "/";
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(XmCompareSolo, APatternHeaderShorterThanItsFieldsIsRefused) {
  std::vector<uint8_t> song = Bytes(Song);
  ASSERT_GT(song.size(), 400u);
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(MakeSolo(song, {0}, &out, &error)) << error;
  EXPECT_FALSE(out.empty());

  // The first pattern's header length, at the end of the song's header: once written over
  // 7 bytes past the copy.
  const size_t at = 60 + (song[60] | song[61] << 8 | song[62] << 16 | static_cast<size_t>(song[63]) << 24);
  for (const uint8_t length : {0, 5, 8}) {
    std::vector<uint8_t> spoilt = song;
    spoilt[at] = length;
    EXPECT_FALSE(MakeSolo(spoilt, {0}, &out, &error));
    EXPECT_EQ(error, "pattern 00: header length " + std::to_string(length) + " is shorter than its 9 bytes of fields");
  }
  // Cut short anywhere: refused, never read past the end.
  for (const size_t size : {size_t{80}, at + 4, at + 20, song.size() / 2}) {
    const std::vector<uint8_t> cut(song.begin(), song.begin() + static_cast<long>(size));
    EXPECT_FALSE(MakeSolo(cut, {0}, &out, &error)) << size;
  }
  // An image that is not one is refused by the validator before it is walked.
  std::vector<uint8_t> image(song.begin(), song.begin() + 200);
  EXPECT_FALSE(CutSolo(&image, {0}, &error));
}

TEST(XmCompareTool, HostileInputsEndInOneLineAndExitCodeOne) {
  const std::string dir = Folder("xm_compare_tool");
  std::vector<uint8_t> song = Bytes(Song);
  const size_t at = 60 + (song[60] | song[61] << 8 | song[62] << 16 | static_cast<size_t>(song[63]) << 24);
  song[at] = 5;
  Put(dir + "short-header.xm", song);
  const std::string notAFile = dir + "plain";
  Put(notAFile, {1, 2, 3});
  Put(dir + "ref.wav", {});
  { std::ofstream(dir + "sparse.xm", std::ios::binary); }
  fs::resize_file(dir + "sparse.xm", uint64_t{2} << 30);  // 2 GB, all of it a hole
  const struct {
    std::string args, message;
  } cases[] = {
      {"--make-solo 0 " + dir + "short-header.xm " + dir + "solo.xm",
       dir + "short-header.xm: pattern 00: header length 5 is shorter than its 9 bytes of fields"},
      {"--make-solo 0 " + Song + " " + Song, "will not write " + Song + ": it is the input " + Song},
      {"--make-solo 0 /dev/zero " + dir + "solo.xm", "/dev/zero: larger than 64 MiB, the limit for an XM song"},
      {"--make-solo 0 " + dir + "sparse.xm " + dir + "solo.xm", dir + "sparse.xm: larger than 64 MiB, the limit for an XM song"},
      {Song + " " + dir, dir + ": a folder, not a WAV file"},
      {"--wav /dev/zero " + dir + "ref.wav", dir + "ref.wav: not a WAV file (\"RIFF\" ... \"WAVE\" missing)"},
      {Song + " " + dir + "ref.wav", dir + "ref.wav: not a WAV file (\"RIFF\" ... \"WAVE\" missing)"},
      {Song + " /dev/zero", "/dev/zero: larger than 256 MiB, the limit for a WAV file"},
  };
  for (const auto& c : cases) {
    const Result r = Compare(c.args);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_EQ(r.err, "xm-compare: " + c.message + "\n") << c.args;
  }
  EXPECT_FALSE(fs::exists(dir + "solo.xm"));
  fs::remove(dir + "sparse.xm");
}

TEST(XmCompareTool, RunsWithoutAShellAndLeavesNoWorkFolder) {
  const std::string dir = Folder("xm_compare_run");
  const std::string tmp = Folder("xm_compare_tmp");
  const std::string ref = dir + "ref.wav";
  ASSERT_EQ(std::system((std::string(TRELVIN_BIN_DIR) + "/mxm-render " + Song + " --out " + ref +
                         " --seconds 6 2>/dev/null").c_str()),
            0);
  // A work folder that is a file: refused in one line, not an abort.
  Result r = Compare(Song + " " + ref + " --seconds 5 --work " + ref);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("xm-compare: cannot use the work folder " + ref + ": ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

  // Shell words in --flags are never run: a word that is no option is refused, and an
  // option with a command in it reaches xm-import as the one word it is.
  const std::string marker = dir + "ran";
  r = Compare(Song + " " + ref + " --seconds 5 --flags '--quiet; touch " + marker + ";'", "TMPDIR=" + tmp);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "xm-compare: --flags takes xm-import's options only, not \"touch\"\n");
  r = Compare(Song + " " + ref + " --seconds 5 --flags '--quiet;touch${IFS}" + marker + "'", "TMPDIR=" + tmp);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "xm-import: unknown option --quiet;touch${IFS}" + marker + " (see --help)\n" +
                       "xm-compare: xm-import failed on " + Song + "\n");
  EXPECT_FALSE(fs::exists(marker));

  // A whole run and a failed one leave nothing behind in $TMPDIR.
  r = Compare(Song + " " + ref + " --seconds 5", "TMPDIR=" + tmp);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_empty(tmp));

  // Stopped by a signal in the middle: the folder goes too, and the run dies of the signal.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TMPDIR", tmp.c_str(), 1);
    const std::string tool = std::string(TRELVIN_BIN_DIR) + "/xm-compare";
    freopen("/dev/null", "w", stdout);
    execl(tool.c_str(), tool.c_str(), Song.c_str(), ref.c_str(), "--seconds", "5", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until its first rendering is under way, then stop it.
  bool started = false;
  for (int i = 0; i < 2000 && !started; ++i) {
    for (const auto& entry : fs::recursive_directory_iterator(tmp))
      started |= entry.path().extension() == ".mxm";
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(started);
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
