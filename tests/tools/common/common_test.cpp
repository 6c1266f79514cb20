// The tools' shared library: strict numbers, all-or-nothing files, WAV files written by
// the one writer read back by the one reader, and --version, answered for every tool.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/numbers.h"
#include "common/wav.h"
#include "version.h"

namespace {
namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(ToolNumbers, TakeTheWholeTextInRangeAndNothingElse) {
  const struct {
    const char* text;
    bool taken;
    uint32_t value;
  } wholes[] = {
      {"0", true, 0},          {"240", true, 240},      {"007", true, 7},  {"241", false, 0},
      {"", false, 0},          {"-1", false, 0},        {"+1", false, 0},  {" 1", false, 0},
      {"1 ", false, 0},        {"1e2", false, 0},       {"0x10", false, 0}, {"99999999999999999999999", false, 0},
  };
  for (const auto& c : wholes) {
    uint32_t v = 12345;
    EXPECT_EQ(ParseWhole<uint32_t>(c.text, 0, 240, &v), c.taken) << c.text;
    EXPECT_EQ(v, c.taken ? c.value : 12345u) << c.text;  // left alone when refused
  }
  uint32_t v = 0;
  EXPECT_FALSE(ParseWhole<uint32_t>("0", 1, 1000000, &v)) << "below low";
  EXPECT_TRUE(ParseWhole<uint32_t>("4294967295", 0, UINT32_MAX, &v));
  EXPECT_EQ(v, UINT32_MAX);

  const struct {
    const char* text;
    bool taken;
    double value;
  } decimals[] = {
      {"50", true, 50},   {"0.5", true, 0.5},  {".25", true, 0.25}, {"1e2", true, 100}, {"100", true, 100},
      {"100.5", false, 0}, {"-1", false, 0},   {" 5", false, 0},    {"5s", false, 0},   {"nan", false, 0},
      {"inf", false, 0},  {"0x10", false, 0},  {"", false, 0},
  };
  for (const auto& c : decimals) {
    double d = -7;
    EXPECT_EQ(ParseDecimal(c.text, 0, 100, &d), c.taken) << c.text;
    EXPECT_EQ(d, c.taken ? c.value : -7) << c.text;
  }
}

TEST(ToolFiles, TheTargetChangesOnlyWhenEverythingIsWritten) {
  const std::string dir = testing::TempDir() + "tool_files/";
  fs::create_directories(dir);
  const std::string target = dir + "out.bin";
  ASSERT_TRUE(WriteWholeFile(target, "old", 3));
  {
    OutputFile file;  // abandoned half-way: never committed
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(file.Write("new bytes", 9));
    EXPECT_EQ(ReadAll(target), "old");
  }
  EXPECT_EQ(ReadAll(target), "old");
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  ASSERT_TRUE(WriteWholeFile(target, "new", 3));
  EXPECT_EQ(ReadAll(target), "new");
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  // A folder that does not exist: refused, nothing made.
  EXPECT_FALSE(WriteWholeFile(dir + "missing/out.bin", "x", 1));
  EXPECT_FALSE(fs::exists(dir + "missing"));
}

TEST(ToolWav, WhatTheWriterWritesTheReaderReads) {
  const std::string dir = testing::TempDir();
  // Mono 8-bit of an odd size: the data chunk is padded, the RIFF size counts the pad.
  const std::vector<uint8_t> eight = {0, 128, 255};
  WavWriter writer;
  ASSERT_TRUE(writer.Open(dir + "eight.wav", 8363, 1, 8, 3));
  ASSERT_TRUE(writer.Write(eight.data(), eight.size()));
  ASSERT_TRUE(writer.Commit());
  const std::string bytes = ReadAll(dir + "eight.wav");
  ASSERT_EQ(bytes.size(), WavHeaderBytes + 4);
  const std::vector<uint8_t> file(bytes.begin(), bytes.end());
  uint8_t header[WavHeaderBytes];
  MakeWavHeader(header, 8363, 1, 8, 3);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + WavHeaderBytes),
            std::vector<uint8_t>(header, header + WavHeaderBytes));
  EXPECT_EQ(file[4], 36 + 4);  // RIFF size
  EXPECT_EQ(file[40], 3);      // data size, without the pad
  std::vector<int8_t> samples;
  std::string error;
  ASSERT_TRUE(ReadWavSamples(file.data(), file.size(), &samples, &error)) << error;
  EXPECT_EQ(samples, (std::vector<int8_t>{-128, 0, 127}));

  // Stereo 16-bit at 44 100 Hz: the mono mix is the mean of the two channels.
  const std::vector<uint8_t> stereo = {0x00, 0x01, 0x00, 0x03, 0xFF, 0xFF, 0x01, 0x00};  // (256, 768), (-1, 1)
  ASSERT_TRUE(writer.Open(dir + "stereo.wav", 44100, 2, 16, 8));
  ASSERT_TRUE(writer.Write(stereo.data(), stereo.size()));
  ASSERT_TRUE(writer.Commit());
  const std::string text = ReadAll(dir + "stereo.wav");
  const std::vector<uint8_t> wide(text.begin(), text.end());
  std::vector<double> mono;
  ASSERT_TRUE(ReadWavMonoMix(wide.data(), wide.size(), &mono, &error)) << error;
  EXPECT_EQ(mono, (std::vector<double>{512, 0}));
  EXPECT_FALSE(ReadWavSamples(wide.data(), wide.size(), &samples, &error));
  EXPECT_EQ(error, "WAV file has 2 channels; only mono is taken");
  EXPECT_FALSE(ReadWavMonoMix(file.data(), file.size(), &mono, &error));
  EXPECT_EQ(error, "only 16-bit PCM at 44 100 Hz is read");

  // Fewer bytes than the header promised: refused, and no file left behind.
  ASSERT_TRUE(writer.Open(dir + "short.wav", 44100, 2, 16, 8));
  ASSERT_TRUE(writer.Write(stereo.data(), 4));
  EXPECT_FALSE(writer.Commit());
  EXPECT_FALSE(fs::exists(dir + "short.wav"));
  EXPECT_FALSE(fs::exists(dir + "short.wav.tmp"));
}
// What a command prints on standard output, and its exit code.
std::pair<std::string, int> RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Every tool (each folder under tools/ with sources but common/) answers --version alone
// with its name and the project's version, before its own parsing of the arguments; with
// another word beside it, the words are the tool's to judge and no version is printed.
TEST(ToolVersion, EveryToolAnswersVersionAlone) {
  int tools = 0;
  for (const auto& entry : fs::directory_iterator(std::string(TRELVIN_SOURCE_DIR) + "/tools")) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name == "common") continue;
    bool hasSources = false;
    for (const auto& file : fs::directory_iterator(entry.path()))
      hasSources |= file.path().extension() == ".cpp";
    if (!hasSources) continue;
    ++tools;
    const std::string tool = std::string(TRELVIN_BIN_DIR) + "/" + name;
    const auto [out, code] = RunCommand(tool + " --version");
    EXPECT_EQ(code, 0) << name;
    EXPECT_EQ(out, name + " " + TrelvinVersion + "\n");
    EXPECT_EQ(RunCommand(tool + " --version --version").first.find(TrelvinVersion), std::string::npos)
        << name;
  }
  EXPECT_GE(tools, 10);
}
}  // namespace
