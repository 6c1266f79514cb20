// Volume commands: slides with their memory, the volume column, tremolo, tremor, note cut
// and both retriggers. Channels without an instrument are used where the heard volume is
// read: there `mixVolume` is the tick's volume as the commands left it.
#include <gtest/gtest.h>

#include "music/player/commands_support.h"

namespace {

using namespace commands_test;

// The volume a channel keeps from tick to tick. Slides, set volume, note cut and retrigger change
// it; tremolo and tremor leave it alone, so the tests of those two trace Heard() instead.
int32_t Volume() { return Player->channels[0].volume; }
int32_t Heard() { return Player->channels[0].mixVolume; }

// One row is built per entry in `rows`, all on channel 0. The length of `volumes` decides how many
// ticks are traced, so it has to be speed times rows: the A00 case has speed 4 and two rows, hence
// eight values.
struct SlideCase {
  const char* name;
  uint8_t speed;
  std::vector<std::pair<int16_t, uint8_t>> rows;  // effect and parameter per row
  // Written to the volume column of the first row, so it takes effect on the decoding tick and is
  // also the first value expected in `volumes`.
  uint8_t start;
  std::vector<int32_t> volumes;  // after each tick
};

// The first tick of each row holds the volume and the others move it. With A08 then A00 at speed
// 4, row one gives 60, 52, 44, 36; row two holds 36 for a tick, then goes on by the remembered 8
// to 28, 20, 12. The 600 and 500 cases show that the combined effects draw on that same memory.
TEST(VolumeCommands, SlidesActOnEveryTickButTheDecodingOne) {
  const std::vector<SlideCase> cases = {
      {"A08", 6, {{EffectVolumeSlide, 0x08}}, 50, {50, 42, 34, 26, 18, 10}},
      {"A80", 6, {{EffectVolumeSlide, 0x80}}, 10, {10, 18, 26, 34, 42, 50}},
      {"A81 slides up and ignores y", 2, {{EffectVolumeSlide, 0x81}}, 10, {10, 18}},
      {"A00 repeats A08",
       4,
       {{EffectVolumeSlide, 0x08}, {EffectVolumeSlide, 0x00}},
       60,
       {60, 52, 44, 36, 36, 28, 20, 12}},
      {"A0F stops at 0", 3, {{EffectVolumeSlide, 0x0F}}, 20, {20, 5, 0}},
      {"AF0 stops at 64", 3, {{EffectVolumeSlide, 0xF0}}, 50, {50, 64, 64}},
      {"600 shares the memory of A04",
       2,
       {{EffectVolumeSlide, 0x04}, {EffectVibratoVolumeSlide, 0x00}},
       30,
       {30, 26, 26, 22}},
      {"500 shares the memory of A30",
       2,
       {{EffectVolumeSlide, 0x30}, {EffectTonePortamentoVolumeSlide, 0x00}},
       30,
       {30, 33, 33, 36}},
  };
  for (const SlideCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b = Module(c.speed);
    Pattern p;
    for (const auto& [effect, parameter] : c.rows) p.push_back({Cell::Fx(0, effect, parameter)});
    // Only the first row sets a volume. A volume byte on a later row would overwrite what the
    // slide had reached and hide whether the memory carried over.
    p[0][0].volume = SetVolumeByte(c.start);
    b.AddPattern(p);
    TestPlayer player(b.Build());
    StartSong(0);
    EXPECT_EQ(Trace(static_cast<int>(c.volumes.size()), Volume), c.volumes);
  }
}

// The delay on channel 1 plays the row twice, three ticks each time. The repeat does not decode
// the cell again: the volume is not put back to 50, and tick 3 slides from 34 to 26 instead of
// holding. Six ticks therefore contain five slides.
TEST(VolumeCommands, EveryTickSlidesActOnTickZeroOfADelayedRow) {
  ModuleBuilder b = Module(3, 2);
  b.AddPattern({{Cell{0, 0, 0, SetVolumeByte(50), EffectVolumeSlide, 0x08}, Cell::Fx(1, EffectPatternDelay, 1)}});
  TestPlayer player(b.Build());
  StartSong(0);
  EXPECT_EQ(Trace(6, Volume), (std::vector<int32_t>{50, 42, 34, 26, 18, 10}));
}

// Out-of-range results are held to 0..64: 0x41 is 65 and becomes 64, 60 + 15 becomes 64, and 10 -
// 15 becomes 0.
TEST(VolumeCommands, SetVolumeAndFineVolumeSaturate) {
  struct Case {
    int16_t effect;
    uint8_t parameter;
    uint8_t start;
    int32_t volume;
  };
  const std::vector<Case> cases = {
      {EffectSetVolume, 0x40, 10, 64},     {EffectSetVolume, 0x41, 10, 64},     {EffectSetVolume, 0xFF, 10, 64},
      {EffectSetVolume, 0x00, 10, 0},      {EffectFineVolumeUp, 0x05, 10, 15},  {EffectFineVolumeUp, 0x0F, 60, 64},
      {EffectFineVolumeDown, 0x05, 10, 5}, {EffectFineVolumeDown, 0x0F, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "effect " << c.effect << " parameter " << int(c.parameter));
    ModuleBuilder b = Module();
    b.AddPattern({{Cell{0, 0, 0, SetVolumeByte(c.start), c.effect, c.parameter}}});
    TestPlayer player(b.Build());
    StartSong(0);
    EXPECT_EQ(Trace(6, Volume), std::vector<int32_t>(6, c.volume));  // once, on the decoding tick
  }
}

// At speed 1 each tick is a new row. Up and down keep separate steps: 30 + 3 = 33, 33 - 5 = 28,
// then the zero parameters recall 3 for 31 and 5 for 26. A shared memory would make the third
// value 33.
TEST(VolumeCommands, FineVolumeRemembersItsStepEachWay) {
  ModuleBuilder b = Module(1);
  b.AddPattern({{Cell{0, 0, 0, SetVolumeByte(30), EffectFineVolumeUp, 3}},
                {Cell::Fx(0, EffectFineVolumeDown, 5)},
                {Cell::Fx(0, EffectFineVolumeUp, 0)},
                {Cell::Fx(0, EffectFineVolumeDown, 0)}});
  TestPlayer player(b.Build());
  StartSong(0);
  EXPECT_EQ(Trace(4, Volume), (std::vector<int32_t>{33, 28, 31, 26}));
}

TEST(VolumeCommands, VolumeColumn) {
  struct Case {
    uint8_t byte;
    // The two readings tell one-off changes from slides. 0x85 takes 5 off at once and stays at 35,
    // while 0x64 leaves 40 on the decoding tick and takes off 4 on each of the five ticks after
    // it, ending at 20. 0xA5 and 0xC3 do not touch the volume.
    int32_t onDecodingTick, atRowEnd;
  };
  // A note of instrument 1 (default volume 40) comes with each byte.
  const std::vector<Case> cases = {
      {0x10, 0, 0},   {0x4F, 63, 63}, {0x38, 40, 40}, {0x50, 64, 64}, {0x5F, 64, 64},
      {0x85, 35, 35}, {0x8F, 25, 25}, {0x9F, 55, 55}, {0x64, 40, 20}, {0x60, 40, 40},
      {0x6F, 40, 0},  {0x73, 40, 55}, {0x7F, 40, 64}, {0xA5, 40, 40}, {0xC3, 40, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "volume byte " << std::hex << int(c.byte));
    ModuleBuilder b = Module();
    b.AddPattern({{Cell::Note(0, 49, 1, c.byte)}});
    TestPlayer player(b.Build());
    StartSong(0);
    const std::vector<int32_t> v = Trace(6, Volume);
    EXPECT_EQ(v[0], c.onDecodingTick);
    EXPECT_EQ(v[5], c.atRowEnd);
  }
}

TEST(VolumeCommands, TremoloMovesTheTickVolumeOnly) {
  // 782: speed 32, depth 8 on the sine; the position holds on decoding ticks, and
  // -45 * 8 / 64 = -5.625 goes to -6.
  ModuleBuilder b = Module(6);
  b.AddPattern({{Cell{0, 0, 0, SetVolumeByte(32), EffectTremolo, 0x82}}, {Cell::Fx(0, EffectTremolo, 0)}});
  TestPlayer player(b.Build());
  StartSong(0);
  // Ticks 6 and 7 both give 26 because tick 6 decodes the second row and does not advance the
  // position. The zero parameter there keeps speed and depth, so tick 8 reaches the trough, 32 - 8
  // = 24.
  EXPECT_EQ(Trace(9, Heard), (std::vector<int32_t>{32, 32, 37, 40, 37, 32, 26, 26, 24}));
  EXPECT_EQ(player.channel(0).volume, 32);
}

TEST(VolumeCommands, TremoloSaturatesAndFollowsItsWaveform) {
  // E72 selects the square: -64 at 0, then +64. 70F then gives depth 60.
  ModuleBuilder b = Module(3);
  b.AddPattern({{Cell{0, 0, 0, SetVolumeByte(30), EffectTremoloWaveform, 2}}, {Cell::Fx(0, EffectTremolo, 0x4F)}});
  TestPlayer player(b.Build());
  StartSong(0);
  // The first row only picks the waveform, so 30 stands for three ticks. Then 30 - 60 is held at 0
  // on the decoding tick and again on the next, as the position has not moved yet; after it moves,
  // 30 + 60 is held at 64.
  EXPECT_EQ(Trace(6, Heard), (std::vector<int32_t>{30, 30, 30, 0, 0, 64}));
}

TEST(VolumeCommands, TremorT11AtSpeed12) {
  ModuleBuilder b = Module(12);
  b.AddPattern({{Cell{0, 0, 0, SetVolumeByte(40), EffectTremor, 0x11}}});
  TestPlayer player(b.Build());
  StartSong(0);
  // After the decoding tick, each digit of 1 gives two ticks: 1 and 2 are heard, 3 and 4 silent, 5
  // and 6 heard again, and so on. The stored volume stays 40 throughout, which is what the sound
  // returns to.
  EXPECT_EQ(Trace(12, Heard), (std::vector<int32_t>{40, 40, 40, 0, 0, 40, 40, 0, 0, 40, 40, 0}));
  EXPECT_EQ(player.channel(0).volume, 40);
}

// A cut lasts until something sets the volume again, here the second row on tick 3. EC0 has no
// effect on a row played once, since its tick zero is the decoding tick; on a delayed row, tick 3
// is the tick zero of a repeat and does cut. EC5 never comes due in a three-tick row.
TEST(VolumeCommands, NoteCut) {
  struct Case {
    const char* name;
    uint8_t cut;
    int16_t otherEffect;  // on channel 1
    uint8_t otherParameter;
    std::vector<int32_t> volumes;
  };
  const std::vector<Case> cases = {
      {"EC2", 2, -1, 0, {40, 40, 0, 40, 40, 40}},
      {"EC0 never on a decoding tick", 0, -1, 0, {40, 40, 40, 40, 40, 40}},
      {"EC0 on each repeat of a delayed row", 0, EffectPatternDelay, 2, {40, 40, 40, 0, 0, 0}},
      {"EC5 beyond speed 3", 5, -1, 0, {40, 40, 40, 40, 40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b = Module(3, 2);
    b.AddPattern(
        {{Cell{0, 0, 0, SetVolumeByte(40), EffectNoteCut, c.cut}, Cell{1, 0, 0, 0, c.otherEffect, c.otherParameter}},
         {Cell::Volume(0, SetVolumeByte(40))}});
    TestPlayer player(b.Build());
    StartSong(0);
    EXPECT_EQ(Trace(6, Volume), c.volumes);
  }
}

// Ticks of the first `ticks` on which the sample was restarted.
std::vector<int32_t> RestartTicks(int ticks) {
  std::vector<int32_t> restarted;
  for (int t = 0; t < ticks; ++t) {
    // Put back to -1 before every tick so that a 0 afterwards can only come from that tick;
    // otherwise one restart could be counted again on later ticks.
    Player->channels[0].pendingPosition = -1;
    PlayerTick();
    if (Player->channels[0].pendingPosition == 0) restarted.push_back(t);
  }
  return restarted;
}

TEST(VolumeCommands, RetriggerTicks) {
  struct Case {
    const char* name;
    uint8_t speed;
    int16_t effect;
    uint8_t parameter;
    std::vector<int32_t> ticks;
  };
  // The two effects count differently. R03 restarts on every fourth tick, counting the decoding
  // tick as the first, hence 3, 7, 11. E93 restarts where the tick number is a multiple of 3,
  // which includes tick 0.
  const std::vector<Case> cases = {
      {"R03 at speed 12", 12, EffectMultiRetrigger, 0x03, {3, 7, 11}},
      {"R00 on every tick", 6, EffectMultiRetrigger, 0x00, {0, 1, 2, 3, 4, 5}},
      {"E93 at speed 6", 6, EffectRetrigger, 3, {0, 3}},
      {"E90 never", 6, EffectRetrigger, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b = Module(c.speed);
    b.AddPattern({{Cell::Fx(0, c.effect, c.parameter)}});
    TestPlayer player(b.Build());
    StartSong(0);
    EXPECT_EQ(RestartTicks(c.speed), c.ticks);
  }
}

TEST(VolumeCommands, RetriggerCountsOnAcrossRows) {
  // R02 at speed 4, then R00 keeps interval 2: restarts every 3 ticks, on 2, 5, 8, 11.
  ModuleBuilder b = Module(4);
  b.AddPattern({{Cell::Fx(0, EffectMultiRetrigger, 0x02)},
                {Cell::Fx(0, EffectMultiRetrigger, 0x00)},
                {Cell::Fx(0, EffectMultiRetrigger, 0x00)}});
  TestPlayer player(b.Build());
  StartSong(0);
  // Rows begin on ticks 4 and 8. If the count began anew with each row, the restarts would fall on
  // 2, 6 and 10.
  EXPECT_EQ(RestartTicks(12), (std::vector<int32_t>{2, 5, 8, 11}));
}

TEST(VolumeCommands, RetriggerVolumeChanges) {
  // Interval 0: the change happens on the decoding tick already.
  const int32_t on40[16] = {40, 39, 38, 36, 32, 24, 25, 20, 40, 41, 42, 44, 48, 56, 60, 64};
  // Two starting volumes are needed to reach both limits: x 5 takes 10 - 16 to 0, and x 15 doubles
  // 40 to 64. They also pin the scaling: x 6 gives 25 and 6, five eighths rounded down, where two
  // thirds of 40 would give 26. x 0 and x 8 change nothing.
  const int32_t on10[16] = {10, 9, 8, 6, 2, 0, 6, 5, 10, 11, 12, 14, 18, 26, 15, 20};
  for (uint8_t x = 0; x < 16; ++x) {
    for (const auto& [start, expected] : {std::pair{40, on40[x]}, std::pair{10, on10[x]}}) {
      SCOPED_TRACE(testing::Message() << "x " << int(x) << " on " << start);
      ModuleBuilder b = Module();
      b.AddPattern({{Cell{0, 0, 0, SetVolumeByte(static_cast<uint8_t>(start)), EffectMultiRetrigger,
                          static_cast<uint8_t>(x << 4)}}});
      TestPlayer player(b.Build());
      StartSong(0);
      PlayerTick();
      EXPECT_EQ(player.channel(0).volume, expected);
      // Unlike tremolo, the change goes into the stored volume as well as the tick's volume, so
      // both must agree.
      EXPECT_EQ(player.channel(0).mixVolume, expected);
    }
  }
}

}  // namespace
