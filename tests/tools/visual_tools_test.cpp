// The visual tools run as a user runs them: separate processes, files in and out.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/picture_blocks.h"

namespace {
namespace fs = std::filesystem;

// Starts the command-line tools as child processes through the shell and judges them by exit code,
// standard error and the files they leave. Every tool run goes through Shell, and ReadAll loads
// results for comparison byte by byte. The fixture makes a scratch folder before each test and
// removes it afterwards. Paths are pasted into command lines unquoted, so they must hold no spaces
// or shell characters.
struct ToolRun {
  int code;
  std::string err;
};

// Runs a command line, capturing its exit code and standard error.
ToolRun Shell(const std::string& command, const std::string& dir) {
  const std::string errFile = dir + "/stderr.txt";
  // The redirection binds to the last command only, so after "cd ... && tool" it captures the
  // tool's messages. The folder must already exist for the shell to create the file.
  const int status = std::system((command + " 2>" + errFile).c_str());
  std::ifstream in(errFile);
  std::string err((std::istreambuf_iterator<char>(in)), {});
  // An exit status exists only after a normal exit; -1 matches neither 0 nor 1, the codes the
  // tests expect.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

// A file that cannot be opened reads as an empty string, so two missing files would compare equal.
// Check a size or an exit code as well.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart; tests within one process
    // reuse the name and rely on TearDown.
    dir_ = (fs::temp_directory_path() / ("trelvin-tools-" + std::to_string(::getpid()))).string();
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
  const std::string frames_ = std::string(TRELVIN_BIN_DIR) + "/trelvin-frames";
  const std::string pack_ = std::string(TRELVIN_BIN_DIR) + "/picture-pack";
  const std::string pictures_ = std::string(TRELVIN_SOURCE_DIR) + "/content/pictures";
};
}  // namespace

TEST_F(ToolsTest, FramesAreDeterministicAndSized) {
  // 19999:20001:1 is first:last:step and gives 19999, 20000 and 20001, hence seven frame files per
  // run.
  const std::string times = " --times 0,5000,19999:20001:1,98000,180250";
  ASSERT_EQ(Shell(frames_ + times + " --raw --out " + dir_ + "/a", dir_).code, 0);
  ASSERT_EQ(Shell(frames_ + times + " --raw --out " + dir_ + "/b --pictures " + pictures_, dir_).code, 0);
  ASSERT_EQ(Shell(frames_ + times + " --raw --stage canvas --out " + dir_ + "/c", dir_).code, 0);
  for (const char* t : {"0", "5000", "19999", "20000", "20001", "98000", "180250"}) {
    const std::string name = std::string("/frame-") + t + ".bin";
    const std::string a = ReadAll(dir_ + "/a" + name);
    EXPECT_EQ(a.size(), 640u * 480 * 4) << t;
    EXPECT_EQ(a, ReadAll(dir_ + "/b" + name)) << "same pictures, same passes: " << t;
    EXPECT_EQ(ReadAll(dir_ + "/c" + name).size(), 320u * 240 * 4) << t;
  }
  // The output stage's last four rows are always black.
  const std::string last = ReadAll(dir_ + "/a/frame-180250.bin");
  // Row 476 starts at byte 476 * 640 * 4 = 1218560, leaving 10240 bytes, which must all be zero.
  EXPECT_EQ(last.substr(476 * 640 * 4), std::string(4 * 640 * 4, '\0'));

  ASSERT_EQ(Shell(frames_ + " --times 0:8000:4000 --out " + dir_ + "/p --storyboard " + dir_ +
                      "/story.png", dir_).code, 0);
  // Bytes 1 to 3 of a PNG signature spell its name. On an empty or missing file substr throws,
  // which also fails the test.
  for (const char* name : {"/p/frame-0.png", "/p/frame-4000.png", "/p/frame-8000.png", "/story.png"})
    EXPECT_EQ(ReadAll(dir_ + name).substr(1, 3), "PNG") << name;
}

// The frames and the storyboard are the run's outputs together: a storyboard that cannot
// be written leaves no frames behind either.
TEST_F(ToolsTest, FramesAndStoryboardAppearTogetherOrNotAtAll) {
  const ToolRun run = Shell(frames_ + " --times 0,40 --raw --out " + dir_ + "/both --storyboard /dev/full", dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "trelvin-frames: cannot write /dev/full: No space left on device\n");
  // is_empty throws if the folder is missing, so the folder itself has to remain.
  EXPECT_TRUE(fs::is_empty(dir_ + "/both"));
}

TEST_F(ToolsTest, BadArgumentsGiveOneLineAndExitOne) {
  fs::create_directories(dir_ + "/bad");
  std::ofstream(dir_ + "/bad/picture-01.png") << "no picture";
  const std::string cases[] = {
      frames_ + " --times 5,3 --out " + dir_,
      frames_ + " --times 1:10:0 --out " + dir_,
      frames_ + " --times x --out " + dir_,
      frames_ + " --times 1",
      frames_ + " --times 1 --out " + dir_ + " --stage middle",
      frames_ + " --times 1 --out " + dir_ + " --pictures " + dir_ + "/bad",
      pack_ + " " + pictures_ + "/picture-01.png",
      pack_ + " --bits 1 " + pictures_ + "/picture-01.png " + dir_ + "/x.bin",
      pack_ + " " + dir_ + "/bad/picture-01.png " + dir_ + "/x.bin",
  };
  for (const auto& command : cases) {
    const ToolRun run = Shell(command, dir_);
    EXPECT_EQ(run.code, 1) << command;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << command << ": " << run.err;
  }
  // Two of the commands above name x.bin as their output, so a failed run must not create it.
  EXPECT_FALSE(fs::exists(dir_ + "/x.bin"));
}

TEST_F(ToolsTest, PicturePackNamesTheWholePathItWasGiven) {
  fs::create_directories(dir_ + "/one/deeper");
  std::ofstream(dir_ + "/one/deeper/picture-01.png") << "no picture";
  const std::pair<std::string, std::string> cases[] = {
      {dir_ + "/one/deeper/picture-01.png", ": not a PNG file"},
      {"one/deeper/picture-01.png", ": not a PNG file"},  // relative, as typed
      {"one/../one/deeper/picture-01.png", ": not a PNG file"},
  };
  for (const auto& [path, reason] : cases) {
    // The cd makes relative paths resolve inside the scratch folder.
    const ToolRun run = Shell("cd " + dir_ + " && " + pack_ + " " + path + " x.bin", dir_);
    EXPECT_EQ(run.code, 1) << path;
    EXPECT_EQ(run.err, "picture-pack: " + path + reason + "\n");
  }
  const ToolRun missing = Shell("cd " + dir_ + " && " + pack_ + " one/missing.png x.bin", dir_);
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "picture-pack: cannot read one/missing.png: No such file or directory\n");
}

TEST_F(ToolsTest, PicturePackWritesTheEmbeddedBlock) {
  ASSERT_EQ(Shell(pack_ + " " + pictures_ + "/picture-06.png " + dir_ + "/06.bin", dir_).code, 0);
  const std::string packed = ReadAll(dir_ + "/06.bin");
  // This must stop the test on a wrong size, because memcmp reads that many bytes from
  // PictureBlock06 too.
  ASSERT_EQ(packed.size(), 19200u);
  EXPECT_EQ(0, std::memcmp(packed.data(), PictureBlock06, packed.size()));
  ASSERT_EQ(Shell(pack_ + " --cpp PictureBlock06 " + pictures_ + "/picture-06.png " + dir_ +
                      "/06.cpp", dir_).code, 0);
  // A change to the generated text or to the picture needs the source file regenerated with it.
  EXPECT_EQ(ReadAll(dir_ + "/06.cpp"),
            ReadAll(std::string(TRELVIN_SOURCE_DIR) + "/src/data/picture_block_06.cpp"));
}
