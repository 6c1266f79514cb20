// Sound output on the headless ring: the passes of the streaming thread as the test moves
// the play cursor, clipping, the failures of the device, a lost ring, a thread that does
// not stop in time, and quick starts and stops. The thread sleeps 25 ms a pass for real,
// so every wait here is for an event, never for a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "music/output/output_support.h"
#include "platform/headless_platform.h"

namespace {

using Call = HeadlessSoundRing::Call;

// The song's frames written up to a ring of 65 536 bytes, with a margin.
constexpr uint32_t SongFrames = 40000;

class SoundOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ThePlatform = &platform;
    image = TestSong();
    song = RenderedSong(image, SongFrames);
    image.resize(image.size() + ModuleImagePadding, 0);
  }

  void TearDown() override {
    for (auto& ring : platform.soundRings) ring->hold = false;
    CloseSoundOutput();
    for (int i = 0; i < 4000 && SoundOutputAbandoned(); ++i) SleepMilliseconds(5);
    EXPECT_FALSE(SoundOutputAbandoned());
    for (auto& ring : platform.soundRings) {
      EXPECT_TRUE(ring->released);
      EXPECT_EQ(ring->Count("Release"), 1);
      EXPECT_EQ(ring->usesAfterRelease, 0) << "a ring was used after its release";
    }
    ThePlatform = nullptr;
  }

  // Opens sound output and starts the song. The cursor stays at 0 until the test moves it,
  // so the passes before StartSong write and render nothing.
  HeadlessSoundRing* Start() {
    EXPECT_TRUE(OpenSoundOutput(image.data()));
    StartSong(0);
    return platform.SoundRingMade();
  }

  // Moves the play cursor and waits for the pass that locks `bytes` bytes at `offset`, and
  // for its unlock. Returns that lock.
  static Call PassTo(HeadlessSoundRing* ring, uint32_t cursor, uint32_t offset, uint32_t bytes) {
    ring->cursor = cursor;
    size_t at = 0;
    const bool seen = ring->WaitUntil([&](const std::vector<Call>& calls) {
      for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name != "Lock" || calls[i].offset != offset || calls[i].bytes != bytes) continue;
        for (size_t j = i + 1; j < calls.size(); ++j) {
          if (calls[j].name == "Unlock") {
            at = i;
            return true;
          }
        }
      }
      return false;
    });
    EXPECT_TRUE(seen) << "no pass locked " << bytes << " bytes at " << offset;
    return seen ? ring->Calls()[at] : Call{};
  }

  // Song bytes of frames [first, first + count).
  std::vector<uint8_t> Song(uint32_t first, uint32_t count) const {
    return {song.begin() + 4 * first, song.begin() + 4 * (first + count)};
  }
  static std::vector<uint8_t> Slice(const std::vector<uint8_t>& ring, uint32_t from, uint32_t to) {
    return {ring.begin() + from, ring.begin() + to};
  }
  static bool Silent(const std::vector<uint8_t>& ring, uint32_t from, uint32_t to) {
    return std::all_of(ring.begin() + from, ring.begin() + to, [](uint8_t b) { return b == 0; });
  }

  HeadlessPlatform platform;
  std::vector<uint8_t> image;
  std::vector<uint8_t> song;
};

TEST(ClipSamples, ClampsToPlusMinus32500AsLittleEndian) {
  const struct {
    int32_t in;
    int16_t out;
  } cases[] = {{40000, 32500},   {-40000, -32500}, {32500, 32500},        {-32500, -32500},
               {12, 12},         {32501, 32500},   {-32501, -32500},      {0, 0},
               {-1, -1},         {INT32_MAX, 32500}, {INT32_MIN, -32500}, {0x1234, 0x1234}};
  constexpr size_t n = sizeof cases / sizeof cases[0];
  int32_t in[n];
  for (size_t i = 0; i < n; ++i) in[i] = cases[i].in;
  uint8_t out[2 * n + 3];
  std::fill(std::begin(out), std::end(out), 0xEE);
  ClipSamples(in, out + 1, n);  // any byte address will do
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(static_cast<int16_t>(out[1 + 2 * i] | out[2 + 2 * i] << 8), cases[i].out) << cases[i].in;
  }
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(out[2 * n + 1], 0xEE);
  ClipSamples(in, out, 0);
  EXPECT_EQ(out[0], 0xEE);
}

TEST(ClipSamples, EveryLengthAndAddressMatchesClampingOneByOne) {
  // Runs of eight and the ones left over, values on both sides of the limits and of the
  // 16-bit range, written to every byte offset; nothing outside the run is touched.
  std::mt19937 random(43);
  const int32_t edges[] = {32499, 32500, 32501, 32767, 32768, 65535, 65536, INT32_MAX, INT32_MIN, 0, -1};
  std::vector<int32_t> in(80);
  for (size_t i = 0; i < in.size(); ++i) {
    const int32_t edge = edges[random() % (sizeof edges / sizeof edges[0])];
    in[i] = i % 3 == 0 ? (random() % 2 ? edge : -edge) : static_cast<int32_t>(random() % 140000) - 70000;
  }
  for (uint32_t count = 0; count <= in.size(); ++count) {
    for (uint32_t offset = 0; offset < 4; ++offset) {
      std::vector<uint8_t> out(2 * in.size() + 8, 0xEE);
      ClipSamples(in.data(), out.data() + offset, count);
      for (uint32_t i = 0; i < count; ++i) {
        const int16_t want = static_cast<int16_t>(std::min(32500, std::max(-32500, in[i])));
        ASSERT_EQ(static_cast<int16_t>(out[offset + 2 * i] | out[offset + 2 * i + 1] << 8), want)
            << "count " << count << " offset " << offset << " at " << i;
      }
      for (size_t b = 0; b < out.size(); ++b) {
        if (b < offset || b >= offset + 2 * count) {
          ASSERT_EQ(out[b], 0xEE) << count << " " << offset << " " << b;
        }
      }
    }
  }
}

TEST_F(SoundOutputTest, OpenClearsTheRingAndPlaysItLooping) {
  HeadlessSoundRing* ring = Start();
  ASSERT_NE(ring, nullptr);
  const std::vector<Call> calls = ring->Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, "Lock");  // the whole ring, as one region
  EXPECT_EQ(calls[0].length1, SoundRingBytes);
  EXPECT_EQ(calls[0].length2, 0u);
  EXPECT_EQ(calls[1].name, "Unlock");
  EXPECT_EQ(calls[2].name, "Play");
  EXPECT_TRUE(ring->playing);
  EXPECT_TRUE(Silent(ring->Memory(), 0, SoundRingBytes));
  EXPECT_NE(SoundOutput.thread, nullptr);
  EXPECT_EQ(Player, &SoundOutput.playerState);
}

// First pass 25 ms in: cursor 4 410, target 4 384, 1 096 frames into region 1 at offset 0.
// The next pass goes on from frame 1 096, so exactly that many were rendered.
TEST_F(SoundOutputTest, FirstPassWritesThePlayedStretch) {
  HeadlessSoundRing* ring = Start();
  const Call first = PassTo(ring, 4410, 0, 4384);
  EXPECT_EQ(first.result, SoundResult::Ok);
  EXPECT_EQ(first.length1, 4384u);
  EXPECT_EQ(first.region2, nullptr);
  EXPECT_EQ(first.length2, 0u);
  std::vector<uint8_t> memory = ring->Memory();
  EXPECT_EQ(Slice(memory, 0, 4384), Song(0, 1096));
  EXPECT_TRUE(Silent(memory, 4384, SoundRingBytes));

  PassTo(ring, 8820, 4384, 4416);
  memory = ring->Memory();
  EXPECT_EQ(Slice(memory, 4384, 8800), Song(1096, 1104));
  EXPECT_TRUE(Silent(memory, 8800, SoundRingBytes));
}

// Write position 64 000, cursor 1 000: target 992, size 2 528; region 1 is 1 536 bytes at
// 64 000 and region 2 992 bytes at 0, which takes the MixBuffer from integer 768 on.
TEST_F(SoundOutputTest, AStretchThatWrapsIsWrittenInTwoRegions) {
  HeadlessSoundRing* ring = Start();
  PassTo(ring, 64000, 0, 64000);  // frames 0 .. 15 999
  const Call wrap = PassTo(ring, 1000, 64000, 2528);
  EXPECT_EQ(wrap.length1, 1536u);
  EXPECT_EQ(wrap.length2, 992u);
  ASSERT_NE(wrap.region2, nullptr);
  EXPECT_EQ(wrap.region1 - wrap.region2, 64000);
  const std::vector<uint8_t> memory = ring->Memory();
  EXPECT_EQ(Slice(memory, 64000, SoundRingBytes), Song(16000, 384));
  EXPECT_EQ(Slice(memory, 0, 992), Song(16384, 248));  // MixBuffer integers 768 onward
  EXPECT_EQ(Slice(memory, 992, 64000), Song(248, 15752));  // still the first pass's
  CloseSoundOutput();
  EXPECT_EQ(SoundOutput.writePosition, 992u);
}

TEST_F(SoundOutputTest, ACursorThatMovedLessThan32BytesWritesNothing) {
  HeadlessSoundRing* ring = Start();
  PassTo(ring, 4400, 0, 4384);
  const Call empty = PassTo(ring, 4415, 4384, 0);  // target 4 384 again: nothing to lock
  EXPECT_EQ(empty.result, SoundResult::Failed);
  EXPECT_TRUE(Silent(ring->Memory(), 4384, SoundRingBytes));
  PassTo(ring, 8800, 4384, 4416);
  EXPECT_EQ(Slice(ring->Memory(), 4384, 8800), Song(1096, 1104));  // nothing was rendered in between
}

// A device whose play cursor starts elsewhere than 0 (one that reports its own latency by
// starting earlier): writing starts there, with the song's first frame.
TEST_F(SoundOutputTest, WritingStartsWhereTheDeviceStartsPlaying) {
  platform.soundCursorAtStart = 10000;
  HeadlessSoundRing* ring = Start();
  PassTo(ring, 14400, 9984, 4416);
  const std::vector<uint8_t> memory = ring->Memory();
  EXPECT_EQ(Slice(memory, 9984, 14400), Song(0, 1104));
  EXPECT_TRUE(Silent(memory, 0, 9984));
}

// A device away for whole passes (a sound server gone): the song goes on with the clock,
// unheard, and once the device is back, writing starts over at its cursor with the song
// where the clock has it, not where it stopped.
TEST_F(SoundOutputTest, ARingAwayForWholePassesKeepsTheSongsTime) {
  using Clock = std::chrono::steady_clock;
  HeadlessSoundRing* ring = Start();
  PassTo(ring, 4400, 0, 4384);  // frames 0 .. 1 095
  ring->restoreFails = true;
  const Clock::time_point gone = Clock::now();
  ring->lost = true;
  ASSERT_TRUE(ring->WaitUntil([](const std::vector<Call>& calls) {
    return std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.name == "Restore"; }) >= 8;
  }));
  ring->cursor = 30000;  // where the device is when it comes back: anywhere
  const Clock::time_point back = Clock::now();
  ring->restoreFails = false;
  // The pass that finds it back writes nothing: it reads the cursor and starts over there.
  ASSERT_TRUE(ring->WaitUntil([](const std::vector<Call>& calls) {
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
      if (calls[i].name == "Restore" && calls[i].result == SoundResult::Ok) {
        return calls[i + 1].name == "GetPlayCursor" && calls[i + 1].result == SoundResult::Ok;
      }
    }
    return false;
  }));
  PassTo(ring, 34400, 29984, 4416);
  const Clock::time_point seen = Clock::now();

  // The frames written there are the song's from frame F on; the song went on for the time
  // the device was away (at least from `gone` to `back`, at most from a pass before `gone`
  // to `seen`).
  const std::vector<uint8_t> written = Slice(ring->Memory(), 29984, 34400);
  uint32_t first = 0;
  while (first + 1104 <= SongFrames && Song(first, 1104) != written) ++first;
  ASSERT_LE(first + 1104, SongFrames) << "not the song";
  const auto frames = [](Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count() * 44100 / 1000000;
  };
  EXPECT_GE(first - 1096, frames(back - gone));
  EXPECT_LE(first - 1096, frames(seen - gone) + 1103);
}

// A thread whose StopCounter is raised before its first pass ends without touching the ring.
TEST_F(SoundOutputTest, StopCounterRaisedBeforeTheFirstPass) {
  HeadlessSoundRing* ring = Start();
  CloseSoundOutput();
  HeadlessSoundRing* fresh = static_cast<HeadlessSoundRing*>(platform.CreateSoundRing());
  fresh->cursor = 4410;
  SoundOutput.ring = fresh;
  ASSERT_EQ(SoundOutput.StopCounter & 0xFF, 1u);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(StreamingThread(nullptr), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(25)) << "it slept a pass";
  EXPECT_TRUE(fresh->Calls().empty());
  SoundOutput.ring = nullptr;
  fresh->Release();
  EXPECT_TRUE(ring->released);
}

// No device, or any step of the opening failing: 0, no thread, everything made released,
// and the song can still be started and stopped, silently.
TEST_F(SoundOutputTest, EveryFailedOpeningStepLeavesTheShowSilent) {
  for (const char* step : {"CreateSoundRing", "LockSoundRing", "UnlockSoundRing", "PlaySoundRing"}) {
    SCOPED_TRACE(step);
    platform.failing = {step};
    const size_t ringsBefore = platform.soundRings.size();
    EXPECT_FALSE(OpenSoundOutput(image.data()));
    EXPECT_EQ(SoundOutput.thread, nullptr);
    EXPECT_EQ(SoundOutput.ring, nullptr);
    EXPECT_EQ(platform.soundRings.size(), ringsBefore + (std::string(step) == "CreateSoundRing" ? 0 : 1));
    for (auto& ring : platform.soundRings) {
      EXPECT_TRUE(ring->released);
      EXPECT_FALSE(ring->playing);
    }
    // The song was loaded all the same.
    ASSERT_EQ(Player, &SoundOutput.playerState);
    EXPECT_EQ(Player->header.initialSpeed, 6);
    StartSong(0);
    EXPECT_EQ(Player->playing, 1);
    StopSong();
    CloseSoundOutput();
    CloseSoundOutput();
  }
}

// Lost on reading the position: one Restore, the position read again at once, and the
// pass writes as if nothing had happened.
TEST_F(SoundOutputTest, ARingLostOnPositionIsRestoredWithinThePass) {
  HeadlessSoundRing* ring = Start();
  PassTo(ring, 4400, 0, 4384);
  const size_t before = ring->Calls().size();
  ring->lost = true;
  PassTo(ring, 8800, 4384, 4416);
  const std::vector<Call> calls = ring->Calls();
  std::vector<std::string> names;
  for (size_t i = before; i < calls.size() && names.size() < 4; ++i) names.push_back(calls[i].name);
  EXPECT_EQ(names, (std::vector<std::string>{"GetPlayCursor", "Restore", "GetPlayCursor", "Lock"}));
  EXPECT_EQ(calls[before].result, SoundResult::Lost);
  EXPECT_EQ(ring->Count("Restore"), 1);
  EXPECT_EQ(Slice(ring->Memory(), 4384, 8800), Song(1096, 1104));
}

// Lost on locking: the stretch is skipped (the write position moved on), the ring restored,
// the position read again at once; the skipped stretch is not rendered, so the next pass
// goes on with the frame that would have been written there.
TEST_F(SoundOutputTest, ARingLostOnLockSkipsThatStretch) {
  HeadlessSoundRing* ring = Start();
  PassTo(ring, 4400, 0, 4384);
  const size_t before = ring->Calls().size();
  ring->lockLosses = 1;
  PassTo(ring, 8800, 8800, 0);  // the read at once after Restore: nothing more to lock
  const std::vector<Call> calls = ring->Calls();
  std::vector<std::string> sequence;
  for (size_t i = before; i < calls.size(); ++i) {
    if (calls[i].name == "Lock" && calls[i].bytes == 0 && calls[i].offset == 8800) break;
    sequence.push_back(calls[i].name + (calls[i].result == SoundResult::Lost ? " lost" : ""));
  }
  EXPECT_EQ(sequence, (std::vector<std::string>{"GetPlayCursor", "Lock lost", "Restore", "GetPlayCursor"}));
  PassTo(ring, 13200, 8800, 4384);
  const std::vector<uint8_t> memory = ring->Memory();
  EXPECT_TRUE(Silent(memory, 4384, 8800));
  EXPECT_EQ(Slice(memory, 8800, 13184), Song(1096, 1096));
}

// Any other lock failure: the frames are rendered, so the song keeps its time, but nothing
// is written.
TEST_F(SoundOutputTest, ALockFailureStillRenders) {
  HeadlessSoundRing* ring = Start();
  ring->lockFailures = 1;
  const Call failed = PassTo(ring, 4400, 0, 4384);
  EXPECT_EQ(failed.result, SoundResult::Failed);
  PassTo(ring, 8800, 4384, 4416);
  const std::vector<uint8_t> memory = ring->Memory();
  EXPECT_TRUE(Silent(memory, 0, 4384));
  EXPECT_EQ(Slice(memory, 4384, 8800), Song(1096, 1104));
}

// A ring that stays lost is restored at most once a pass (each pass sleeps 25 ms first),
// never in a spin, and the thread still stops when asked.
TEST_F(SoundOutputTest, ARingThatStaysLostIsRetriedOncePerPassAndStillStops) {
  HeadlessSoundRing* ring = Start();
  ring->restoreFails = true;
  ring->lost = true;
  const auto from = std::chrono::steady_clock::now();
  ASSERT_TRUE(ring->WaitUntil([](const std::vector<Call>& calls) {
    return std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.name == "Restore"; }) >= 4;
  }));
  SleepMilliseconds(200);
  const int32_t restores = ring->Count("Restore");
  const auto elapsed = std::chrono::steady_clock::now() - from;
  const int64_t passes = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 25 + 1;
  EXPECT_LE(restores, passes) << "restored more often than once a pass";
  EXPECT_EQ(ring->Count("Lock"), 1);  // only the clearing at the start: nothing was written since
  CloseSoundOutput();
  EXPECT_FALSE(SoundOutputAbandoned());
  EXPECT_TRUE(ring->released);
}

// A thread stuck in a device call beyond the 1 000 ms of CloseSoundOutput keeps its ring
// and the block; the ring is released only once the thread has ended, and a new start is
// refused until then.
TEST_F(SoundOutputTest, AThreadThatDoesNotStopInTimeKeepsWhatItUses) {
  HeadlessSoundRing* ring = Start();
  PassTo(ring, 4400, 0, 4384);
  ring->hold = true;
  ring->cursor = 8800;
  while (ring->holding == 0) SleepMilliseconds(1);
  CloseSoundOutput();
  EXPECT_TRUE(SoundOutputAbandoned());
  EXPECT_FALSE(ring->released);
  EXPECT_EQ(SoundOutput.thread, nullptr);
  CloseSoundOutput();  // again: still nothing released under it
  EXPECT_FALSE(ring->released);
  EXPECT_FALSE(OpenSoundOutput(image.data()));
  EXPECT_EQ(platform.soundRings.size(), 1u);

  // Let go: the thread finishes its pass into the ring it still owns, then ends.
  ring->hold = false;
  PassTo(ring, 8800, 4384, 4416);
  EXPECT_EQ(Slice(ring->Memory(), 4384, 8800), Song(1096, 1104));
  for (int i = 0; i < 2000 && SoundOutputAbandoned(); ++i) SleepMilliseconds(5);
  EXPECT_FALSE(SoundOutputAbandoned());
  EXPECT_TRUE(ring->released);
  EXPECT_TRUE(OpenSoundOutput(image.data()));
}

// Starts and stops in quick succession, stops before the first pass, and stops in the
// middle of passes, while a device moves the cursor on at its own pace.
TEST_F(SoundOutputTest, QuickStartsAndStops) {
  std::atomic<HeadlessSoundRing*> current{nullptr};
  std::atomic<bool> done{false};
  std::thread device([&] {
    uint32_t position = 0;
    while (!done) {
      position += 4096;
      if (HeadlessSoundRing* ring = current.load()) ring->cursor = position;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(OpenSoundOutput(image.data()));
    current = platform.SoundRingMade();
    if (round % 2 == 0) StartSong(0);
    if (round % 4 < 2) SleepMilliseconds(static_cast<uint32_t>(round % 3) * 20);
    if (round % 2 == 0) StopSong();
    CloseSoundOutput();
    EXPECT_FALSE(SoundOutputAbandoned());
    EXPECT_TRUE(current.load()->released);
  }
  done = true;
  device.join();
}

}  // namespace
