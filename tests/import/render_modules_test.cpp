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

// A file that cannot be opened gives an empty vector; for the WAV, the size check then fails.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The index counts left and right values alike, behind a 44-byte header: index 1 is bytes 46 and
// 47, low byte first. There is no bounds check, so the test asserts the file size before calling
// this.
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
    ASSERT_EQ(ImportXm(xm.data(), xm.size(), &image, nullptr, &error), 1) << error;
    EXPECT_EQ(ValidateModule(image.data(), image.size(), &error), 1) << error;

    const std::string wavPath = testing::TempDir() + "song.wav";
    const std::string command = std::string(TRELVIN_BIN_DIR) + "/mxm-render '" +
                                entry.path().string() + "' --out " + wavPath +
                                " --seconds " + std::to_string(Seconds) + " 2>/dev/null";
    const int status = std::system(command.c_str());
    // The songs share one WAV path, so without this check a failed render could leave the previous
    // song's file to be measured.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::vector<uint8_t> wav = ReadBytes(wavPath);
    // 40 seconds of 44100 stereo frames at 4 bytes, plus the header: 7,056,044 bytes.
    ASSERT_EQ(wav.size(), 44u + size_t{Seconds} * 44100 * 4);
    const size_t samples = (wav.size() - 44) / 2;
    double sum = 0;
    size_t clipped = 0, loudSeconds = 0;
    for (int second = 0; second < Seconds; ++second) {
      double secondSum = 0;
      // 88200 is one second: 44100 frames of two values.
      for (size_t i = size_t(second) * 88200; i < size_t(second + 1) * 88200; ++i) {
        const double v = Sample16(wav, i);
        secondSum += v * v;
        if (v >= 32767 || v <= -32768) ++clipped;
      }
      sum += secondSum;
      // Loudness is also judged second by second, since a short loud passage could lift the
      // overall figure of a mostly silent render.
      if (std::sqrt(secondSum / 88200) > 100) ++loudSeconds;
    }
    const double rms = std::sqrt(sum / samples);
    EXPECT_GT(rms, 300) << "too quiet";
    EXPECT_LT(rms, 20000) << "too loud";
    EXPECT_LT(clipped, samples / 100) << "more than 1 % of the samples clip";
    // At least 30 of the 40 seconds.
    EXPECT_GE(loudSeconds, size_t{Seconds} * 3 / 4) << "silent for long stretches";
    std::printf("  %s: rms %.0f, %zu clipped\n", name.c_str(), rms, clipped);
    ++rendered;
  }
  // A folder without XM files fails here instead of passing with nothing tested.
  EXPECT_GE(rendered, 1);
}
