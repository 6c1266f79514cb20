// The sound device lost in the middle of the whole show, on the headless backend: the
// picture goes on to the end while the ring stays lost, the streaming thread keeps trying
// to restore it without stalling, sound comes back once the device does, and stopping
// the music at the end releases the ring and ends the thread in time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "music/output/sound_output.h"
#include "platform/headless_platform.h"
#include "show/frame_loop.h"
#include "show/music.h"
#include "support/screen_state.h"

namespace {

using Call = HeadlessSoundRing::Call;

// True once a lock that handed out ring memory follows the last Restore.
bool WroteAfterLastRestore(const std::vector<Call>& calls) {
  bool restored = false, wrote = false;
  for (const Call& c : calls) {
    if (c.name == "Restore") restored = true, wrote = false;
    if (restored && c.name == "Lock" && c.result == SoundResult::Ok && c.length1 > 0) wrote = true;
  }
  return wrote;
}

TEST(SoundDeviceLost, TheShowGoesOnAndEndsCleanlyWhetherTheDeviceComesBackOrNot) {
  for (const bool comesBack : {true, false}) {
    SCOPED_TRACE(comesBack ? "the device comes back" : "the device stays lost");
    HeadlessPlatform platform;
    ThePlatform = &platform;
    SetShowScreen();
    StartMusic();
    HeadlessSoundRing* ring = platform.SoundRingMade();
    ASSERT_NE(ring, nullptr);

    // The device plays a while; the thread writes what it played.
    std::atomic<bool> playing{true};
    std::thread device([&] {
      uint32_t cursor = 0;
      while (playing) {
        cursor = (cursor + 4 * 1024) & (SoundRingBytes - 1);
        ring->cursor = cursor;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    ASSERT_TRUE(ring->WaitUntil([](const std::vector<Call>& calls) {
      for (const Call& c : calls)
        if (c.name == "Lock" && c.result == SoundResult::Ok && c.length1 > 0) return true;
      return false;
    }));

    // Lost: every restore fails until the device comes back.
    ring->restoreFails = true;
    ring->lost = true;
    ASSERT_TRUE(ring->WaitUntil([](const std::vector<Call>& calls) {
      int restores = 0;
      for (const Call& c : calls) restores += c.name == "Restore";
      return restores >= 3;
    }));

    // The whole show is drawn meanwhile, to its end.
    platform.tickAdvance = 1000;
    RunFrameLoop();
    EXPECT_GE(DemoTime, 180000);

    if (comesBack) {
      ring->restoreFails = false;
      EXPECT_TRUE(ring->WaitUntil(WroteAfterLastRestore)) << "no sound after the device came back";
    }
    playing = false;
    device.join();
    StopMusic();
    EXPECT_FALSE(SoundOutputAbandoned());
    EXPECT_TRUE(ring->released);
    EXPECT_EQ(ring->Count("Release"), 1);
    EXPECT_EQ(ring->usesAfterRelease, 0);
    ThePlatform = nullptr;
  }
}

}  // namespace
