// The per-tick channel update: volume scaling, fadeout, envelopes, panning envelope,
// auto-vibrato and the mixer fields.
#include <gtest/gtest.h>

#include "music/player/module_builder.h"

namespace {

// A module whose one note (with instrument 1) starts on row 0 and is then left alone for
// a long row at speed 31; `release` puts a key off on row 1 (tick 31).
std::vector<uint8_t> HeldNote(const InstrumentSpec& in, uint8_t panning = 128, bool release = false) {
  ModuleBuilder b;
  SampleSpec s = Sample8(std::vector<int32_t>(64, 1));
  s.defaultPanning = panning;
  b.AddSample(s);
  b.AddInstrument(in);
  b.speed = 31;
  if (release)
    b.AddPattern(2, {{0, Cell::Note(0, 49, 1)}, {1, Cell::Note(0, 97, 0)}});
  else
    b.AddPattern(1, {{0, Cell::Note(0, 49, 1)}});
  return b.Build();
}

// The volume envelope's value on each tick from tick `from` on, read back through
// mixVolume (full scale 128); `release` puts a key off on tick 31.
std::vector<int> EnvelopeValues(const EnvelopeSpec& envelope, int from, int ticks, bool release) {
  InstrumentSpec in = Instrument::Single(0);
  in.volumeEnvelope = envelope;
  TestPlayer player(HeldNote(in, 128, release));
  StartSong(0);
  std::vector<int> values;
  for (int t = 0; t < from + ticks; ++t) {
    PlayerTick();
    if (t >= from) values.push_back(player.channel(0).mixVolume / 2);
  }
  return values;
}

// One envelope of points 64, 0 and 32 (segments of 4 and 2 ticks), walked with each kind
// of sustain and loop.
TEST(Envelope, WalksItsPointsWithSustainAndLoops) {
  struct Case {
    const char* what;
    uint8_t sustainPoint, loopStartPoint, loopEndPoint;
    bool release;
    int from;
    std::vector<int> values;
  };
  const Case cases[] = {
      {"steps through its points", NoEnvelopePoint, 0, NoEnvelopePoint, false, 0,
       {64, 48, 32, 16, 0, 16, 32, 32, 32}},
      {"waits at the sustain point while the key is held", 1, 0, NoEnvelopePoint, false, 0,
       {64, 48, 32, 16, 0, 0, 0, 0, 0}},
      {"loops back with the tick carried", NoEnvelopePoint, 0, 1, false, 0,
       {64, 48, 32, 16, 0, 48, 32, 16, 0, 48}},
      {"a loop ending on the last point is taken with the same timing", NoEnvelopePoint, 0, 2, false, 0,
       {64, 48, 32, 16, 0, 16, 32, 48, 32, 16, 0, 16, 32, 48}},
      // Key off on tick 31: still at point 1 with t = 0 on that tick, then on to point 2.
      {"a sustain released by key off moves on", 1, 0, NoEnvelopePoint, true, 30, {0, 0, 16, 32}},
  };
  for (const Case& c : cases) {
    EnvelopeSpec e{{{4, 64}, {2, 0}, {0, 32}}};
    e.sustainPoint = c.sustainPoint;
    e.loopStartPoint = c.loopStartPoint;
    e.loopEndPoint = c.loopEndPoint;
    EXPECT_EQ(EnvelopeValues(e, c.from, static_cast<int>(c.values.size()), c.release), c.values) << c.what;
  }
}

TEST(ChannelUpdate, ScalesTheVolume) {
  struct Case {
    uint8_t volume, master, global;
    uint16_t fade;
    uint16_t mixVolume;
  };
  const Case cases[] = {
      {64, 64, 64, 0x8000, 128}, {64, 64, 32, 0x8000, 64}, {33, 17, 50, 0x5555, 8},
      {64, 64, 64, 0, 0},        {1, 64, 64, 0x8000, 2},   {63, 1, 64, 0x8000, 0},
  };
  TestPlayer player(HeldNote(Instrument::Single(0)));
  StartSong(0);
  PlayerTick();
  ChannelRecord& ch = player.channel(0);
  for (const Case& c : cases) {
    ch.tickVolume = c.volume;
    player.state().masterVolume = c.master;
    player.state().globalVolume = c.global;
    ch.fadeVolume = c.fade;
    UpdateChannels();
    EXPECT_EQ(ch.mixVolume, c.mixVolume) << int(c.volume) << " " << int(c.master) << " " << int(c.global);
  }
}

TEST(ChannelUpdate, FadeoutAfterKeyOff) {
  struct Case {
    uint16_t fadeout;
    std::vector<int> mixVolumes;  // ticks 30..34; key off on tick 31
  };
  const Case cases[] = {
      {0, {128, 128, 128, 128, 128}},
      {0x8000, {128, 128, 0, 0, 0}},
      {0xFFFF, {128, 128, 0, 0, 0}},
      {0x2000, {128, 128, 96, 64, 32}},
  };
  for (const Case& c : cases) {
    InstrumentSpec in = Instrument::Single(0);
    in.fadeout = c.fadeout;
    in.volumeEnvelope = EnvelopeSpec{{{1, 64}, {0, 64}}};  // an envelope, so key off does not cut
    TestPlayer player(HeldNote(in, 128, true));
    StartSong(0);
    std::vector<int> got;
    for (int t = 0; t < 35; ++t) {
      PlayerTick();
      if (t >= 30) got.push_back(player.channel(0).mixVolume);
    }
    EXPECT_EQ(got, c.mixVolumes) << c.fadeout;
  }
}

TEST(ChannelUpdate, PanningEnvelopeMovesTowardTheNearerEdge) {
  struct Case {
    uint8_t panning;
    uint16_t value;
    uint8_t mixPanning;
  };
  const Case cases[] = {{200, 0, 145}, {200, 64, 255}, {200, 32, 200}, {50, 0, 0}, {50, 64, 100}, {50, 48, 75}, {128, 16, 64}};
  for (const Case& c : cases) {
    InstrumentSpec in = Instrument::Single(0);
    in.panningEnvelope = EnvelopeSpec{{{1, c.value}}};
    TestPlayer player(HeldNote(in, c.panning));
    StartSong(0);
    PlayerTick();
    EXPECT_EQ(player.channel(0).mixPanning, c.mixPanning) << int(c.panning) << " " << c.value;
    EXPECT_EQ(player.channel(0).panning, c.panning);
  }
}

TEST(ChannelUpdate, AutoVibratoGrowsOverItsSweep) {
  InstrumentSpec in = Instrument::Single(0);
  in.autoVibratoType = 2;  // square: entry 0 is -64
  in.autoVibratoDepth = 15;
  in.autoVibratoSweep = 4;
  in.autoVibratoRate = 0;
  TestPlayer player(HeldNote(in));
  StartSong(0);
  std::vector<int32_t> periods;
  for (int t = 0; t < 6; ++t) {
    PlayerTick();
    periods.push_back(player.channel(0).tickPeriod);
  }
  // r = -64 * 15 / 16 = -60, scaled by 0/4, 1/4, 2/4, 3/4, then whole; subtracted.
  EXPECT_EQ(periods, (std::vector<int32_t>{0, 15, 30, 45, 60, 60}));
  EXPECT_EQ(player.channel(0).period, 0);
}

TEST(ChannelUpdate, AutoVibratoPositionAdvancesEveryTick) {
  InstrumentSpec in = Instrument::Single(0);
  in.autoVibratoDepth = 8;
  in.autoVibratoRate = 64;  // sine at 0, 64, 128, 192: 0, 64, 0, -64
  TestPlayer player(HeldNote(in));
  StartSong(0);
  std::vector<int32_t> periods;
  for (int t = 0; t < 4; ++t) {
    PlayerTick();
    periods.push_back(player.channel(0).tickPeriod);
  }
  EXPECT_EQ(periods, (std::vector<int32_t>{0, -32, 0, 32}));
}

TEST(ChannelUpdate, PeriodIsClampedOnlyOnceTheChannelHasAnInstrument) {
  ModuleBuilder b;
  b.AddSample(Sample8(std::vector<int32_t>(64, 1)));
  b.AddInstrument(Instrument::Single(0));
  b.minPeriod = -1000;
  b.speed = 1;
  // Row 0: an instrument alone on a released channel; row 1: a note with no instrument
  // starts a sample while `instrument` is still null; row 2: the same note with it.
  b.AddPattern(3, {{0, Cell::Note(0, 0, 1)}, {1, Cell::Note(0, 96, 0)}, {2, Cell::Note(0, 96, 1)}});
  TestPlayer player(b.Build());
  StartSong(0);
  PlayerTick();
  ChannelRecord& ch = player.channel(0);
  ch.volume = 50;
  PlayerTick();
  EXPECT_EQ(ch.instrument, nullptr);
  EXPECT_EQ(ch.active, 1);
  EXPECT_EQ(ch.tickPeriod, -12032);
  EXPECT_EQ(ch.mixVolume, 50);  // unscaled
  PlayerTick();
  EXPECT_EQ(ch.tickPeriod, -1000);
  EXPECT_EQ(ch.period, -12032);
}

}  // namespace
