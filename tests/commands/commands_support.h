// Small helpers of the command tests: a module with one looped instrument, and a runner
// that records one channel value after every tick.
#pragma once

#include <functional>
#include <vector>

#include "player/module_builder.h"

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

// Effect numbers by name, as written in the patterns.
enum Fx : int16_t {
  Arp = 0, PortaUp = 1, PortaDown = 2, TonePorta = 3, Vib = 4, TonePortaSlide = 5, VibSlide = 6,
  Tremolo = 7, Pan = 8, VolSlide = 10, Jump = 11, SetVol = 12, Break = 13, Speed = 15, Global = 16,
  GlobalSlide = 17, KeyOffFx = 20, EnvPos = 21, PanSlide = 25, Retrig = 27, MarkerS = 28, Tremor = 29,
  MarkerW = 32, ExtraFine = 33, FineUp = 37, FineDown = 38, Gliss = 39, VibWave = 40, Loop = 42,
  TremWave = 43, PanE8 = 44, RetrigE9 = 45, FineVolUp = 46, FineVolDown = 47, Cut = 48, Delay = 49,
  PatDelay = 50, MarkerEF = 51
};

}  // namespace commands_test
