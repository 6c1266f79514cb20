// Song flow and note timing: pattern loop, jumps and breaks across channels, note delay,
// key off, envelope position, and effect numbers without routines.
#include <gtest/gtest.h>

#include "music/player/commands_support.h"

namespace {

using namespace commands_test;

// (order, row) of every row read in `ticks` ticks.
std::vector<std::pair<uint32_t, uint32_t>> RowsRead(int ticks) {
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  for (int t = 0; t < ticks; ++t) {
    // The position read after a tick is still that of the row just played, so the first entry is
    // order 0, row 0. At speed 1 every tick reads a row, and the tick count is then the row count.
    PlayerTick();
    if (Player->newRow) rows.emplace_back(Player->orderPosition, Player->row);
  }
  return rows;
}

TEST(FlowCommands, PatternLoopPlaysRows4To7ThreeTimes) {
  // E60 on row 4, E62 on row 7; then E61 on row 9 loops back to row 8, behind the first loop.
  ModuleBuilder b = Module(1);
  b.AddPattern(10, {{4, Cell::Fx(0, EffectPatternLoop, 0)},
                    {7, Cell::Fx(0, EffectPatternLoop, 2)},
                    {9, Cell::Fx(0, EffectPatternLoop, 1)}});
  // A second pattern gives the song somewhere to go once both loops are done; it shows up as the
  // final 100.
  b.AddPattern(1, {});
  TestPlayer player(b.Build());
  StartSong(0);
  std::vector<uint32_t> rows;
  // Order and row are packed into one number, which stays unambiguous because the rows are below
  // 100. The 21 ticks are rows 0..7, two repeats of 4..7, then 8, 9, 8, 9 and row 0 of order 1.
  for (const auto& [order, row] : RowsRead(21)) rows.push_back(order * 100 + row);
  EXPECT_EQ(rows, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 8, 9, 8, 9, 100}));
}

TEST(FlowCommands, PatternLoopBelongsToItsChannel) {
  // Channel 1 loops rows 0..1 once while channel 0 marks row 1 for itself.
  ModuleBuilder b = Module(1, 2);
  // Channel 1 sets no mark of its own, so its E61 goes back to row 0. With one mark for both
  // channels, channel 0's E60 would send the repeat to row 1 instead.
  b.AddPattern(3, {{1, Cell::Fx(0, EffectPatternLoop, 0)}, {1, Cell::Fx(1, EffectPatternLoop, 1)}});
  TestPlayer player(b.Build());
  StartSong(0);
  using R = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(RowsRead(5), (R{{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 2}}));
  EXPECT_EQ(player.channel(0).loopRow, 1);
  // A finished loop leaves its channel's mark on the row after it. This is also why the E61 on row
  // 9 in the test above returns to row 8 and not to row 4.
  EXPECT_EQ(player.channel(1).loopRow, 2);
}

TEST(FlowCommands, JumpAndBreakOnTwoChannelsInBothOrders) {
  struct Case {
    const char* name;
    Cell first, second;
    uint32_t order, row;
  };
  // Channel 0's command takes effect first. A jump resets the target row to 0, so a break survives
  // only when it comes after the jump. The break's parameter is read as two decimal digits: 0x12
  // is row 12, not 18. In the last case the second channel only sets the speed to the 1 it already
  // has.
  const std::vector<Case> cases = {
      {"B02 then D03", Cell::Fx(0, EffectPositionJump, 2), Cell::Fx(1, EffectPatternBreak, 0x03), 2, 3},
      {"D03 then B02", Cell::Fx(0, EffectPatternBreak, 0x03), Cell::Fx(1, EffectPositionJump, 2), 2, 0},
      {"D12 alone", Cell::Fx(0, EffectPatternBreak, 0x12), Cell::Fx(1, EffectSpeedTempo, 1), 1, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b = Module(1, 2);
    for (int p = 0; p < 3; ++p) b.AddPattern(16, {});
    b.AddPattern(16, {{0, c.first}, {0, c.second}});
    // The pattern holding the commands is the last one added but is played first. Jumping to order
    // 2 keeps the jump distinguishable from a plain break, which goes to order 1.
    b.orders = {3, 0, 1};
    TestPlayer player(b.Build());
    StartSong(0);
    // The first tick reads the commands on row 0; the second, at speed 1, is already on the target
    // row.
    RunTicks(2);
    EXPECT_EQ(player.state().orderPosition, c.order);
    EXPECT_EQ(player.state().row, c.row);
  }
}

struct DelayCase {
  const char* name;
  uint8_t delay;
  int startTick;  // -1: never within the row
};

TEST(FlowCommands, NoteDelay) {
  const std::vector<DelayCase> cases = {
      {"ED0", 0, 0}, {"ED3", 3, 3}, {"ED5", 5, 5}, {"ED6 at speed 6", 6, -1}, {"EDF", 15, -1}};
  for (const DelayCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b = Module(6);
    // The volume byte sets 16 on the decoding tick; the delayed note keeps it.
    b.AddPattern({{Cell::Note(0, 61, 1, SetVolumeByte(16), EffectNoteDelay, c.delay)}});
    TestPlayer player(b.Build());
    StartSong(0);
    // Six ticks are the whole row at speed 6, numbered 0..5, so delays of 6 and 15 never find
    // their tick.
    for (int t = 0; t < 6; ++t) {
      PlayerTick();
      // The test for a negative startTick is needed because t >= -1 would hold from the first tick
      // on.
      const bool started = c.startTick >= 0 && t >= c.startTick;
      EXPECT_EQ(player.channel(0).active, started ? 1 : 0) << "tick " << t;
      // A semitone is 256 period units with note 49 at 0, so note 61 gives (49 - 61) * 256 =
      // -3072.
      EXPECT_EQ(player.channel(0).period, started ? -3072 : 0) << "tick " << t;
      EXPECT_EQ(player.channel(0).volume, 16) << "tick " << t;
      // The note is remembered as soon as the row is read, even when the delay keeps it from ever
      // starting.
      EXPECT_EQ(player.channel(0).lastNote, 61);
    }
  }
}

TEST(FlowCommands, KeyOffAtItsTick) {
  EnvelopeSpec envelope;
  envelope.points = {{4, 64}, {4, 32}};
  for (const bool withEnvelope : {false, true}) {
    SCOPED_TRACE(withEnvelope ? "with a volume envelope" : "without a volume envelope");
    ModuleBuilder b = Module(6);
    if (withEnvelope) {
      InstrumentSpec in = Instrument::Single(0);
      in.volumeEnvelope = envelope;
      // Module() has already added instrument 1, so this one is number 2 in the pattern.
      b.AddInstrument(in);
    }
    b.AddPattern({{Cell::Note(0, 49, withEnvelope ? 2 : 1, 0, EffectKeyOff, 3)}});
    TestPlayer player(b.Build());
    StartSong(0);
    const std::vector<int32_t> keyOn = Trace(6, [] { return Player->channels[0].keyOn; });
    EXPECT_EQ(keyOn, (std::vector<int32_t>{1, 1, 1, 0, 0, 0}));
    // Without a volume envelope the key off silences the note at once by zeroing the fade. With
    // one, the fade stays full because this instrument sets no fadeout.
    EXPECT_EQ(player.channel(0).fadeVolume, withEnvelope ? 0x8000 : 0);
  }
}

TEST(FlowCommands, EnvelopePosition) {
  // Segments of 10 and 20 ticks to the last point 2. Read after the tick, whose envelope
  // step has moved each position on by one tick (the last point holds).
  struct Case {
    uint8_t parameter;
    uint32_t point;
    uint16_t tick;
  };
  // Parameter 9 lands on tick 9 of the first segment, and the step to 10 completes it: point 1,
  // tick 0. Parameter 29 is tick 19 of the second segment and steps on to point 2 in the same way.
  // Positions past the end, such as 0xFF, stop at the last point.
  const std::vector<Case> cases = {{0, 0, 1},  {5, 0, 6},   {9, 1, 0},    {10, 1, 1},
                                   {29, 2, 0}, {30, 2, 0}, {0xFF, 2, 0}};
  EnvelopeSpec envelope;
  envelope.points = {{10, 64}, {20, 32}, {0, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "L" << int(c.parameter));
    ModuleBuilder b = Module(6);
    InstrumentSpec in = Instrument::Single(0);
    in.volumeEnvelope = envelope;
    in.panningEnvelope = envelope;
    b.AddInstrument(in);
    b.AddPattern({{Cell::Note(0, 49, 2, 0, EffectEnvelopePosition, c.parameter)}});
    TestPlayer player(b.Build());
    StartSong(0);
    PlayerTick();
    EXPECT_EQ(player.channel(0).volumeEnvelopePoint, c.point);
    EXPECT_EQ(player.channel(0).volumeEnvelopeTick, c.tick);
    EXPECT_EQ(player.channel(0).panningEnvelopePoint, c.point);
    EXPECT_EQ(player.channel(0).panningEnvelopeTick, c.tick);
  }
}

TEST(FlowCommands, EnvelopePositionNeedsAnInstrument) {
  ModuleBuilder b = Module(6);
  // The cell has neither note nor instrument, so the channel has no envelope to position. Had the
  // command acted, the tick would no longer be 0.
  b.AddPattern({{Cell::Fx(0, EffectEnvelopePosition, 5)}});
  TestPlayer player(b.Build());
  StartSong(0);
  PlayerTick();
  EXPECT_EQ(player.channel(0).volumeEnvelopePoint, 0u);
  EXPECT_EQ(player.channel(0).volumeEnvelopeTick, 0);
}

TEST(FlowCommands, EffectsWithoutRoutinesChangeNothing) {
  // Effects 14, 18, 19, 22..24, 26, 30, 31, 34..36 and 41 run the empty routine; 52 and
  // above run nothing and leave `effect` at none.
  for (const int16_t effect : {14, 18, 19, 22, 23, 24, 26, 30, 31, 34, 35, 36, 41, 52, 60, 255}) {
    SCOPED_TRACE(testing::Message() << "effect " << effect);
    ModuleBuilder b = Module(3);
    b.AddPattern({{Cell{0, 0, 0, SetVolumeByte(30), effect, 0xA5}}});
    TestPlayer player(b.Build());
    StartSong(0);
    // The full row is played, so a routine on the later ticks would show as well as one on the
    // first.
    RunTicks(3);
    const ChannelRecord& ch = player.channel(0);
    EXPECT_EQ(ch.effect, effect < 52 ? effect : NoEffect);
    // The volume column sets 30 here, which shows that the cell was processed although its effect
    // did nothing.
    EXPECT_EQ(ch.volume, 30);
    EXPECT_EQ(ch.panning, 128);
    EXPECT_EQ(ch.period, 0);
    EXPECT_EQ(ch.pendingPosition, 0);
    EXPECT_EQ(player.state().speed, 3);
    EXPECT_EQ(player.state().globalVolume, 64);
    EXPECT_EQ(player.state().markerValue, 0);
    EXPECT_EQ(player.state().jumpOrder, -1);
  }
}

}  // namespace

namespace {

TEST(CommandTableLayout, EntriesWithoutRoutinesShareTheEmptyOne) {
  // The entry for volume bytes 00..0F serves as the reference: every other entry is compared with
  // it by address.
  const CommandRoutine none = CommandTable[VolumeColumnTick0];  // volume bytes 00..0F
  std::vector<bool> hasRoutine(CommandTableSize, false);
  for (uint32_t e = 0; e < EffectCount; ++e) hasRoutine[e] = true;
  // The exceptions to the line above: these first-tick entries hold the empty routine. Effect 9 is
  // among them, though the test above does not play it.
  for (uint32_t e : {9, 14, 18, 19, 22, 23, 24, 26, 30, 31, 34, 35, 36, 41}) hasRoutine[e] = false;
  for (uint32_t e : {0, 1, 2, 3, 4, 5, 6, 7, 10, 17, 20, 25, 27, 29, 45, 48, 49}) hasRoutine[EveryTickEffects + e] = true;
  // One entry covers sixteen volume bytes, chosen by the high digit. Counting starts at 1 because
  // entry 0 is the reference itself.
  for (uint32_t h = 1; h < 16; ++h) hasRoutine[VolumeColumnTick0 + h] = true;
  for (uint32_t h : {6, 7, 11, 13, 14, 15}) hasRoutine[VolumeColumnEveryTick + h] = true;
  // The whole table is checked in both directions, so a routine added to or removed from any entry
  // must be matched in the lists above.
  for (uint32_t e = 0; e < CommandTableSize; ++e) {
    if (hasRoutine[e]) EXPECT_NE(CommandTable[e], none) << "entry " << e;
    else EXPECT_EQ(CommandTable[e], none) << "entry " << e;
  }
}

}  // namespace
