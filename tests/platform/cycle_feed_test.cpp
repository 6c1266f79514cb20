// Feeding a graph that plays in cycles: what it is given is the ring's frames in order, a
// lookahead late, whatever length the cycles have; and what the ring has handed on is
// always at least the lookahead ahead of what is heard, so a play cursor placed that far
// ahead of what is heard never has to wait for the graph.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/cycle_feed.h"

namespace {

constexpr uint32_t Lead = 1392;  // the show's lead, in frames

// A ring whose frame n holds n + 1 (0 is the lookahead's silence).
struct CountingRing {
  uint32_t next = 0;
  void Take(uint8_t* out, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes / 4; ++i) {
      const uint32_t value = ++next;
      std::memcpy(out + 4 * i, &value, 4);
    }
  }
};

TEST(CycleFeed, GivesTheRingsFramesInOrderALookaheadLate) {
  // Cycles shorter, as long as and longer than the lookahead, in one run.
  const uint32_t cycles[] = {256, 2048, Lead, 1000, 64, 4096, 1393, 1391, 512};
  CycleFeed<Lead> feed;
  CountingRing ring;
  uint32_t given = 0;
  for (int round = 0; round < 3; ++round) {
    for (uint32_t frames : cycles) {
      std::vector<uint32_t> out(frames);
      feed.Give(reinterpret_cast<uint8_t*>(out.data()), frames,
                [&ring](uint8_t* to, uint32_t bytes) { ring.Take(to, bytes); });
      for (uint32_t i = 0; i < frames; ++i, ++given) {
        const uint32_t expected = given < Lead ? 0 : given - Lead + 1;
        ASSERT_EQ(out[i], expected) << "frame " << given << " in a cycle of " << frames;
      }
      EXPECT_EQ(ring.next, given) << "the ring is taken as fast as the graph is given";
    }
  }
}

TEST(CycleFeed, WhatIsHeardStaysALookaheadBehindWhatTheRingHandedOn) {
  // At any moment of a cycle (its frames are heard from its start, the device's delay
  // later), for any cycle length and delay: what is heard never passes what the ring has
  // taken less the lookahead, and moves at 44 100 frames a second.
  for (uint32_t frames : {64u, 256u, 1024u, 2048u}) {
    for (int64_t delay : {0, 300}) {
      CycleFeed<Lead> feed;
      CountingRing ring;
      int64_t now = 1000000000;  // microseconds
      const int64_t period = static_cast<int64_t>(frames) * 1000000 / 44100;
      for (int cycle = 0; cycle < 40; ++cycle, now += period) {
        const int64_t origin = feed.Origin(delay, now);
        std::vector<uint8_t> out(frames * 4);
        feed.Give(out.data(), frames, [&ring](uint8_t* to, uint32_t bytes) { ring.Take(to, bytes); });
        const int64_t taken = ring.next;
        const int64_t atStart = CycleFeed<Lead>::HeardAt(origin, now);
        EXPECT_EQ(atStart, taken - static_cast<int64_t>(frames) - delay - Lead);
        for (int64_t t = now; t < now + period; t += period / 7 + 1) {
          const int64_t heard = CycleFeed<Lead>::HeardAt(origin, t);
          EXPECT_LE(heard + Lead, taken) << "cycles of " << frames;
          EXPECT_NEAR(heard - atStart, (t - now) * 44100 / 1000000, 1);
        }
      }
    }
  }
}

}  // namespace
