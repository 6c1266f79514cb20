// The built-in song's sound, pinned: the 16-bit stereo samples mxm-render --builtin writes
// (and the show streams), hashed per five-second stretch against golden/builtin_song.hashes.
// A change to the player, the mixer, the song data or the codec shows here, and the
// failure names the stretches that changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "music/output/offline_render.h"
#include "music/output/sound_output.h"
#include "music/player/player.h"
#include "show/builtin_song.h"
#include "support/golden.h"
#include "support/test_data.h"

namespace {
// 200 of the sound output's requests, about five seconds: stretches of whole requests cut
// the song as one long render does (as mxm-render and the show cut it).
constexpr uint64_t StretchFrames = 200 * OfflineRequestFrames;
constexpr uint64_t SongFrames = 180 * OutputRate;

TEST(BuiltinSongSound, EveryStretchAsBefore) {
  std::unique_ptr<PlayerState> state(new PlayerState());
  ASSERT_TRUE(LoadModule(state.get(), BuiltinModuleImage()));
  StartSong(0);
  std::vector<uint8_t> pcm(4 * StretchFrames);
  std::string table;
  for (uint64_t from = 0; from < SongFrames; from += StretchFrames) {
    const uint64_t frames = std::min(StretchFrames, SongFrames - from);
    RenderClippedFrames(pcm.data(), frames);
    char line[80];
    std::snprintf(line, sizeof line, "%7.3f-%7.3f s 0x%016llX\n", static_cast<double>(from) / OutputRate,
                  static_cast<double>(from + frames) / OutputRate,
                  static_cast<unsigned long long>(Fnv(FnvStart, pcm.data(), 4 * frames)));
    table += line;
  }
  StopSong();
  EXPECT_GOLDEN("builtin_song.hashes", table);
}
}  // namespace
