// The SDL ring with a real audio thread: SDL's disk driver plays the ring in real time into
// a file, which must hold the song after its leading silence, and a removed device must
// come back through Restore. Here the device's callback, the streaming thread and the main
// thread all run at once, which is what the thread sanitizer build looks at.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "music/output/output_support.h"
#include "platform/sdl_platform.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes from the first frame that is not silent on.
std::vector<uint8_t> AfterSilence(const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  while (at + 4 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 0 && bytes[at + 3] == 0)
    at += 4;
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()};
}

TEST(SdlSoundRing, PlaysTheSongAndComesBackAfterTheDeviceIsRemoved) {
  const std::string file = ::testing::TempDir() + "sound.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  std::vector<uint8_t> image = TestSong();
  const std::vector<uint8_t> song = AfterSilence(RenderedSong(image, 3 * SoundRate));
  image.resize(image.size() + ModuleImagePadding, 0);

  SdlPlatform platform;
  ThePlatform = &platform;
  ASSERT_TRUE(OpenSoundOutput(image.data())) << SDL_GetError();
  StartSong(0);
  SleepMilliseconds(1500);
  // 1.5 s played, of which the first ring and a bit are silence: at least half a second
  // of song, the same frames as rendered offline.
  const std::vector<uint8_t> played = ReadAll(file);
  const std::vector<uint8_t> heard = AfterSilence(played);
  ASSERT_GE(heard.size(), SoundRate * SoundFrameBytes / 2);
  const size_t compared = std::min(heard.size(), song.size()) & ~size_t{3};
  EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(compared), song.begin()))
      << "the device played something else than the song";

  // The device goes away: the event marks the ring lost, the thread restores it, and a new
  // device plays on. The disk driver starts its file over when it opens, so the file
  // shrinking shows the reopening.
  const uint32_t before = platform.SoundDevice();
  ASSERT_NE(before, 0u);
  SDL_Event removed{};
  removed.type = SDL_AUDIODEVICEREMOVED;
  removed.adevice.which = before;
  ASSERT_EQ(SDL_PushEvent(&removed), 1) << SDL_GetError();
  Message message;
  while (platform.PeekMessage(&message)) {
  }
  bool reopened = false;
  for (int i = 0; i < 400 && !reopened; ++i) {
    SleepMilliseconds(5);
    reopened = ReadAll(file).size() < played.size();
  }
  EXPECT_TRUE(reopened) << "the device was not reopened";
  SleepMilliseconds(800);
  const std::vector<uint8_t> after = ReadAll(file);
  EXPECT_GT(after.size(), 0u);
  EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](uint8_t b) { return b != 0; }))
      << "nothing but silence after the restore";

  StopSong();
  CloseSoundOutput();
  EXPECT_FALSE(SoundOutputAbandoned());
  EXPECT_EQ(platform.SoundDevice(), 0u);
  ThePlatform = nullptr;
}

}  // namespace
