// What the SDL ring and the libpulse ring share: a ring in memory that a player thread of
// the sound system (SDL's device thread, libpulse's thread) copies from at its own pace,
// while the streaming thread writes behind the play position. They share only atomics, so
// neither ever waits for the other:
// - `taken_`: bytes the player has taken since the ring started (its low 16 bits are the
//   offset of the next byte it takes), stored by Take (release) after it has copied the
//   bytes before it, read by the streaming thread (acquire) before it writes over them;
// - `published_`: raised by Unlock (release) after the streaming thread has written, read
//   by Take (acquire) before it copies, so the bytes it plays one ring later are complete.
#pragma once

#include <atomic>
#include <cstring>

#include "platform/platform.h"
#include "platform/ring_lock.h"
#include "platform/thread.h"

class PlayedRing : public SoundRing {
 public:
  SoundResult Lock(uint32_t offset, uint32_t bytes, uint32_t flags, uint8_t** region1, uint32_t* length1,
                   uint8_t** region2, uint32_t* length2) override {
    if (lost_.load(std::memory_order_acquire)) return SoundResult::Lost;
    return LockRingMemory(memory_, offset, bytes, flags, region1, length1, region2, length2);
  }
  SoundResult Unlock(uint8_t*, uint32_t, uint8_t*, uint32_t) override {
    published_.fetch_add(1, std::memory_order_release);
    return SoundResult::Ok;
  }

 protected:
  PlayedRing() { ClearMemory(); }

  // The player thread: the next `bytes` of the ring into `out`. Notes which thread plays.
  void Take(uint8_t* out, uint32_t bytes) {
    (void)published_.load(std::memory_order_acquire);
    const int64_t thread = CurrentThreadId();
    if (player_.load(std::memory_order_relaxed) != thread) player_.store(thread, std::memory_order_relaxed);
    const uint32_t taken = taken_.load(std::memory_order_relaxed);  // the player alone moves it
    uint32_t at = taken & (SoundRingBytes - 1);
    for (uint32_t left = bytes; left > 0;) {
      const uint32_t run = left < SoundRingBytes - at ? left : SoundRingBytes - at;
      std::memcpy(out, memory_ + at, run);
      out += run;
      left -= run;
      at = (at + run) & (SoundRingBytes - 1);
    }
    taken_.store(taken + bytes, std::memory_order_release);
  }

  // The streaming thread: the player thread plays the show's sound, so it is raised as the
  // streaming thread is, once per thread, from here rather than from that thread (the sound
  // system raises its own only where plain calls allow it, and a desktop's broker may be
  // slow).
  void RaisePlayer() {
    const int64_t thread = player_.load(std::memory_order_relaxed);
    if (thread != 0 && thread != raised_) {
      raised_ = thread;
      RaiseThreadPriority(thread);
    }
  }

  // While no player thread runs: what the ring held was written for a player that is gone,
  // up to a ring ago; the new one starts on silence, as a restored buffer does.
  void ClearMemory() { std::memset(memory_, 0, sizeof memory_); }

  std::atomic<uint32_t> taken_{0};
  std::atomic<bool> lost_{false};

 private:
  std::atomic<uint32_t> published_{0};
  std::atomic<int64_t> player_{0};  // the player thread, once it has taken
  int64_t raised_ = 0;              // the streaming thread's: the player thread it raised
  uint8_t memory_[SoundRingBytes];
};
