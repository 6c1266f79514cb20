// The play position of a device that takes the ring in bursts: it moves with the clock at
// 44 100 frames a second, never past what the device took, never further behind than the
// largest burst, whatever the bursts look like.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/play_estimate.h"

namespace {

constexpr uint32_t Frame = 4;
constexpr uint64_t Second = 1000000;

PlayEstimate Started(uint32_t taken, uint64_t now, uint32_t lagLimit = 200000) {
  PlayEstimate e;
  e.lagLimit = lagLimit;
  e.Start(taken, now);
  return e;
}

TEST(PlayEstimate, MovesWithTheClockThroughABurst) {
  // A server takes 200 ms at once when it starts: the position does not jump with it, it
  // moves at the ring's pace, and to the frame over a whole second of small steps.
  PlayEstimate e = Started(0, 5 * Second);
  const uint32_t burst = 8820 * Frame;
  EXPECT_EQ(e.Advance(burst, 5 * Second), 0u);
  EXPECT_EQ(e.Advance(burst, 5 * Second + 100000), 4410 * Frame);
  uint32_t taken = burst;
  uint32_t at = 0;  // a whole second in 7 µs steps, which leaves a remainder each time
  for (uint64_t t = 5 * Second + 100000; t <= 6 * Second; t += 7) {
    taken = std::max(taken, static_cast<uint32_t>((t - 5 * Second) * 44100 / Second) * Frame + burst);
    at = e.Advance(taken, t);
  }
  EXPECT_LT(at, 44100 * Frame);
  EXPECT_EQ(e.Advance(taken, 6 * Second), 44100 * Frame);
}

TEST(PlayEstimate, NeverPassesWhatTheDeviceTook) {
  // A device that stalls (an underrun, a server held up) holds the position where it is.
  PlayEstimate e = Started(1000 * Frame, 0);
  EXPECT_EQ(e.Advance(2000 * Frame, Second), 2000 * Frame);
  EXPECT_EQ(e.Advance(2000 * Frame, 2 * Second), 2000 * Frame);
  // When it goes on, so does the position, from there and at the ring's pace.
  EXPECT_EQ(e.Advance(9000 * Frame, 2 * Second + 100000), 6410 * Frame);
}

TEST(PlayEstimate, IsPulledAlongWhenABurstLeavesItTooFarBehind) {
  PlayEstimate e = Started(0, 0, 1000 * Frame);
  EXPECT_EQ(e.Advance(5000 * Frame, 1000), 4000 * Frame);  // 44 frames of clock, but 5 000 taken
  EXPECT_EQ(e.Advance(5000 * Frame, 1000 + 1000000 / 441), 4100 * Frame);  // then the clock again
}

TEST(PlayEstimate, PositionsWrapWithTheByteCounter) {
  // Positions are a 32-bit byte count: the comparisons hold across its wrap.
  const uint32_t start = 0xFFFFFFFFu - 400 * Frame + 1;
  PlayEstimate e = Started(start, 0);
  const uint32_t taken = start + 2000 * Frame;  // past the wrap
  EXPECT_EQ(e.Advance(taken, 10000), start + 441 * Frame);  // 10 ms: 441 frames
  EXPECT_EQ(e.Advance(taken, Second), taken);
}

TEST(PlayEstimate, AStartOverForgetsTheOldPace) {
  // A device that comes back starts where it stopped taking, at the moment it comes back.
  PlayEstimate e = Started(0, 0, 1u << 30);
  EXPECT_EQ(e.Advance(100000 * Frame, Second), 44100 * Frame);
  e.Start(70000 * Frame, 30 * Second);
  EXPECT_EQ(e.Advance(90000 * Frame, 30 * Second), 70000 * Frame);
  EXPECT_EQ(e.Advance(90000 * Frame, 30 * Second + 100000), 74410 * Frame);
}

}  // namespace
