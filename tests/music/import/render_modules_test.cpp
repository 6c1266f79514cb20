// The real songs from trackers, all the way through: imported, accepted by the player's
// own validation, and rendered by mxm-render straight from the XM file into a WAV of the
// asked length whose loudness is that of music (not silence, not a wall of clipping).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "music/import/xm_import.h"
#include "music/player/validate.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int16_t Sample16(const std::vector<uint8_t>& wav, size_t index) {
  const size_t at = 44 + 2 * index;
  return static_cast<int16_t>(static_cast<uint16_t>(wav[at] | wav[at + 1] << 8));
}

}  // namespace

TEST(XmSongs, ImportValidateAndRenderWithPlausibleLoudness) {
  const std::filesystem::path dir = TRELVIN_MODULES_DIR;
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no modules at " << dir;
  constexpr int Seconds = 40;
  int rendered = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".xm") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);

    const std::vector<uint8_t> xm = ReadBytes(entry.path());
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(ImportXm(xm.data(), xm.size(), &image, nullptr, &error)) << error;
    EXPECT_TRUE(ValidateModule(image.data(), image.size(), &error)) << error;

    const std::string wavPath = testing::TempDir() + "song.wav";
    const std::string command = std::string(TRELVIN_BIN_DIR) + "/mxm-render '" +
                                entry.path().string() + "' --out " + wavPath +
                                " --seconds " + std::to_string(Seconds) + " 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::vector<uint8_t> wav = ReadBytes(wavPath);
    ASSERT_EQ(wav.size(), 44u + size_t{Seconds} * 44100 * 4);
    const size_t samples = (wav.size() - 44) / 2;
    double sum = 0;
    size_t clipped = 0, loudSeconds = 0;
    for (int second = 0; second < Seconds; ++second) {
      double secondSum = 0;
      for (size_t i = size_t(second) * 88200; i < size_t(second + 1) * 88200; ++i) {
        const double v = Sample16(wav, i);
        secondSum += v * v;
        if (v >= 32767 || v <= -32768) ++clipped;
      }
      sum += secondSum;
      if (std::sqrt(secondSum / 88200) > 100) ++loudSeconds;
    }
    const double rms = std::sqrt(sum / samples);
    EXPECT_GT(rms, 300) << "too quiet";
    EXPECT_LT(rms, 20000) << "too loud";
    EXPECT_LT(clipped, samples / 100) << "more than 1 % of the samples clip";
    EXPECT_GE(loudSeconds, size_t{Seconds} * 3 / 4) << "silent for long stretches";
    std::printf("  %s: rms %.0f, %zu clipped\n", name.c_str(), rms, clipped);
    ++rendered;
  }
  EXPECT_GE(rendered, 1);
}

#include <memory>

#include "music/player/player.h"

namespace {
// Plays an imported song in 10 ms steps until its order position first goes back (the
// song ends and starts again from its restart position, or jumps back for good), and
// returns that time in ms; 0 when that does not happen within `limitMs`.
int64_t SongLengthMs(std::vector<uint8_t> image, int64_t limitMs) {
  image.resize(image.size() + ModuleImagePadding, 0);
  auto state = std::make_unique<PlayerState>();
  if (!LoadModule(state.get(), image.data())) return -1;
  StartSong(0);
  std::vector<int32_t> mix(2 * 441);
  int32_t lastOrder = 0;
  for (int64_t ms = 0; ms < limitMs; ms += 10) {
    RenderFrames(mix.data(), 441);
    const int32_t order = GetSongPosition() >> 8;
    if (order < lastOrder) return ms;
    lastOrder = order;
  }
  return 0;
}
}  // namespace

// The songs' lengths as listed with the test songs: tempo, speed, breaks, jumps,
// pattern delays and loops all have to be right for the song to end on time.
TEST(XmSongs, PlayForTheirKnownLength) {
  const std::filesystem::path dir = TRELVIN_MODULES_DIR;
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no modules at " << dir;
  const struct {
    const char* file;
    int64_t lengthMs;
  } songs[] = {
      {"drozerix_-_sexxxy_bit_3.xm", 157200},  {"drozerix_-_crush.xm", 127400},
      {"drozerix_-_war_path.xm", 170200},      {"drozerix_-_leisurely_voice.xm", 249300},
      {"drozerix_-_playful_girl.xm", 110000},  {"frozen-bubble_-_mainzik-2p.xm", 183600},
  };
  for (const auto& song : songs) {
    const std::filesystem::path path = dir / song.file;
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(song.file);
    const std::vector<uint8_t> xm = ReadBytes(path);
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(ImportXm(xm.data(), xm.size(), &image, nullptr, &error)) << error;
    const int64_t length = SongLengthMs(image, 400000);
    std::printf("  %s: %lld ms (known %lld ms)\n", song.file, static_cast<long long>(length),
                static_cast<long long>(song.lengthMs));
    EXPECT_NEAR(length, song.lengthMs, 1000);
  }
}
