// Feeding a graph that plays in cycles (PipeWire's) from the sound ring, and where what it
// plays is heard.
//
// Each cycle the graph asks for a number of frames (its quantum: 2 048 on an idle desktop,
// a few hundred when another client asks for little latency). The cycle's first frame is
// heard the graph's delay (the device's buffer, what filters hold) after the cycle's start
// (the sink takes the cycle's frames as the cycle ends, within it). The
// ring's play cursor is placed a lead ahead of what is heard, and may never pass what the
// ring has handed on: with short cycles the graph holds less than the lead. So the ring is
// read a lookahead of `Frames` ahead of what the graph is given (held here, silent at the
// start), and what the ring has handed on is always at least that far ahead of what is
// heard, whatever the cycles.
//
// Frames are 4 bytes; counts are frames since the feed started. One thread (the graph's).
#pragma once

#include <cstdint>
#include <cstring>

template <uint32_t Frames>
class CycleFeed {
 public:
  static constexpr uint32_t FrameBytes = 4;
  static constexpr uint32_t Rate = 44100;

  // The next `frames` for the graph into `out`: the lookahead's oldest first, then the
  // ring's, with the lookahead refilled from the ring behind them, in the ring's order.
  // take(destination, bytes) copies the ring's next bytes.
  template <typename Take>
  void Give(uint8_t* out, uint32_t frames, Take take) {
    constexpr uint32_t Held = Frames * FrameBytes;
    const uint32_t bytes = frames * FrameBytes;
    if (bytes >= Held) {
      std::memcpy(out, held_, Held);
      take(out + Held, bytes - Held);
      take(held_, Held);
    } else {
      std::memcpy(out, held_, bytes);
      std::memmove(held_, held_ + bytes, Held - bytes);
      take(held_ + Held - bytes, bytes);
    }
    given_ += frames;
  }

  // Back to silence, as a new graph starts (the frames given so far still count).
  void Clear() { std::memset(held_, 0, sizeof held_); }

  // Where what is heard stands, as the ring counts its frames (what the ring has taken,
  // less the lookahead), for the cycle that starts at `now` (microseconds), `delay` frames
  // from the device, before it is given: as one value, the position in frames times a
  // million less the moment times the rate, which HeardAt reads at any later moment.
  int64_t Origin(int64_t delay, int64_t now) const {
    const int64_t heard = static_cast<int64_t>(given_) - delay - Frames;
    return heard * 1000000 - now * static_cast<int64_t>(Rate);
  }
  static int64_t HeardAt(int64_t origin, int64_t now) { return (origin + now * static_cast<int64_t>(Rate)) / 1000000; }

 private:
  uint8_t held_[Frames * FrameBytes] = {};
  uint64_t given_ = 0;  // as many as the ring has taken: the lookahead started on silence
};
