// Panning commands, global volume, speed and tempo, and the marker commands.
#include <gtest/gtest.h>

#include "music/player/commands_support.h"

namespace {

using namespace commands_test;

TEST(PanningCommands, SetAndSlide) {
  // Each case plays one row of six ticks: tick 0 decodes and sets, ticks 1 to 5 slide. A slide of
  // 4 to the left therefore ends at 128 - 5 * 4 = 108.
  struct Case {
    uint8_t volumeByte;
    int16_t effect;
    uint8_t parameter;
    int32_t onDecodingTick, atRowEnd;  // channel panning starts at 128
  };
  // A coarse value is a nibble times 17, so 8 gives 136 and 15 gives 255. When both nibbles of a
  // slide are given, as in 0x21, the high one wins: 255 - 5 * 2 = 245. Slides are held at 0 and
  // 255: from 17, a step of 15 leaves 2 and the next stops at 0.
  const std::vector<Case> cases = {
      {0xC8, -1, 0, 136, 136},
      {0xCF, -1, 0, 255, 255},
      {0xC0, -1, 0, 0, 0},
      {0, EffectSetPanningCoarse, 0x0F, 255, 255},
      {0, EffectSetPanningCoarse, 0x03, 51, 51},
      {0, EffectSetPanning, 0x40, 64, 64},
      {0xD4, -1, 0, 128, 108},
      {0xE4, -1, 0, 128, 148},
      {0xD0, -1, 0, 128, 128},
      {0, EffectPanningSlide, 0x20, 128, 118},
      {0, EffectPanningSlide, 0x03, 128, 143},
      {0xC1, EffectPanningSlide, 0xF0, 17, 0},
      {0xCE, EffectPanningSlide, 0x0F, 238, 255},
      {0xC0, EffectPanningSlide, 0x0F, 0, 75},
      {0xCF, EffectPanningSlide, 0x21, 255, 245},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "volume byte " << std::hex << int(c.volumeByte) << " effect " << c.effect
                                    << " parameter " << int(c.parameter));
    ModuleBuilder b = Module();
    b.AddPattern({{Cell{0, 0, 0, c.volumeByte, c.effect, c.parameter}}});
    TestPlayer player(b.Build());
    StartSong(0);
    const std::vector<int32_t> heard = Trace(6, [] { return Player->channels[0].mixPanning; });
    EXPECT_EQ(heard[0], c.onDecodingTick);
    EXPECT_EQ(heard[5], c.atRowEnd);
    // The result has to be stored in the channel and not just in the tick's mix value, since the
    // next row goes on from it.
    EXPECT_EQ(player.channel(0).panning, c.atRowEnd);
  }
}

TEST(PanningCommands, PanningSlideRemembersItsParameter) {
  ModuleBuilder b = Module(3);
  b.AddPattern({{Cell::Fx(0, EffectPanningSlide, 0x05)},
                {Cell::Fx(0, EffectPanningSlide, 0x00)},
                {Cell::Fx(0, EffectPanningSlide, 0x30)},
                {Cell::Fx(0, EffectPanningSlide, 0x00)}});
  TestPlayer player(b.Build());
  StartSong(0);
  // Parameter 00 repeats the last one, direction included: 05 goes up 5 a tick, 30 goes down 3.
  // The first of a row's three ticks does not move.
  EXPECT_EQ(Trace(12, [] { return Player->channels[0].panning; }),
            (std::vector<int32_t>{128, 133, 138, 138, 143, 148, 148, 145, 142, 142, 139, 136}));
}

TEST(GlobalVolume, SetSaturatesAt64) {
  for (const auto& [parameter, expected] : std::vector<std::pair<uint8_t, int32_t>>{{0x20, 32}, {0x40, 64}, {0x41, 64}, {0xFF, 64}, {0, 0}}) {
    ModuleBuilder b = Module();
    b.AddPattern({{Cell::Fx(0, EffectGlobalVolume, parameter)}});
    TestPlayer player(b.Build());
    StartSong(0);
    PlayerTick();
    EXPECT_EQ(player.state().globalVolume, expected) << int(parameter);
  }
}

TEST(GlobalVolume, EachChannelSlidesIt) {
  // Two channels with H01 slide twice per tick; then H00 (still 01) meets H20.
  ModuleBuilder b = Module(4, 3);
  b.AddPattern({{Cell::Fx(0, EffectGlobalVolume, 48), Cell::Fx(1, EffectGlobalVolumeSlide, 0x01),
                 Cell::Fx(2, EffectGlobalVolumeSlide, 0x01)},
                {Cell::Fx(1, EffectGlobalVolumeSlide, 0x00), Cell::Fx(2, EffectGlobalVolumeSlide, 0x20)},
                {Cell::Fx(1, EffectGlobalVolumeSlide, 0x00), Cell::Fx(2, EffectGlobalVolumeSlide, 0x00)}});
  TestPlayer player(b.Build());
  StartSong(0);
  // The volume is shared but the slide memory belongs to the channel. On row 2 the 00 of channel 1
  // still means 01 and that of channel 2 means 20, a net 2 - 1 = 1 up per tick.
  EXPECT_EQ(Trace(12, [] { return Player->globalVolume; }),
            (std::vector<int32_t>{48, 46, 44, 42, 42, 43, 44, 45, 45, 46, 47, 48}));
}

TEST(GlobalVolume, SlideSaturates) {
  ModuleBuilder b = Module(4, 1);
  b.AddPattern({{Cell::Fx(0, EffectGlobalVolume, 10)},
                {Cell::Fx(0, EffectGlobalVolumeSlide, 0x04)},
                {Cell::Fx(0, EffectGlobalVolumeSlide, 0xF0)},
                {Cell::Fx(0, EffectGlobalVolumeSlide, 0x00)}});
  TestPlayer player(b.Build());
  StartSong(0);
  // Row 1 would go 10, 6, 2, -2 and is held at 0; row 3 repeats F0, would reach 75 and is held at
  // 64.
  EXPECT_EQ(Trace(16, [] { return Player->globalVolume; }),
            (std::vector<int32_t>{10, 10, 10, 10, 10, 6, 2, 0, 0, 15, 30, 45, 45, 60, 64, 64}));
}

TEST(SpeedAndTempo, Fxx) {
  struct Case {
    uint8_t parameter;
    int32_t speed, tempo;
  };
  // Parameters below 0x20 set the speed, those from 0x20 on the tempo, and the other value stays.
  // Zero changes neither, so it cannot make a row of no ticks.
  const std::vector<Case> cases = {{0x00, 6, 125}, {0x01, 1, 125}, {0x1F, 31, 125}, {0x20, 6, 32}, {0xFF, 6, 255}};
  for (const Case& c : cases) {
    ModuleBuilder b = Module();
    b.AddPattern({{Cell::Fx(0, EffectSpeedTempo, c.parameter)}});
    TestPlayer player(b.Build());
    StartSong(0);
    PlayerTick();
    EXPECT_EQ(player.state().speed, c.speed) << int(c.parameter);
    EXPECT_EQ(player.state().tempo, c.tempo) << int(c.parameter);
  }
}

TEST(Markers, SWAndEF) {
  ModuleBuilder b = Module(1);
  b.AddPattern({{Cell::Fx(0, EffectMarkerS, 0x12)},
                {Cell::Fx(0, EffectMarkerW, 0xA7)},
                {Cell::Fx(0, EffectMarkerExtended, 0x09)},
                {}});
  TestPlayer player(b.Build());
  StartSong(0);
  // The three commands write one shared value, and the empty last row leaves it at 9.
  EXPECT_EQ(Trace(4, [] { return GetMarkerValue(); }), (std::vector<int32_t>{0x12, 0xA7, 9, 9}));
}

}  // namespace
