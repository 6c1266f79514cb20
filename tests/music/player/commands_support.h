// Small helpers of the command tests: a module with one looped instrument, and a runner
// that records one channel value after every tick.
#pragma once

#include <functional>
#include <vector>

#include "music/player/module_builder.h"

namespace commands_test {

// `channels` channels at `speed`, with instrument 1: a looped sample of default volume
// `volume`.
inline ModuleBuilder Module(uint8_t speed = 6, uint32_t channels = 1, uint8_t volume = 40) {
  ModuleBuilder b;
  b.speed = speed;
  b.channels = channels;
  SampleSpec s = Sample8(std::vector<int32_t>(64, 10));
  s.loopFlags = SampleLooped;
  s.defaultVolume = volume;
  b.AddSample(s);
  b.AddInstrument(Instrument::Single(0));
  return b;
}

// Runs `ticks` ticks and returns `read()` after each one.
inline std::vector<int32_t> Trace(int ticks, const std::function<int32_t()>& read) {
  std::vector<int32_t> out;
  for (int t = 0; t < ticks; ++t) {
    PlayerTick();
    out.push_back(read());
  }
  return out;
}

inline void RunTicks(int ticks) {
  for (int t = 0; t < ticks; ++t) PlayerTick();
}

// Volume byte that sets volume v (0..63).
constexpr uint8_t SetVolumeByte(uint8_t v) { return static_cast<uint8_t>(0x10 + v); }

}  // namespace commands_test
