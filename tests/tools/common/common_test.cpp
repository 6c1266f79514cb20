// The tools' shared library: strict numbers, all-or-nothing files, WAV files written by
// the one writer read back by the one reader, and --version, answered for every tool.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/mapped_file.h"
#include "common/numbers.h"
#include "common/wav.h"
#include "music/player/validate.h"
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
  ASSERT_TRUE(WriteWholeFile(target, "old", 3, nullptr));
  {
    OutputFile file;  // abandoned half-way: never committed
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(file.Write("new bytes", 9));
    EXPECT_EQ(ReadAll(target), "old");
  }
  EXPECT_EQ(ReadAll(target), "old");
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  ASSERT_TRUE(WriteWholeFile(target, "new", 3, nullptr));
  EXPECT_EQ(ReadAll(target), "new");
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  // A folder that does not exist: refused, nothing made.
  EXPECT_FALSE(WriteWholeFile(dir + "missing/out.bin", "x", 1, nullptr));
  EXPECT_FALSE(fs::exists(dir + "missing"));
}

TEST(ToolMappedFile, BytesInPlaceThenZeroPaddingAndTheFileUntouched) {
  const std::string dir = testing::TempDir() + "mapped_file/";
  fs::create_directories(dir);
  // Sizes around a page's end: the padding lies in the file's last page, or past it.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (const size_t size : {size_t{0}, size_t{1}, page - ModuleImagePadding, page - 1, page, 3 * page + 5}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    const std::string path = dir + "song" + std::to_string(size);
    std::string error;
    ASSERT_TRUE(WriteWholeFile(path, bytes.data(), bytes.size(), &error)) << error;
    MappedFile file;
    ASSERT_TRUE(file.Open(path, "a module image", &error)) << error;
    ASSERT_EQ(file.size(), size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), size), bytes);
    for (size_t i = 0; i < ModuleImagePadding; ++i) ASSERT_EQ(file.data()[size + i], 0) << size << " " << i;
    // The loader changes an image in place; the file stays as it was.
    if (size > 0) file.data()[0] ^= 0xFF;
    EXPECT_EQ(ReadAll(path), bytes);
  }
}

TEST(ToolMappedFile, RefusesWhatIsNotThereOrTooLarge) {
  const std::string dir = testing::TempDir() + "mapped_file/";
  fs::create_directories(dir);
  MappedFile file;
  std::string error;
  EXPECT_FALSE(file.Open(dir + "missing", "a module image", &error));
  EXPECT_EQ(error, "cannot read " + dir + "missing: No such file or directory");
  // Refused by its size alone: a sparse file costs nothing to make and is never read.
  const std::string huge = dir + "huge";
  {
    std::ofstream(huge, std::ios::binary).put('x');
  }
  fs::resize_file(huge, MaxModuleFileBytes + 1);
  EXPECT_FALSE(file.Open(huge, "a module image", &error));
  EXPECT_EQ(error, huge + ": larger than 256 MiB, the limit for a module image");
  EXPECT_EQ(file.data(), nullptr);
  fs::remove(huge);
  // A device is read as a stream: empty here, with the padding behind.
  ASSERT_TRUE(file.Open("/dev/null", "a module image", &error)) << error;
  EXPECT_EQ(file.size(), 0u);
  EXPECT_EQ(file.data()[ModuleImagePadding - 1], 0);
}

// The files in a folder, by name (a temporary left behind shows here).
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string FreshFolder(const std::string& name) {
  const std::string dir = testing::TempDir() + name + "/";
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(ToolFiles, AnOutputNeverReplacesADeviceAnInputOrWhatLiesBesideIt) {
  const std::string dir = FreshFolder("tool_output_rule");
  std::string error;
  // A device is written in place and stays a device.
  ASSERT_TRUE(WriteWholeFile("/dev/null", "x", 1, &error)) << error;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // A device's failure is reported with its reason, and the device stays.
  EXPECT_FALSE(WriteWholeFile("/dev/full", "x", 1, &error));
  EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  // A FIFO is written into, not replaced.
  const std::string fifo = dir + "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FILE* reader = nullptr;
  std::thread open([&] { reader = std::fopen(fifo.c_str(), "rb"); });
  ASSERT_TRUE(WriteWholeFile(fifo, "through", 7, &error)) << error;
  open.join();
  ASSERT_NE(reader, nullptr);
  char got[16] = {};
  EXPECT_EQ(std::fread(got, 1, sizeof got, reader), 7u);
  std::fclose(reader);
  EXPECT_EQ(std::string(got), "through");
  EXPECT_TRUE(fs::is_fifo(fifo));

  // An old file and a planted link beside the target are never touched.
  const std::string target = dir + "out.bin", victim = dir + "victim";
  ASSERT_TRUE(WriteWholeFile(victim, "victim", 6, &error)) << error;
  ASSERT_TRUE(WriteWholeFile(target + ".tmp", "old tmp", 7, &error)) << error;
  fs::create_symlink(victim, dir + ".out.bin.tmp");
  ASSERT_TRUE(WriteWholeFile(target, "new", 3, &error)) << error;
  EXPECT_EQ(ReadAll(target), "new");
  EXPECT_EQ(ReadAll(victim), "victim");
  EXPECT_EQ(ReadAll(target + ".tmp"), "old tmp");
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{".out.bin.tmp", "fifo", "out.bin", "out.bin.tmp", "victim"}));

  // A link given as the output is followed: the file it names is written, the link stays.
  const std::string link = dir + "link";
  fs::create_symlink("victim", link);
  ASSERT_TRUE(WriteWholeFile(link, "through link", 12, &error)) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(victim), "through link");
  // A replaced file keeps its permissions.
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(WriteWholeFile(victim, "again", 5, &error)) << error;
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // One of the run's inputs, by its name, a link or a second hard link: refused, untouched.
  fs::create_hard_link(victim, dir + "hard");
  for (const std::string& output : {victim, link, dir + "hard", dir + "./victim"}) {
    EXPECT_FALSE(WriteWholeFile(output, "x", 1, &error, {dir + "other", victim})) << output;
    EXPECT_EQ(error, "will not write " + output + ": it is the input " + victim);
  }
  EXPECT_EQ(ReadAll(victim), "again");
  // A folder is refused by name and reason.
  EXPECT_FALSE(WriteWholeFile(dir, "x", 1, &error));
  EXPECT_EQ(error, "cannot write " + dir + ": Is a directory");
  EXPECT_FALSE(WriteWholeFile(dir + "missing/out.bin", "x", 1, &error));
  EXPECT_EQ(error, "cannot write " + dir + "missing/out.bin: No such file or directory");
}

TEST(ToolFiles, SeveralOutputsAreAllWrittenOrNone) {
  const std::string dir = FreshFolder("tool_outputs_all");
  std::string error;
  OutputFile first, second;
  ASSERT_TRUE(first.Open(dir + "first"));
  ASSERT_TRUE(first.Write("one", 3));
  ASSERT_TRUE(second.Open("/dev/full"));  // fails when written out
  second.Write("two", 3);
  EXPECT_FALSE(CommitAll({&first, &second}, &error));
  EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
  EXPECT_TRUE(Listing(dir).empty());

  ASSERT_TRUE(first.Open(dir + "first"));
  ASSERT_TRUE(first.Write("one", 3));
  ASSERT_TRUE(second.Open(dir + "second"));
  ASSERT_TRUE(second.Write("two", 3));
  ASSERT_TRUE(CommitAll({&first, &second}, &error)) << error;
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(ReadAll(dir + "second"), "two");
}

TEST(ToolFiles, ReadersCheckTheSizeBeforeReading) {
  const std::string dir = FreshFolder("tool_reader_limits");
  std::vector<uint8_t> bytes;
  std::string error;
  // A sparse file far over the limit is refused by its size, unread.
  const std::string sparse = dir + "sparse";
  { std::ofstream(sparse, std::ios::binary); }
  fs::resize_file(sparse, uint64_t{2} << 30);
  EXPECT_FALSE(ReadWholeFile(sparse, 1 << 20, "an XM song", &bytes, &error));
  EXPECT_EQ(error, sparse + ": larger than 1 MiB, the limit for an XM song");
  // An endless stream is read up to the limit and no further.
  EXPECT_FALSE(ReadWholeFile("/dev/zero", 4096, "a subband stream", &bytes, &error));
  EXPECT_EQ(error, "/dev/zero: larger than 4 KiB, the limit for a subband stream");
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(ReadWholeFile(dir, 100, "a WAV file", &bytes, &error));
  EXPECT_EQ(error, dir + ": a folder, not a WAV file");
  EXPECT_FALSE(ReadWholeFile(dir + "missing\n", 100, "a WAV file", &bytes, &error));
  EXPECT_EQ(error, "cannot read " + dir + "missing\\n: No such file or directory");
  // At the limit exactly: read.
  ASSERT_TRUE(WriteWholeFile(dir + "small", "12345", 5, &error)) << error;
  ASSERT_TRUE(ReadWholeFile(dir + "small", 5, "a WAV file", &bytes, &error)) << error;
  EXPECT_EQ(bytes.size(), 5u);
}

TEST(ToolFiles, NamesInMessagesHaveTheirControlCharactersEscaped) {
  EXPECT_EQ(Printable("plain/name é.xm"), "plain/name é.xm");
  EXPECT_EQ(Printable("a\nb\rc\td\\e\x1b[2J\x7f"), "a\\nb\\rc\\td\\\\e\\x1b[2J\\x7f");
  EXPECT_EQ(SizeText(64u << 20), "64 MiB");
  EXPECT_EQ(SizeText(4096), "4 KiB");
  EXPECT_EQ(SizeText(1000), "1000 bytes");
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
