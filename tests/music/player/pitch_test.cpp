// PitchCurve, note periods, PeriodToStep and the pitch steps.
#include <gtest/gtest.h>

#include <cmath>

#include "music/player/module_builder.h"

namespace {

// Builds a module without notes, since the pitch functions need just the scale and the period
// limits from its header.
std::vector<uint8_t> EmptyModule(uint16_t flags, int32_t minPeriod = -18432, int32_t maxPeriod = 24576) {
  ModuleBuilder b;
  b.flags = flags;
  b.minPeriod = minPeriod;
  b.maxPeriod = maxPeriod;
  b.AddPattern(1, {});
  return b.Build();
}

TEST(PitchCurve, TablesFollowTheirFormulas) {
  // With 3072 units to an octave, successive entries lie 1, 16, 256 and 4096 units apart, one
  // table for each hex digit of a 16-bit period. Entry 8 of the last table is 6848, the value of
  // the curve at 0.
  for (int n = 0; n < 16; ++n) {
    EXPECT_EQ(PitchTable0[n], std::lround(32768 * std::pow(2.0, -n / 3072.0))) << n;
    EXPECT_EQ(PitchTable1[n], std::lround(32768 * std::pow(2.0, -n / 192.0))) << n;
    EXPECT_EQ(SemitoneTable[n], std::lround(32768 * std::pow(2.0, -n / 12.0))) << n;
    EXPECT_EQ(PitchTable3[n], std::lround(6848 * std::pow(2.0, (8 - n) * 4 / 3.0))) << n;
  }
}

TEST(PitchCurve, Examples) {
  // The curve is 6848 / 2^(x / 3072), so 3072 either way halves or doubles it. Its far end is
  // coarse: the exact value at 32767 is about 4.2 and the integer result is 2.
  const std::pair<int32_t, uint32_t> cases[] = {{0, 6848},       {-3072, 13696}, {3072, 3424}, {256, 6463},
                                                {-256, 7255},    {-32768, 11131415}, {32767, 2},
                                                {65536, 6848}};  // only the low 16 bits count
  for (auto [x, expected] : cases) EXPECT_EQ(PitchCurve(x), expected) << x;
}

TEST(NotePeriod, BothScales) {
  TestPlayer linear(EmptyModule(LinearPeriods));
  // The linear period is (49 - note) * 256, so note 96 gives -47 * 256 = -12032. The Amiga period
  // halves with each octave: 109568 is 6848 * 16, four octaves below note 49.
  const std::tuple<uint32_t, int32_t, int32_t> cases[] = {{1, 12288, 109568}, {49, 0, 6848}, {61, -3072, 3424},
                                                          {96, -12032, 453}};
  for (auto [note, lin, amiga] : cases) EXPECT_EQ(NotePeriod(note, 0), lin) << note;
  // A fine tune of 128 takes 128 units off the period, half a note up.
  EXPECT_EQ(NotePeriod(49, 128), -128);
  // NotePeriod takes the scale from the current player's module, so creating this second player
  // changes what the same calls return.
  TestPlayer amigaPlayer(EmptyModule(0));
  for (auto [note, lin, amiga] : cases) EXPECT_EQ(NotePeriod(note, 0), amiga) << note;
}

TEST(PeriodToStep, BothScales) {
  TestPlayer linear(EmptyModule(LinearPeriods));
  // The step is in 1/1024 of a sample point per frame and is cut down to an even number: 8363 /
  // 44100 * 1024 is about 194.2 and gives 194; an octave down, 97.1 gives 96.
  EXPECT_EQ(PeriodToStep(0), 194);
  EXPECT_EQ(PeriodToStep(-3072), 388);
  const std::pair<uint32_t, uint16_t> octaves[] = {{1, 12}, {13, 24}, {25, 48}, {37, 96}, {49, 194}, {61, 388}, {73, 776}};
  for (auto [note, step] : octaves) EXPECT_EQ(PeriodToStep(NotePeriod(note, 0)), step) << note;
  // Here the exact step is about 1.99, which the cut to an even number turns into 0.
  EXPECT_EQ(PeriodToStep(20300), 0);
  for (int32_t p = -18432; p <= 24576; p += 77) EXPECT_EQ(PeriodToStep(p) & 1, 0);
  TestPlayer amiga(EmptyModule(0));
  EXPECT_EQ(PeriodToStep(6848), 194);
  EXPECT_EQ(PeriodToStep(855), 1554);
  // A period this low is not converted: the period itself serves as the step, made even.
  EXPECT_EQ(PeriodToStep(99), 98);
  for (auto [note, step] : octaves) EXPECT_EQ(PeriodToStep(NotePeriod(note, 0)), step) << note;
}

TEST(FineStep, TablesFollowTheirFormulas) {
  // Twelve notes of 256 units make up one octave. The entries are scaled by 2^31 and stay below
  // 2^32, so they pass the signed 32-bit range and need the 64-bit rounding.
  for (int n = 0; n < 12; ++n) EXPECT_EQ(FineSemitoneTable[n], std::llround(2147483648.0L * std::exp2(n / 12.0L))) << n;
  for (int n = 0; n < 256; ++n) EXPECT_EQ(FineTickTable[n], std::llround(2147483648.0L * std::exp2(n / 3072.0L))) << n;
}

// A tracker's frequency in 2^-32 point per frame: 8363 Hz at linear period 0, halved every
// 3072; 8363 * 6848 / t Hz at Amiga period t. Where the coarse step is 0, so is this.
TEST(FineStep, IsATrackersFrequencyOnBothScales) {
  EXPECT_EQ(FineStepOn(true, 0), 814485521u);  // round(8363 * 2^32 / 44 100)
  // The stride of 37 shares no factor with 256, so the walk meets every remainder within a note.
  for (int32_t p = -25600; p <= 24576; p += 37) {
    const long double exact = 8363.0L / 44100 * std::exp2(-p / 3072.0L) * 4294967296.0L;
    if (PeriodToStepOn(true, p) == 0) {
      EXPECT_EQ(FineStepOn(true, p), 0u) << p;
    } else {
      // The relative part of the tolerance allows for rounded table entries, the added 1 for the
      // cut to a whole number when the step is small.
      EXPECT_NEAR(static_cast<long double>(FineStepOn(true, p)), exact, exact * 4e-9L + 1) << p;
    }
  }
  for (int32_t t = 107; t <= 1753088; t += 331) {
    // 57269824 is 8363 * 6848. The divisor exceeds 32 bits for large periods, so it is formed in
    // 64 bits. This scale is plain integer division, which is why the result must match exactly.
    const uint64_t exact = (uint64_t{57269824} << 32) / (uint64_t{44100} * static_cast<uint32_t>(t));
    EXPECT_EQ(FineStepOn(false, t), PeriodToStepOn(false, t) == 0 ? 0 : exact) << t;
  }
  EXPECT_EQ(FineStepOn(false, 99), uint64_t{99} << 22);  // as PeriodToStepOn's odd low periods
  EXPECT_EQ(FineStepOn(true, -32768), MaxFineStep);      // past 64 points a frame, held there
}

TEST(ClampPeriod, LimitsToTheHeaderRange) {
  // Both limits belong to the allowed range: -100 stays, -101 is moved to it.
  TestPlayer player(EmptyModule(LinearPeriods, -100, 200));
  EXPECT_EQ(ClampPeriod(-101), -100);
  EXPECT_EQ(ClampPeriod(-100), -100);
  EXPECT_EQ(ClampPeriod(0), 0);
  EXPECT_EQ(ClampPeriod(201), 200);
}

TEST(PitchSteps, ArpeggioCyclesThroughItsOffsets) {
  TestPlayer player(EmptyModule(LinearPeriods));
  ChannelRecord& ch = player.channel(0);
  ch.arpeggioOffsets[0] = 0;
  ch.arpeggioOffsets[1] = 3;
  ch.arpeggioOffsets[2] = 7;
  const int32_t expected[] = {0, -768, -1792, 0, -768};
  for (int32_t e : expected) {
    // ArpeggioStep adds its offset to what tickPeriod already holds, so the test resets it as a
    // new tick would. The expected values wrap to offset 0 after the third call.
    ch.tickPeriod = 0;
    ArpeggioStep(ch);
    EXPECT_EQ(ch.tickPeriod, e);
  }
  TestPlayer amiga(EmptyModule(0, 100, 100000));
  ChannelRecord& a = amiga.channel(0);
  a.arpeggioOffsets[1] = 12;
  // The counter picks the offset of 12 notes at once. On this scale an offset scales the period
  // instead of being subtracted: 6848 / 2 = 3424.
  a.arpeggioStep = 1;
  a.tickPeriod = 6848;
  ArpeggioStep(a);
  EXPECT_EQ(a.tickPeriod, 3424);
}

TEST(PitchSteps, TonePortamentoMovesThePeriodToTheTarget) {
  TestPlayer player(EmptyModule(LinearPeriods));
  ChannelRecord& ch = player.channel(0);
  ch.period = 1000;
  ch.portamentoTarget = 0;
  ch.portamentoSpeed = 512;
  // With newRow set the step does not move, yet it still writes tickPeriod. The third call would
  // reach 488 - 512 = -24 and is held at the target, where the fourth call leaves it.
  const std::pair<uint8_t, int32_t> ticks[] = {{1, 1000}, {0, 488}, {0, 0}, {0, 0}};
  for (auto [newRow, period] : ticks) {
    player.state().newRow = newRow;
    TonePortamentoStep(ch);
    EXPECT_EQ(ch.period, period);
    EXPECT_EQ(ch.tickPeriod, period);
  }
}

TEST(PitchSteps, GlissandoRoundsToWholeNotes) {
  TestPlayer player(EmptyModule(LinearPeriods));
  ChannelRecord& ch = player.channel(0);
  ch.glissando = 1;
  const std::pair<int32_t, int32_t> cases[] = {{-300, -256}, {-384, -256}, {-385, -512}, {128, 256}, {127, 0}};
  for (auto [v, expected] : cases) {
    ch.period = ch.portamentoTarget = v;
    TonePortamentoStep(ch);
    EXPECT_EQ(ch.period, v);
    EXPECT_EQ(ch.tickPeriod, expected) << v;
  }
  TestPlayer amiga(EmptyModule(0, 1, 200000));
  ChannelRecord& a = amiga.channel(0);
  a.glissando = 1;
  // 6700 is 148 away from note 49 and 237 from note 50, so it goes to 6848; 6600 is nearer to
  // 6463.
  a.period = a.portamentoTarget = 6700;  // between notes 49 (6848) and 50 (6463)
  TonePortamentoStep(a);
  EXPECT_EQ(a.tickPeriod, 6848);
  a.period = a.portamentoTarget = 6600;
  TonePortamentoStep(a);
  EXPECT_EQ(a.tickPeriod, 6463);
}

TEST(PitchSteps, Vibrato) {
  TestPlayer player(EmptyModule(LinearPeriods));
  ChannelRecord& ch = player.channel(0);
  // The fields hold four times the command's nibble, so this is speed 3 and the depth below is 15.
  ch.vibratoSpeed = 4 * 3;
  for (int position = 0; position < 256; position += 7) {
    ch.vibratoPosition = static_cast<uint8_t>(position);
    ch.tickPeriod = 100;
    VibratoStep(ch);
    EXPECT_EQ(ch.tickPeriod, 100);  // depth 0
  }
  ch.vibratoDepth = 4 * 15;
  ch.vibratoPosition = 64;
  ch.tickPeriod = 0;
  player.state().newRow = 1;
  VibratoStep(ch);
  EXPECT_EQ(ch.tickPeriod, 480);
  EXPECT_EQ(ch.vibratoPosition, 64);  // does not move on the decoding tick
  player.state().newRow = 0;
  ch.vibratoPosition = 192;
  ch.tickPeriod = 0;
  VibratoStep(ch);
  EXPECT_EQ(ch.tickPeriod, -480);
  // The position moves by half the stored speed, 12 / 2 = 6, after the offset has been taken at
  // 192.
  EXPECT_EQ(ch.vibratoPosition, 198);
  ch.vibratoPosition = 64;
  // 24500 + 480 = 24980 would pass the module's upper limit of 24576.
  ch.tickPeriod = 24500;
  VibratoStep(ch);
  EXPECT_EQ(ch.tickPeriod, 24576);  // clamped
}

}  // namespace
