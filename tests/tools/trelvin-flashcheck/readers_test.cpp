// trelvin-flashcheck's readers under hostile input: a picture too large to analyse is
// refused by its declared size before a frame is decoded, and a raw frame by its file size
// before it is read (an endless device, a sparse file of gigabytes).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "readers.h"
#include "video_file.h"

namespace {
namespace fs = std::filesystem;

std::string Folder(const std::string& name) {
  const std::string dir = testing::TempDir() + name + "/";
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A lossless video of `frames` black pictures of width x height.
void WriteVideo(const std::string& path, int32_t width, int32_t height, int frames) {
  VideoSettings settings;
  settings.path = path;
  settings.container = "matroska";
  settings.codec = VideoCodec::Ffv1;
  settings.width = width;
  settings.height = height;
  settings.fps = 10;
  VideoFile video;
  std::string error;
  ASSERT_TRUE(video.Open(settings, &error)) << error;
  const std::vector<uint32_t> black(static_cast<size_t>(width) * height, 0);
  for (int i = 0; i < frames; ++i) ASSERT_TRUE(video.AddPicture(black.data(), &error)) << error;
  ASSERT_TRUE(video.Finish(&error)) << error;
}

TEST(FlashReaders, APictureTooLargeIsRefusedBeforeItIsDecoded) {
  const std::string dir = Folder("flash_readers_video");
  int frames = 0;
  const flashcheck::FrameSink count = [&](int64_t, const uint32_t*, int32_t, int32_t, std::string*) {
    ++frames;
    return true;
  };
  std::string error;
  WriteVideo(dir + "huge.mkv", 8192, 8192, 1);
  EXPECT_FALSE(flashcheck::ReadVideo(dir + "huge.mkv", count, &error));
  EXPECT_EQ(error, dir + "huge.mkv: 8192x8192 pictures, larger than trelvin-flashcheck analyses "
                         "(at most 4096000 pixels, 2560x1600)");
  EXPECT_EQ(frames, 0);
  // One pixel row too many over the limit's width, and a picture at the limit.
  WriteVideo(dir + "over.mkv", 2560, 1602, 1);
  EXPECT_FALSE(flashcheck::ReadVideo(dir + "over.mkv", count, &error));
  WriteVideo(dir + "limit.mkv", 2560, 1600, 2);
  EXPECT_TRUE(flashcheck::ReadVideo(dir + "limit.mkv", count, &error)) << error;
  EXPECT_EQ(frames, 2);
}

TEST(FlashReaders, ARawFrameIsMeasuredBeforeItIsRead) {
  const std::string dir = Folder("flash_readers_raw");
  std::vector<uint32_t> words;
  int32_t w = 0, h = 0;
  std::string error;
  fs::create_symlink("/dev/zero", dir + "endless.bin");
  EXPECT_FALSE(flashcheck::ReadRawFrame(dir + "endless.bin", &words, &w, &h, &error));
  EXPECT_EQ(error, dir + "endless.bin: larger than 1200 KiB, the limit for a raw frame (640x480 or 320x240 words)");
  { std::ofstream(dir + "sparse.bin", std::ios::binary); }
  fs::resize_file(dir + "sparse.bin", uint64_t{2} << 30);
  EXPECT_FALSE(flashcheck::ReadRawFrame(dir + "sparse.bin", &words, &w, &h, &error));
  EXPECT_EQ(error, dir + "sparse.bin: larger than 1200 KiB, the limit for a raw frame (640x480 or 320x240 words)");
  EXPECT_TRUE(words.empty());
  std::ofstream(dir + "odd.bin", std::ios::binary) << "not a frame";
  EXPECT_FALSE(flashcheck::ReadRawFrame(dir + "odd.bin", &words, &w, &h, &error));
  EXPECT_EQ(error, dir + "odd.bin is neither 640x480 nor 320x240 words");
  {
    std::ofstream out(dir + "small.bin", std::ios::binary);
    const std::vector<char> frame(320 * 240 * 4, 1);
    out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
  }
  ASSERT_TRUE(flashcheck::ReadRawFrame(dir + "small.bin", &words, &w, &h, &error)) << error;
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(words[0], 0x010101u);

  // The tool: a folder whose frame is a link to /dev/zero gives one line and exit code 1.
  const std::string folder = Folder("flash_readers_tool");
  fs::create_symlink("/dev/zero", folder + "frame-0.bin");
  const std::string command = std::string(TRELVIN_BIN_DIR) + "/trelvin-flashcheck " + folder + " >/dev/null 2>" +
                              dir + "stderr.txt";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  std::ifstream in(dir + "stderr.txt");
  std::string line, rest;
  std::getline(in, line);
  EXPECT_EQ(line, "trelvin-flashcheck: " + folder + "frame-0.bin: larger than 1200 KiB, the limit for a raw frame "
                  "(640x480 or 320x240 words)");
  EXPECT_FALSE(std::getline(in, rest));
}

}  // namespace
