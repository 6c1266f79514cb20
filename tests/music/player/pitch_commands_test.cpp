// Pitch commands: arpeggio, portamentos with their kept speeds and memories, tone
// portamento with glissando, vibrato, and the period limits. Periods are linear unless a
// case says otherwise; a note 49 of the test sample has period 0.
#include <gtest/gtest.h>

#include "music/player/commands_support.h"

namespace {

using namespace commands_test;

// The period heard in this tick, with arpeggio, vibrato or glissando applied. It starts again from
// the kept period on each tick, so those offsets do not pile up.
int32_t TickPeriod() { return Player->channels[0].tickPeriod; }
// The kept period, which portamentos move and from which the next tick starts.
int32_t Period() { return Player->channels[0].period; }

TEST(PitchCommands, Arpeggio037RunsOnAcrossRows) {
  ModuleBuilder b = Module(4);
  b.AddPattern({{Cell::Note(0, 49, 1, 0, EffectArpeggio, 0x37)},
                {Cell::Fx(0, EffectArpeggio, 0x37)},
                {Cell::Fx(0, EffectArpeggio, 0x00)}});
  TestPlayer player(b.Build());
  StartSong(0);
  // Parameter 0x37 cycles through offsets of 0, 3 and 7 notes, at 256 period units a note: 0,
  // -768, -1792. Row 0 ends after four ticks on offset 0, and row 1 goes on with -768, because a
  // new row does not reset the cycle.
  EXPECT_EQ(Trace(12, TickPeriod), (std::vector<int32_t>{0, -768, -1792, 0, -768, -1792, 0, -768, 0, 0, 0, 0}));
  EXPECT_EQ(player.channel(0).effect, NoEffect);  // 000 runs no every-tick step
}

TEST(PitchCommands, ArpeggioOnTheAmigaScale) {
  ModuleBuilder b = Module(3);
  // Flags of 0 select Amiga periods. The limits are set along with them so that both 6848 and 3424
  // lie inside.
  b.flags = 0;
  b.minPeriod = 100;
  b.maxPeriod = 200000;
  // The offsets of 0x0C are 0, 0 and 12 notes, so the pitch first moves on the third tick.
  b.AddPattern({{Cell::Note(0, 49, 1, 0, EffectArpeggio, 0x0C)}});
  TestPlayer player(b.Build());
  StartSong(0);
  // 6848 * 16384 / 32768 = 3424 an octave up.
  EXPECT_EQ(Trace(3, TickPeriod), (std::vector<int32_t>{6848, 6848, 3424}));
}

TEST(PitchCommands, TonePortamento512From1000To0) {
  struct Case {
    const char* name;
    uint8_t volumeByte;
    int16_t effect;
    uint8_t parameter;
  };
  // Both forms give the same speed by different scales: 32 * 16 = 512 for the effect and 2 * 256 =
  // 512 for the volume byte.
  for (const Case& c : {Case{"3 with 32", 0, EffectTonePortamento, 32}, Case{"volume byte F2", 0xF2, -1, 0}}) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b = Module();
    b.AddPattern({{Cell{0, 0, 0, c.volumeByte, c.effect, c.parameter}}});
    TestPlayer player(b.Build());
    StartSong(0);
    // Period and target are set by hand after StartSong, so the slide can be tested without a
    // note.
    player.channel(0).period = 1000;
    player.channel(0).portamentoTarget = 0;
    // The decoding tick sets the speed and does not move. After 488 a full step would reach -24,
    // so the period is put on the target instead.
    EXPECT_EQ(Trace(6, Period), (std::vector<int32_t>{1000, 488, 0, 0, 0, 0}));
    EXPECT_EQ(player.channel(0).portamentoSpeed, 512);
  }
}

TEST(PitchCommands, TonePortamentoWithANoteKeepsSpeedAndSound) {
  // 3 with a note sets only the target; 300 on the next row keeps the speed 16 * 8.
  ModuleBuilder b = Module(3);
  b.AddPattern({{Cell::Note(0, 49, 1)},
                {Cell::Note(0, 50, 1, 0, EffectTonePortamento, 8)},
                {Cell::Fx(0, EffectTonePortamento, 0)}});
  TestPlayer player(b.Build());
  StartSong(0);
  // Note 50 is one note, 256 units, above note 49. Two steps of 128 arrive there at the end of row
  // 1, and row 2 then holds the target rather than passing it.
  EXPECT_EQ(Trace(9, Period), (std::vector<int32_t>{0, 0, 0, 0, -128, -256, -256, -256, -256}));
}

TEST(PitchCommands, GlissandoMovesTheHeardPeriodToAWholeNote) {
  struct Case {
    bool linear;
    int32_t period, heard;
  };
  // Linear periods go to the nearest multiple of 256, and a tie goes to the larger period: -384
  // lies midway and becomes -256, 128 becomes 256. Amiga periods go to the period of a nearby
  // note, 6848 for note 49 and 3424 for note 61.
  const std::vector<Case> cases = {
      {true, -300, -256}, {true, -384, -256}, {true, -385, -512}, {true, 127, 0}, {true, 128, 256},
      {false, 6900, 6848}, {false, 3500, 3424},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.linear ? "linear " : "Amiga ") << c.period);
    ModuleBuilder b = Module(1);
    if (!c.linear) {
      b.flags = 0;
      b.minPeriod = 100;
      b.maxPeriod = 200000;
    }
    // Row 0 switches glissando on. Row 1 needs a tone portamento because the rounding is part of
    // that step.
    b.AddPattern({{Cell::Fx(0, EffectGlissando, 1)}, {Cell::Fx(0, EffectTonePortamento, 0)}});
    TestPlayer player(b.Build());
    StartSong(0);
    PlayerTick();
    // With the period already on its target the step has nothing to move, so what remains to be
    // seen is the rounding.
    player.channel(0).period = player.channel(0).portamentoTarget = c.period;
    PlayerTick();
    EXPECT_EQ(player.channel(0).tickPeriod, c.heard);
    // The kept period stays unrounded; otherwise a slide slower than half a note per tick would be
    // rounded back and get nowhere.
    EXPECT_EQ(player.channel(0).period, c.period);
  }
}

TEST(PitchCommands, Vibrato) {
  struct Case {
    const char* name;
    uint8_t position;
    uint8_t volumeByte;
    int16_t effect;
    uint8_t parameter;
    std::vector<int32_t> tickPeriods;
  };
  // The offset is sine * kept depth / 8, rounded down, where the kept depth is 4 times the nibble.
  // At position 64 the sine is 64, so depth 15 gives 64 * 60 / 8 = 480. A speed nibble of 0 leaves
  // the position still, hence three equal ticks. In the last case both columns add 480 to the same
  // tick.
  const std::vector<Case> cases = {
      {"depth 15 at 64", 64, 0, EffectVibrato, 0x0F, {480, 480, 480}},
      {"depth 15 at 192", 192, 0, EffectVibrato, 0x0F, {-480, -480, -480}},
      {"-45 * 4 / 8 goes to -23", 160, 0, EffectVibrato, 0x01, {-23, -23, -23}},
      {"depth 0 at any position", 0, 0, EffectVibrato, 0xF0, {0, 0, 0}},
      // Speed 32 moves 16 a tick, after the tick is heard and never on the decoding tick:
      // positions 0, 0, 16, so sine 0, 0, 24 times 32 / 8.
      {"488", 0, 0, EffectVibrato, 0x88, {0, 0, 96}},
      {"volume byte BF", 64, 0xBF, -1, 0, {480, 480, 480}},
      {"volume byte BF and 600 both step", 64, 0xBF, EffectVibratoVolumeSlide, 0, {960, 960, 960}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b = Module(3);
    b.AddPattern({{Cell{0, 0, 0, c.volumeByte, c.effect, c.parameter}}});
    TestPlayer player(b.Build());
    StartSong(0);
    player.channel(0).vibratoPosition = c.position;
    EXPECT_EQ(Trace(3, TickPeriod), c.tickPeriods);
    // Vibrato bends just the heard period. If it changed the kept one, the note would drift.
    EXPECT_EQ(player.channel(0).period, 0);
  }
}

TEST(PitchCommands, VibratoSpeedAndDepthAreKept) {
  // A8 sets speed 32 (16 a tick); 402 then sets depth 8, 400 keeps both.
  ModuleBuilder b = Module(2);
  // A8 stores the speed without running a vibrato step: had it moved the position, row 1 would
  // already be heard at 16.
  b.AddPattern({{Cell::Volume(0, 0xA8)}, {Cell::Fx(0, EffectVibrato, 0x02)}, {Cell::Fx(0, EffectVibrato, 0x00)}});
  TestPlayer player(b.Build());
  StartSong(0);
  // Positions heard: 0, 0 | 0, 0 | 16, 16 (sine 24), times 8 / 8.
  EXPECT_EQ(Trace(6, TickPeriod), (std::vector<int32_t>{0, 0, 0, 0, 24, 24}));
  // Both fields hold 4 times the parameter's nibble: 8 * 4 = 32 and 2 * 4 = 8.
  EXPECT_EQ(player.channel(0).vibratoSpeed, 32);
  EXPECT_EQ(player.channel(0).vibratoDepth, 8);
}

TEST(PitchCommands, PortamentosStopAtThePeriodLimits) {
  struct Case {
    int16_t effect;
    uint8_t parameter;
    std::vector<int32_t> periods;
  };
  // Plain portamentos move 16 units per parameter step on the ticks after the decoding tick, so
  // 0xFF would move 4080 and is held at the limit. The fine ones act once, on the decoding tick:
  // 15 * 16 = 240, and 15 * 4 = 60 for the extra fine one, whose high nibble gives the direction.
  const std::vector<Case> cases = {
      {EffectPortamentoUp, 0xFF, {0, -1000, -1000}},      {EffectPortamentoDown, 0xFF, {0, 1000, 1000}},
      {EffectPortamentoUp, 0x10, {0, -256, -512}},        {EffectPortamentoDown, 0x01, {0, 16, 32}},
      {EffectFinePortamentoUp, 0x0F, {-240, -240, -240}}, {EffectExtraFinePortamento, 0x2F, {60, 60, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "effect " << c.effect << " parameter " << int(c.parameter));
    ModuleBuilder b = Module(3);
    b.minPeriod = -1000;
    b.maxPeriod = 1000;
    b.AddPattern({{Cell::Fx(0, c.effect, c.parameter)}});
    TestPlayer player(b.Build());
    StartSong(0);
    EXPECT_EQ(Trace(3, Period), c.periods);
    EXPECT_EQ(player.channel(0).tickPeriod, c.periods.back());
  }
}

TEST(PitchCommands, PortamentoSpeedsAreKept) {
  ModuleBuilder b = Module(3);
  b.AddPattern({{Cell::Fx(0, EffectPortamentoUp, 2)},
                {Cell::Fx(0, EffectPortamentoUp, 0)},
                {Cell::Fx(0, EffectPortamentoDown, 1)},
                {Cell::Fx(0, EffectPortamentoDown, 0)}});
  TestPlayer player(b.Build());
  StartSong(0);
  // Parameter 0 repeats the stored speed: rows 0 and 1 go up 32 a tick, rows 2 and 3 go down 16.
  EXPECT_EQ(Trace(12, Period), (std::vector<int32_t>{0, -32, -64, -64, -96, -128, -128, -112, -96, -96, -80, -64}));
}

TEST(PitchCommands, FineAndExtraFineMemories) {
  // At speed 1 each row is a single decoding tick, which is where the fine slides act.
  ModuleBuilder b = Module(1);
  const std::vector<std::pair<int16_t, uint8_t>> rows = {
      {EffectFinePortamentoUp, 2},       {EffectFinePortamentoUp, 0},       {EffectFinePortamentoDown, 3},
      {EffectFinePortamentoDown, 0},     {EffectExtraFinePortamento, 0x12}, {EffectExtraFinePortamento, 0x10},
      {EffectExtraFinePortamento, 0x21}, {EffectExtraFinePortamento, 0x20}, {EffectExtraFinePortamento, 0x35},
      {EffectFinePortamentoUp, 0}};
  Pattern p;
  for (const auto& [effect, parameter] : rows) p.push_back({Cell::Fx(0, effect, parameter)});
  b.AddPattern(p);
  TestPlayer player(b.Build());
  StartSong(0);
  // The last row shows that the memories are separate: fine up 0 still means 2, so 24 - 32 = -8,
  // although fine down 3 and several extra fine slides came between. The 0x35 before it has
  // neither direction 1 nor 2 and moves nothing.
  EXPECT_EQ(Trace(10, Period), (std::vector<int32_t>{-32, -64, -16, 32, 24, 16, 20, 24, 24, -8}));
}

TEST(PitchCommands, WaveformSelection) {
  // E41 (ramp) and E73 (ramp down) keep only the low two bits of larger arguments too.
  ModuleBuilder b = Module(1);
  b.AddPattern({{Cell::Fx(0, EffectVibratoWaveform, 5)}, {Cell::Fx(0, EffectTremoloWaveform, 0xF)}});
  TestPlayer player(b.Build());
  StartSong(0);
  RunTicks(2);
  // 5 is binary 101 and its low two bits give 1; 15 gives 3.
  EXPECT_EQ(player.channel(0).vibratoWaveform, 1);
  EXPECT_EQ(player.channel(0).tremoloWaveform, 3);
}

}  // namespace
