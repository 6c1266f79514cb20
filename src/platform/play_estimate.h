// Where a pulling sound device is playing, from what it has taken and the clock.
//
// A device that plays through a sound server takes the ring in bursts: its whole buffer at
// once when it starts (200 ms and more), then whatever the server asks for, when the server
// gets round to asking. What it has taken is then up to a server buffer ahead of what it
// plays, by an amount that swings with every burst. A looping ring that is written just
// behind its play position needs the position that moves as the sound does: this estimate
// moves on with the clock at the ring's rate, never past what the device has taken, and
// never further behind it than the largest burst, where it is pulled along.
//
// Positions are bytes since the ring started, wrapping at 2^32 (their low 16 bits are ring
// offsets); times are microseconds. Frame-aligned: 4 bytes a frame. One thread only.
#pragma once

#include <cstdint>

struct PlayEstimate {
  uint32_t lagLimit = 0;  // bytes it may stay behind what was taken

  // Starts over at `taken`, as the device starts (or starts again after it was gone).
  void Start(uint32_t taken, uint64_t now) {
    position_ = taken;
    clock_ = now;
    carry_ = 0;
  }

  // The position at `now`, given what the device has taken by then.
  uint32_t Advance(uint32_t taken, uint64_t now) {
    // Whole frames since the last call, the rest carried in microsecond-frames so that the
    // pace is exactly 44 100 frames a second however often it is asked.
    carry_ += (now - clock_) * Rate;
    clock_ = now;
    uint64_t frames = carry_ / 1000000;
    carry_ -= frames * 1000000;
    if (frames > MaxFrames) frames = MaxFrames;  // a long wait: the clamps below decide
    uint32_t position = position_ + static_cast<uint32_t>(frames) * FrameBytes;
    if (static_cast<int32_t>(position - taken) > 0) position = taken;  // not ahead of the device
    if (taken - position > lagLimit) position = taken - lagLimit;     // nor left behind by a burst
    position_ = position;
    return position;
  }

 private:
  static constexpr uint64_t Rate = 44100;
  static constexpr uint32_t FrameBytes = 4;
  static constexpr uint64_t MaxFrames = 1u << 20;
  uint32_t position_ = 0;
  uint64_t clock_ = 0;
  uint64_t carry_ = 0;
};
