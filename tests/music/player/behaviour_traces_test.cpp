// The player's behaviours pinned by tiny modules, one per behaviour, each with its expected
// per-tick trace in golden/<name>.trace (mxm-render --trace's lines: tick order row t ch
// active frequencyStep mixVolume mixPanning period) and the hash of its sound in
// golden/sounds.hashes. A change to what the player does on any tick, or to what the mixer
// makes of it, fails the module's test and names the first ticks that differ. After a
// deliberate change: TRELVIN_REGENERATE_GOLDEN=1 build/bin/test_music_player, then git diff.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "music/output/offline_render.h"
#include "music/player/commands.h"
#include "music/player/validate.h"
#include "music/player/module_builder.h"
#include "support/golden.h"
#include "support/test_data.h"

namespace {

constexpr uint8_t KeyOff = 97;
constexpr double TraceSeconds = 1.5;

// A 32-point square wave, looped forward over all of it.
SampleSpec LoopedSquare() {
  std::vector<int32_t> wave;
  for (int i = 0; i < 32; ++i) wave.push_back(i < 16 ? 100 : -100);
  SampleSpec s = Sample8(wave);
  s.loopFlags = SampleLooped;
  return s;
}

// One channel, speed 3, the square wave as instrument 1 (with `instrument`'s envelopes).
ModuleBuilder OneVoice(InstrumentSpec instrument = InstrumentSpec{}) {
  ModuleBuilder b;
  b.speed = 3;
  instrument.samples = {b.AddSample(LoopedSquare())};
  b.AddInstrument(instrument);
  return b;
}

uint8_t Ex(uint8_t x) { return static_cast<uint8_t>(EffectExtendedBase + x); }
constexpr uint8_t SetVolume(uint8_t v) { return static_cast<uint8_t>(0x10 + v); }

struct Behaviour {
  const char* name;
  std::function<std::vector<uint8_t>()> build;
};

const std::vector<Behaviour>& Behaviours() {
  static const std::vector<Behaviour> table = {
      {"envelope_sustain_and_loop",
       [] {
         // Held at the sustain point until the key off on row 6, then round the loop while
         // the fadeout brings it down.
         InstrumentSpec in;
         in.volumeEnvelope = EnvelopeSpec{{{4, 64}, {4, 16}, {4, 48}, {0, 32}}};
         in.volumeEnvelope.sustainPoint = 1;
         in.volumeEnvelope.loopStartPoint = 2;
         in.volumeEnvelope.loopEndPoint = 3;
         in.fadeout = 0x800;
         ModuleBuilder b = OneVoice(in);
         b.AddPattern(16, {{0, Cell::Note(0, 49, 1)}, {6, Cell::Note(0, KeyOff)}});
         return b.Build();
       }},
      {"key_off_with_volume_envelope",
       [] {
         InstrumentSpec in;
         in.volumeEnvelope = EnvelopeSpec{{{2, 64}, {0, 40}}};
         in.fadeout = 0x1000;
         ModuleBuilder b = OneVoice(in);
         b.AddPattern(8, {{0, Cell::Note(0, 49, 1)}, {2, Cell::Note(0, KeyOff)}});
         return b.Build();
       }},
      {"key_off_without_volume_envelope",
       [] {
         InstrumentSpec in;
         in.fadeout = 0x1000;
         ModuleBuilder b = OneVoice(in);
         b.AddPattern(8, {{0, Cell::Note(0, 49, 1)}, {2, Cell::Note(0, KeyOff)}, {4, Cell::Note(0, 61, 1)}});
         return b.Build();
       }},
      {"note_delay",
       [] {
         // ED2 plays on tick 2; ED5 lies beyond the row's three ticks; ED0 is no delay.
         ModuleBuilder b = OneVoice();
         b.AddPattern(8, {{0, Cell::Note(0, 49, 1, 0, Ex(13), 2)},
                          {2, Cell::Note(0, 61, 1, SetVolume(32), Ex(13), 5)},
                          {4, Cell::Note(0, 56, 1, 0, Ex(13), 0)}});
         return b.Build();
       }},
      {"pattern_loop",
       [] {
         // Rows 1..3 three times over, then on into the next pattern.
         ModuleBuilder b = OneVoice();
         b.AddPattern(5, {{0, Cell::Note(0, 49, 1)},
                          {1, Cell::Note(0, 53, 1, 0, EffectPatternLoop, 0)},
                          {2, Cell::Note(0, 56, 1)},
                          {3, Cell::Fx(0, EffectPatternLoop, 2)}});
         b.AddPattern(2, {{0, Cell::Note(0, 61, 1)}});
         return b.Build();
       }},
      {"break_and_delay",
       [] {
         // A row delayed by EE2 that also breaks to row 2 of the next pattern: the row is
         // played three times before the break is taken.
         ModuleBuilder b = OneVoice();
         b.channels = 2;
         b.AddPattern(4, {{0, Cell::Note(0, 49, 1)},
                          {1, Cell::Fx(0, EffectPatternBreak, 0x02)},
                          {1, Cell::Fx(1, EffectPatternDelay, 2)},
                          {2, Cell::Note(0, 37, 1)}});
         b.AddPattern(4, {{0, Cell::Note(1, 37, 1)}, {2, Cell::Note(1, 61, 1, 0, EffectVolumeSlide, 0x04)}});
         return b.Build();
       }},
      {"effect_memories",
       [] {
         // Each effect given once with a value and then with 00, which takes the value back.
         ModuleBuilder b = OneVoice();
         b.channels = 3;
         b.AddPattern(6, {{0, Cell::Note(0, 49, 1, 0, EffectPortamentoUp, 0x08)},
                          {1, Cell::Fx(0, EffectPortamentoUp, 0)},
                          {2, Cell::Fx(0, EffectPortamentoDown, 0)},
                          {0, Cell::Note(1, 49, 1, 0, EffectVolumeSlide, 0x04)},
                          {2, Cell::Fx(1, EffectVolumeSlide, 0)},
                          {0, Cell::Note(2, 49, 1, 0, EffectVibrato, 0x48)},
                          {1, Cell::Fx(2, EffectVibrato, 0)},
                          {3, Cell::Fx(2, EffectFinePortamentoUp, 0x04)},
                          {4, Cell::Fx(2, EffectFinePortamentoUp, 0)}});
         return b.Build();
       }},
      {"ping_pong_loop",
       [] {
         // A short ping-pong loop played slowly (the sound's hash shows its direction).
         ModuleBuilder b;
         b.speed = 3;
         SampleSpec s = Sample16({0, 8000, 16000, 8000, 0, -8000, -16000, -8000});
         s.loopFlags = SampleLooped | SamplePingPong;
         s.loopStart = 2;
         s.loopEnd = 7;
         b.AddSample(s);
         b.AddInstrument(Instrument::Single(0));
         b.AddPattern(8, {{0, Cell::Note(0, 25, 1)}, {4, Cell::Note(0, 49, 1)}});
         return b.Build();
       }},
      {"arpeggio",
       [] {
         ModuleBuilder b = OneVoice();
         b.speed = 5;
         b.AddPattern(4, {{0, Cell::Note(0, 49, 1, 0, EffectArpeggio, 0x37)},
                          {1, Cell::Fx(0, EffectArpeggio, 0x0C)},
                          {2, Cell::Fx(0, EffectArpeggio, 0x00)}});
         return b.Build();
       }},
      {"ticks_of_fractional_length",
       [] {
         // Tempo 97: a tick of 1136.6 frames, its fraction carried from tick to tick.
         ModuleBuilder b = OneVoice();
         b.tempo = 97;
         b.AddPattern(8, {{0, Cell::Note(0, 49, 1)}, {4, Cell::Note(0, 61, 1)}});
         return b.Build();
       }},
      {"ticks_of_whole_frames",
       [] {
         // The same song with the tick flag: every tick 1136 frames, rounded down.
         ModuleBuilder b = OneVoice();
         b.tempo = 97;
         b.flags |= WholeFrameTicks;
         b.AddPattern(8, {{0, Cell::Note(0, 49, 1)}, {4, Cell::Note(0, 61, 1)}});
         return b.Build();
       }},
  };
  return table;
}

struct Rendered {
  std::string trace;
  uint64_t soundHash = 0;
};

void AppendTraceLines(void* context) {
  auto* out = static_cast<std::pair<std::string*, uint64_t*>*>(context);
  const PlayerState* s = Player;
  for (uint32_t c = 0; c < s->header.channelCount; ++c) {
    const ChannelRecord& ch = s->channels[c];
    char line[160];
    std::snprintf(line, sizeof line, "%llu %u %u %u %u %u %u %u %u %d\n",
                  static_cast<unsigned long long>(*out->second), s->orderPosition, s->row, s->tick, c, ch.active,
                  ch.frequencyStep, ch.mixVolume, ch.mixPanning, ch.tickPeriod);
    *out->first += line;
  }
  ++*out->second;
}

// The module rendered as mxm-render renders it for TraceSeconds, with its trace.
Rendered Render(const std::vector<uint8_t>& image) {
  TestPlayer player(image);
  Rendered r;
  if (!player.loaded()) return r;
  uint64_t tick = 0;
  std::pair<std::string*, uint64_t*> sink(&r.trace, &tick);
  player.state().tickObserver = AppendTraceLines;
  player.state().tickObserverContext = &sink;
  const uint64_t frames = static_cast<uint64_t>(TraceSeconds * OutputRate);
  std::vector<uint8_t> pcm(4 * frames);
  StartSong(0);
  RenderClippedFrames(pcm.data(), frames);
  StopSong();
  r.soundHash = Fnv(FnvStart, pcm.data(), pcm.size());
  return r;
}

std::string SoundLine(const char* name, uint64_t hash) {
  char line[120];
  std::snprintf(line, sizeof line, "%s 0x%016llX\n", name, static_cast<unsigned long long>(hash));
  return line;
}

class BehaviourTrace : public ::testing::TestWithParam<size_t> {};

TEST_P(BehaviourTrace, AsBefore) {
  const Behaviour& b = Behaviours()[GetParam()];
  const std::vector<uint8_t> image = b.build();
  std::string error;
  ASSERT_TRUE(ValidateModule(image.data(), image.size(), &error)) << error;
  const Rendered r = Render(image);
  EXPECT_GOLDEN(std::string(b.name) + ".trace", r.trace);
}

INSTANTIATE_TEST_SUITE_P(Player, BehaviourTrace, ::testing::Range<size_t>(0, Behaviours().size()),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                           return std::string(Behaviours()[param.param].name);
                         });

// What the mixer makes of each module, one line per module in one table (a failure names
// the module); the ping-pong loop's direction, for one, shows only here.
TEST(BehaviourSounds, TableCoversEveryModule) {
  std::string table;
  for (const Behaviour& b : Behaviours()) table += SoundLine(b.name, Render(b.build()).soundHash);
  EXPECT_GOLDEN("sounds.hashes", table);
}

// The golden traces are what mxm-render --trace writes for the same module files.
TEST(BehaviourTrace, MxmRenderWritesTheSameTraces) {
  const std::string dir = ::testing::TempDir();
  for (const Behaviour& b : Behaviours()) {
    const std::vector<uint8_t> image = b.build();
    const std::string module = dir + b.name + ".mxm", trace = dir + b.name + ".trace";
    std::ofstream(module, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const std::string command = std::string(TRELVIN_BIN_DIR) + "/mxm-render " + module + " --out " + dir +
                                "out.wav --seconds 1.5 --trace " + trace;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::stringstream text;
    text << std::ifstream(trace, std::ios::binary).rdbuf();
    EXPECT_AS_GOLDEN(std::string(b.name) + ".trace", text.str());
  }
}

}  // namespace
