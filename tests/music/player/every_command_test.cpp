// Every effect and volume-column command with many parameters, played through the render
// loop: the saturation limits hold on every tick, and nothing reads or writes out of
// bounds (the sanitizer build runs this too).
#include <gtest/gtest.h>

#include "music/player/commands_support.h"

namespace {

using namespace commands_test;

TEST(EveryCommand, LimitsHoldThroughTheRenderLoop) {
  ModuleBuilder b = Module(5, 4);
  EnvelopeSpec envelope;
  envelope.points = {{6, 64}, {6, 20}, {0, 40}};
  envelope.sustainPoint = 1;
  InstrumentSpec in = Instrument::Single(0);
  in.volumeEnvelope = envelope;
  in.panningEnvelope = envelope;
  in.fadeout = 700;
  b.AddInstrument(in);
  // A fixed-seed generator walks the effect numbers 0..59 and all volume bytes.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (int pattern = 0; pattern < 4; ++pattern) {
    Pattern p(64);
    for (int r = 0; r < 64; ++r) {
      for (uint8_t c = 0; c < 4; ++c) {
        Cell cell;
        cell.channel = c;
        const uint8_t roll = next();
        if (roll < 90) cell.note = static_cast<uint8_t>(1 + next() % 97);
        if (roll < 60) cell.instrument = static_cast<uint8_t>(1 + next() % 2);
        cell.volume = next();
        cell.effect = static_cast<int16_t>((pattern * 256 + r * 4 + c) % 60);
        cell.parameter = next();
        // Keep jumps and loops from ending the walk early: they still run, but mildly.
        if (cell.effect == EffectPositionJump) cell.parameter &= 3;
        if (cell.effect == EffectSpeedTempo && cell.parameter == 0) cell.parameter = 3;
        p[r].push_back(cell);
      }
    }
    b.AddPattern(p);
  }
  TestPlayer player(b.Build());
  ASSERT_TRUE(player.loaded());
  StartSong(0);
  std::vector<int32_t> mix(2 * 1102);
  PlayerState& s = player.state();
  uint32_t ticks = 0, activeTicks = 0;
  s.tickObserverContext = &ticks;
  s.tickObserver = [](void* context) {
    ++*static_cast<uint32_t*>(context);
  };
  for (int call = 0; call < 1200; ++call) {
    RenderFrames(mix.data(), 1102);
    for (uint32_t c = 0; c < 4; ++c) activeTicks += s.channels[c].active;
    ASSERT_LE(s.globalVolume, 64);
    for (uint32_t c = 0; c < 4; ++c) {
      const ChannelRecord& ch = s.channels[c];
      ASSERT_LE(ch.volume, 64) << "call " << call << " channel " << c;
      ASSERT_LE(ch.mixVolume, 128) << "call " << call << " channel " << c;
      ASSERT_LT(ch.arpeggioStep, 3);
      ASSERT_LE(ch.vibratoWaveform, 3);
      ASSERT_LE(ch.tremoloWaveform, 3);
    }
  }
  // The walk has played: many ticks, and notes sounding most of the time.
  EXPECT_GT(ticks, 1200u);
  EXPECT_GT(activeTicks, 2400u);
}

}  // namespace
