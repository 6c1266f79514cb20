// The tick, row and order state machine, row decoding and TriggerNote, on modules made
// for each case. Ticks are run with PlayerTick directly; the mixer is not involved.
#include <gtest/gtest.h>

#include "music/player/module_builder.h"

namespace {

// What one tick leaves behind. The newRow flag is 1 when the tick read a row from the pattern,
// which is narrower than tick being 0: a delayed row starts again at tick 0 without being read.
struct Position {
  uint32_t order, row;
  uint8_t tick, newRow;
  bool operator==(const Position&) const = default;
};
// Lets a failed comparison print readable values. The casts are needed because a uint8_t would be
// written as a character.
std::ostream& operator<<(std::ostream& o, const Position& p) {
  return o << "(order " << p.order << " row " << p.row << " tick " << int(p.tick) << " new " << int(p.newRow) << ")";
}

// Goes on from wherever the player stands, so successive calls join up, and records the state
// after each tick.
std::vector<Position> RunTicks(int ticks) {
  std::vector<Position> out;
  for (int i = 0; i < ticks; ++i) {
    PlayerTick();
    out.push_back({Player->orderPosition, Player->row, Player->tick, Player->newRow});
  }
  return out;
}

// The rows (order, row) on which a row was read, in the first `ticks` ticks.
std::vector<std::pair<uint32_t, uint32_t>> RowsRead(int ticks) {
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  // Filtering by newRow leaves out the repeats of a pattern delay, so the result lists rows
  // decoded and not rows heard.
  for (const Position& p : RunTicks(ticks))
    if (p.newRow) rows.emplace_back(p.order, p.row);
  return rows;
}

// The base module of most tests here. The sample's volume of 40 and panning of 200 differ from
// full volume and from the centre, so a test can tell when the sample's defaults were taken. The
// caller still has to add the patterns.
ModuleBuilder WithOneInstrument(InstrumentSpec in = Instrument::Single(0)) {
  ModuleBuilder b;
  SampleSpec s = Sample8(std::vector<int32_t>(64, 1));
  s.defaultVolume = 40;
  s.defaultPanning = 200;
  b.AddSample(s);
  b.AddInstrument(in);
  return b;
}

TEST(Sequencer, SpeedSixReadsARowEverySixTicks) {
  ModuleBuilder b = WithOneInstrument();
  b.AddPattern(4, {{0, Cell::Note(0, 10, 1)}, {1, Cell::Note(0, 11)}, {2, Cell::Note(0, 12)}, {3, Cell::Note(0, 13)}});
  TestPlayer player(b.Build());
  StartSong(0);
  // StartSong leaves the tick counter on the last tick of a row, so the first PlayerTick wraps to
  // 0 and reads row 0. Four rows of six ticks make 24.
  for (int t = 0; t < 24; ++t) {
    PlayerTick();
    EXPECT_EQ(player.state().tick, t % 6);
    EXPECT_EQ(player.state().newRow, t % 6 == 0 ? 1 : 0);
    EXPECT_EQ(player.state().row, static_cast<uint32_t>(t / 6));
    EXPECT_EQ(player.channel(0).lastNote, 10 + t / 6);  // notes are read on decoding ticks only
  }
}

TEST(Sequencer, PatternDelayRepeatsTheRowWithoutDecoding) {
  ModuleBuilder b = WithOneInstrument();
  b.AddPattern(2, {{0, Cell::Fx(0, EffectPatternDelay, 2)}});  // EE2
  TestPlayer player(b.Build());
  StartSong(0);
  const std::vector<Position> ticks = RunTicks(19);
  // EE2 adds two repeats, so the row lasts 3 * 6 = 18 ticks. The tick counter runs 0 to 5 three
  // times, but newRow is set on the first tick alone; decoding again would start the row's notes
  // and its delay anew.
  for (int t = 0; t < 18; ++t) EXPECT_EQ(ticks[t], (Position{0, 0, static_cast<uint8_t>(t % 6), t == 0}));
  EXPECT_EQ(ticks[18], (Position{0, 1, 0, 1}));
}

TEST(Sequencer, SongEndAndJumpsPastTheEndGoToTheRestartPosition) {
  ModuleBuilder b = WithOneInstrument();
  b.speed = 1;
  // Not 0, so that going to the restart position can be told from going back to the start of the
  // song.
  b.restartPosition = 1;
  b.AddPattern(2, {{0, Cell::Fx(0, EffectPositionJump, 9)}});  // B09 with only 3 orders
  b.AddPattern(2, {});
  b.orders = {0, 1, 1};
  TestPlayer player(b.Build());
  StartSong(0);
  using R = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(RowsRead(1), (R{{0, 0}}));
  // Loop fields are planted while order 0 is current, to see the move to order 1 clear them. A
  // stale loop row would otherwise carry over into a different pattern.
  player.channel(0).loopCount = 2;
  player.channel(0).loopRow = 1;
  // The jump to order 9 lands on order 1 instead, and the natural end after order 2 takes the same
  // way back.
  EXPECT_EQ(RowsRead(6), (R{{1, 0}, {1, 1}, {2, 0}, {2, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(player.channel(0).loopCount, 0);  // cleared on the move to another order
  EXPECT_EQ(player.channel(0).loopRow, 0);
}

TEST(Sequencer, StartOrderPastTheSongStartsAtTheRestartPosition) {
  ModuleBuilder b = WithOneInstrument();
  b.restartPosition = 1;
  b.AddPattern(1, {});
  b.AddPattern(1, {});
  TestPlayer player(b.Build());
  // The song has far fewer than eight orders, so the requested start is replaced rather than used
  // as an index.
  StartSong(7);
  PlayerTick();
  EXPECT_EQ(player.state().orderPosition, 1u);
  EXPECT_EQ(player.state().row, 0u);
}

TEST(Sequencer, PatternLoopKeepsItsFieldsOnTheSameOrder) {
  ModuleBuilder b = WithOneInstrument();
  b.speed = 1;
  // E60 on row 1, E62 on row 2
  b.AddPattern(5, {{1, Cell::Fx(0, EffectPatternLoop, 0)}, {2, Cell::Fx(0, EffectPatternLoop, 2)}});
  b.AddPattern(1, {});
  TestPlayer player(b.Build());
  StartSong(0);
  using R = std::vector<std::pair<uint32_t, uint32_t>>;
  // E62 repeats rows 1 and 2 twice, so they are heard three times. Each pass runs E60 again, which
  // must leave the loop count alone or the loop would not end.
  EXPECT_EQ(RowsRead(9), (R{{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}));
}

TEST(Sequencer, BreakToRow32SkipsRowsWithoutRunningThem) {
  ModuleBuilder b = WithOneInstrument();
  b.speed = 1;
  // The parameter is read as two decimal digits: 0x32 means row 32, not 50.
  b.AddPattern(2, {{0, Cell::Fx(0, EffectPatternBreak, 0x32)}});
  std::vector<std::pair<uint32_t, Cell>> cells;
  // Row r carries note r + 1, so lastNote tells which row was decoded: 33 stands for row 32. The
  // rows before it hold notes too, and would show up if they were run.
  for (uint32_t r = 0; r < 40; ++r)
    cells.push_back({r, Cell::Note(0, static_cast<uint8_t>(r + 1), 1, 0x20, EffectSetVolume, 5)});
  b.AddPattern(64, cells);
  TestPlayer player(b.Build());
  StartSong(0);
  PlayerTick();
  PlayerTick();
  EXPECT_EQ(player.state().orderPosition, 1u);
  EXPECT_EQ(player.state().row, 32u);
  EXPECT_EQ(player.channel(0).lastNote, 33);  // rows 0..31 were passed over
  PlayerTick();
  EXPECT_EQ(player.state().row, 33u);
  EXPECT_EQ(player.channel(0).lastNote, 34);
}

TEST(Sequencer, LaterChannelWinsFieldByField) {
  struct Case {
    Cell first, second;
    uint32_t order, row;
  };
  // The cells run in channel order. Bxx writes the order and sets the row to 0, so it undoes a
  // break before it; Dxy after a Bxx changes the row and keeps the order.
  const Case cases[] = {
      // Bxx then Dxy: order xx, row 10x+y
      {Cell::Fx(0, EffectPositionJump, 2), Cell::Fx(1, EffectPatternBreak, 0x12), 2, 12},
      // Dxy then Bxx: order xx, row 0
      {Cell::Fx(0, EffectPatternBreak, 0x12), Cell::Fx(1, EffectPositionJump, 2), 2, 0},
  };
  for (const Case& c : cases) {
    ModuleBuilder b = WithOneInstrument();
    b.channels = 2;
    b.speed = 1;
    b.AddPattern(1, {{0, c.first}, {0, c.second}});
    b.AddPattern(1, {});
    // Twenty rows, so that row 12 exists here and is not replaced by row 0.
    b.AddPattern(20, {});
    TestPlayer player(b.Build());
    StartSong(0);
    PlayerTick();
    PlayerTick();
    EXPECT_EQ(player.state().orderPosition, c.order);
    EXPECT_EQ(player.state().row, c.row);
  }
}

TEST(Sequencer, BreakPastTheEndOfTheNextPatternEntersAtRowZero) {
  ModuleBuilder b = WithOneInstrument();
  b.speed = 1;
  // 13 is the number of the D command. D10 asks for row 10, which the next pattern does not have.
  b.AddPattern(1, {{0, Cell::Fx(0, 13, 0x10)}});  // D10 into a pattern of 4 rows
  b.AddPattern(4, {{0, Cell::Note(0, 5, 1)}, {3, Cell::Note(0, 8, 1)}});
  TestPlayer player(b.Build());
  StartSong(0);
  PlayerTick();
  PlayerTick();
  EXPECT_EQ(player.state().orderPosition, 1u);
  EXPECT_EQ(player.state().row, 0u);
  EXPECT_EQ(player.channel(0).lastNote, 5);
  // These ticks read rows 1, 2 and 3 and then the end of the song, so entering at row 0 has left
  // the rest of the pattern in step.
  const std::vector<Position> next = RunTicks(4);
  EXPECT_EQ(next[2], (Position{1, 3, 0, 1}));
  EXPECT_EQ(next[3], (Position{0, 0, 0, 1}));
}

TEST(Sequencer, StartedNoteTakesTheSampleAndItsDefaults) {
  ModuleBuilder b = WithOneInstrument();
  b.AddPattern(1, {{0, Cell::Note(0, 61, 1, 0, EffectSampleOffset, 2)}});  // 902: start at point 512
  TestPlayer player(b.Build());
  StartSong(0);
  PlayerTick();
  const ChannelRecord& ch = player.channel(0);
  EXPECT_EQ(ch.active, 1);
  EXPECT_EQ(ch.sampleData, player.state().header.sampleOffsets[0]);
  EXPECT_EQ(ch.loopEnd, 64);
  // Note 61 is an octave above note 49, hence -3072. The target is set to the same value, so a
  // later tone portamento has nowhere to slide until a new target is given.
  EXPECT_EQ(ch.period, -3072);
  EXPECT_EQ(ch.portamentoTarget, -3072);
  // The offset parameter counts blocks of 256 points: 2 * 256 = 512. The value is a request that
  // waits for the mixer, which puts -1 here once it has taken it.
  EXPECT_EQ(ch.pendingPosition, 512);
  EXPECT_EQ(ch.volume, 40);
  EXPECT_EQ(ch.panning, 200);
  // 0x8000 is the full fade volume, from which a release starts.
  EXPECT_EQ(ch.fadeVolume, 0x8000);
  EXPECT_EQ(ch.keyOn, 1);
  EXPECT_EQ(ch.mixVolume, 80);  // 40 scaled to 0..128
  // Twice the 194 of note 49, one octave up.
  EXPECT_EQ(ch.frequencyStep, 388);
}

TEST(TriggerNote, KeyOffCases) {
  InstrumentSpec withEnvelope = Instrument::Single(0);
  withEnvelope.volumeEnvelope.points = {{4, 64}, {0, 32}};
  struct Case {
    const char* name;
    InstrumentSpec instrument;
    Cell release;
    uint8_t keyOn;
    uint16_t fadeVolume;
  };
  // Note 97 releases the key. Without a volume envelope the sound is cut by setting the fade
  // volume to 0; with one, the fade volume stays where it was and the envelope goes on. K00 turns
  // its note into a release as well, but an instrument number in the same cell sets the key and
  // the full fade volume again.
  const Case cases[] = {
      {"97, no envelope", Instrument::Single(0), Cell::Note(0, 97, 0), 0, 0},
      {"97, envelope", withEnvelope, Cell::Note(0, 97, 0), 0, 0x8000},
      {"note and K00", Instrument::Single(0), Cell::Note(0, 30, 0, 0, EffectKeyOff, 0), 0, 0},
      {"note, instrument and K00", Instrument::Single(0), Cell::Note(0, 30, 1, 0, EffectKeyOff, 0), 1, 0x8000},
  };
  for (const Case& c : cases) {
    ModuleBuilder b = WithOneInstrument(c.instrument);
    // One tick per row, so the second PlayerTick reads the release and no further tick changes the
    // fade volume.
    b.speed = 1;
    b.AddPattern(2, {{0, Cell::Note(0, 49, 1)}, {1, c.release}});
    TestPlayer player(b.Build());
    StartSong(0);
    PlayerTick();
    PlayerTick();
    EXPECT_EQ(player.channel(0).keyOn, c.keyOn) << c.name;
    EXPECT_EQ(player.channel(0).fadeVolume, c.fadeVolume) << c.name;
  }
}

TEST(TriggerNote, KeyOffWithoutAnyInstrumentLeavesFadeAlone) {
  ModuleBuilder b = WithOneInstrument();
  b.AddPattern(1, {{0, Cell::Note(0, 97, 0)}});
  TestPlayer player(b.Build());
  StartSong(0);
  // Neither 0 nor 0x8000, so a cut and a reset would both show. No note has been played, so the
  // channel has no instrument whose envelope could decide between them.
  player.channel(0).fadeVolume = 0x1234;
  PlayerTick();
  EXPECT_EQ(player.channel(0).fadeVolume, 0x1234);
}

TEST(TriggerNote, PortamentoNoteSetsOnlyTheTarget) {
  // A note with a tone portamento leaves the sound running. An instrument number in the cell still
  // resets volume, fade and envelope, and that is the one difference between the two runs.
  for (const bool withInstrument : {false, true}) {
    InstrumentSpec in = Instrument::Single(0);
    in.volumeEnvelope.points = {{10, 64}, {0, 0}};
    ModuleBuilder b = WithOneInstrument(in);
    b.speed = 1;
    b.AddPattern(
        3, {{0, Cell::Note(0, 49, 1)}, {2, Cell::Note(0, 61, withInstrument ? 1 : 0, 0, EffectTonePortamento, 0)}});
    TestPlayer player(b.Build());
    StartSong(0);
    PlayerTick();
    PlayerTick();
    ChannelRecord& ch = player.channel(0);
    ch.pendingPosition = -1;  // as the mixer leaves it
    // Stands for a sample in mid-play; a restart would show as a new pending position. Volume and
    // fade are set off their defaults for the same reason.
    ch.position = 17;
    ch.volume = 10;
    ch.fadeVolume = 0x4000;
    PlayerTick();
    EXPECT_EQ(ch.portamentoTarget, -3072);
    // The row's single tick is the decoding tick, so the new target is stored and the period has
    // not yet moved.
    EXPECT_EQ(ch.period, 0);
    EXPECT_EQ(ch.active, 1);
    EXPECT_EQ(ch.position, 17);
    EXPECT_EQ(ch.pendingPosition, -1);
    EXPECT_EQ(ch.volume, withInstrument ? 40 : 10);
    EXPECT_EQ(ch.fadeVolume, withInstrument ? 0x8000 : 0x4000);
    // The envelope advances once per tick, so it stands at 3 after three ticks. With an instrument
    // number it goes back to 0 and then advances to 1 in the same tick.
    EXPECT_EQ(ch.volumeEnvelopeTick, withInstrument ? 1 : 3);
  }
}

TEST(TriggerNote, VolumeColumnPortamentoCountsAsAPortamentoNote) {
  ModuleBuilder b = WithOneInstrument();
  b.speed = 1;
  b.AddPattern(2, {{0, Cell::Note(0, 49, 1)}, {1, Cell::Note(0, 61, 0, 0xF3)}});
  TestPlayer player(b.Build());
  StartSong(0);
  PlayerTick();
  PlayerTick();
  EXPECT_EQ(player.channel(0).portamentoTarget, -3072);
  EXPECT_EQ(player.channel(0).period, 0);
  // The high nibble of 0xF3 is the command, 15 for tone portamento. The effect column is empty, so
  // the volume byte alone keeps the note from being started.
  EXPECT_EQ(player.channel(0).volumeCommand, 15);
}

TEST(TriggerNote, InstrumentPastTheCountPlaysTheCurrentOneAsIfGiven) {
  ModuleBuilder b = WithOneInstrument();
  b.speed = 1;
  // The module has one instrument, so 255 names none.
  b.AddPattern(2, {{0, Cell::Note(0, 49, 1)}, {1, Cell::Note(0, 50, 255)}});
  TestPlayer player(b.Build());
  StartSong(0);
  PlayerTick();
  ChannelRecord& ch = player.channel(0);
  ch.volume = 3;
  ch.volumeEnvelopeTick = 9;
  PlayerTick();
  // The number stays that of the playing instrument, yet its defaults are loaded as if the cell
  // had named it: volume 40 and the envelope back at 0. There is no envelope here, so the counter
  // is not advanced afterwards.
  EXPECT_EQ(ch.instrumentNumber, 1);
  EXPECT_EQ(ch.period, -256);
  EXPECT_EQ(ch.volume, 40);
  EXPECT_EQ(ch.volumeEnvelopeTick, 0);
}

TEST(TriggerNote, InstrumentOnlyCellResetsAHeldNoteAndNotAReleasedOne) {
  for (const bool released : {false, true}) {
    ModuleBuilder b;
    SampleSpec s = Sample8(std::vector<int32_t>(64, 1));
    s.defaultVolume = 40;
    b.AddSample(s);
    b.AddInstrument(Instrument::Single(0));
    InstrumentSpec second = Instrument::Single(0);
    second.volumeEnvelope.points = {{4, 64}, {0, 0}};
    b.AddInstrument(second);
    b.speed = 1;
    // The cell on row 2 has note 0, which means no note, and names the second instrument.
    b.AddPattern(3, {{0, Cell::Note(0, 49, 1)}, {2, Cell::Note(0, 0, 2)}});
    if (released) b.AddPattern(1, {});
    TestPlayer player(b.Build());
    StartSong(0);
    PlayerTick();
    PlayerTick();
    ChannelRecord& ch = player.channel(0);
    ch.pendingPosition = -1;
    ch.volume = 7;
    ch.fadeVolume = 0x100;
    // The release is set directly rather than by a key-off cell, which would also cut the fade
    // volume of an instrument without an envelope.
    if (released) ch.keyOn = 0;
    const uint8_t* instrumentBefore = ch.instrument;
    PlayerTick();
    // The number changes at once although the instrument data does not, so the two fields can
    // disagree until the next note starts.
    EXPECT_EQ(ch.instrumentNumber, 2);
    EXPECT_EQ(ch.instrument, instrumentBefore);  // the sounding note keeps its instrument
    EXPECT_EQ(ch.pendingPosition, -1);           // no restart
    // A held note gets its sample's volume and full fade back. A released one keeps both,
    // otherwise a dying note would become loud again.
    EXPECT_EQ(ch.volume, released ? 7 : 40);
    EXPECT_EQ(ch.fadeVolume, released ? 0x100 : 0x8000);
  }
}

TEST(DecodeRow, AChannelWithoutACellRunsNoCommand) {
  ModuleBuilder b = WithOneInstrument();
  b.channels = 3;
  b.speed = 1;
  // Row 1 has a cell for channel 2 alone, so channel 1 has to lose its commands although nothing
  // in the row mentions it. Left in place, its vibrato would run on.
  b.AddPattern(2, {{0, Cell::Note(1, 49, 1, 0x35, EffectVibrato, 0x11)}, {1, Cell::Fx(2, EffectVolumeSlide, 1)}});
  TestPlayer player(b.Build());
  StartSong(0);
  PlayerTick();
  EXPECT_EQ(player.channel(1).effect, EffectVibrato);
  // The volume command is the high nibble of the volume byte, so 0x35 gives 3.
  EXPECT_EQ(player.channel(1).volumeCommand, 3);
  EXPECT_EQ(player.channel(0).effect, NoEffect);
  PlayerTick();
  EXPECT_EQ(player.channel(1).effect, NoEffect);
  EXPECT_EQ(player.channel(1).volumeCommand, 0);
  EXPECT_EQ(player.channel(2).effect, EffectVolumeSlide);
}

TEST(DecodeRow, EffectsFrom52OnAreIgnored) {
  ModuleBuilder b = WithOneInstrument();
  // EffectCount is the first number past the known commands, the smallest that has to be dropped.
  b.AddPattern(1, {{0, Cell::Fx(0, EffectCount, 1)}});
  TestPlayer player(b.Build());
  StartSong(0);
  PlayerTick();
  EXPECT_EQ(player.channel(0).effect, NoEffect);
}

TEST(Song, StartAndStop) {
  ModuleBuilder b = WithOneInstrument();
  b.channels = 4;
  b.channelPanning[2] = 10;
  b.channelPanning[30] = 77;
  b.AddPattern(4, {});
  TestPlayer player(b.Build());
  StartSong(0);
  EXPECT_EQ(player.state().playing.load(), 1);
  // One less than the speed of 6, so the very first tick reads a row.
  EXPECT_EQ(player.state().tick, 5);
  EXPECT_EQ(player.state().tempo, 125u);
  EXPECT_EQ(player.state().globalVolume, 64);
  EXPECT_EQ(player.channel(2).panning, 10);
  EXPECT_EQ(player.channel(30).panning, 77);  // past channelCount: cleared and given its panning
  // Twelve ticks play rows 0 and 1, and the thirteenth reads row 2 and leaves the tick counter at
  // 0.
  RunTicks(13);
  EXPECT_EQ(player.channel(2).tickPanning, 10);
  EXPECT_EQ(player.channel(30).tickPanning, 0);  // never touched by a tick
  EXPECT_EQ(player.state().row, 2u);
  StartSong(0);  // already playing: nothing changes
  EXPECT_EQ(player.state().row, 2u);
  EXPECT_EQ(player.state().tick, 0);
  // Stopping twice is allowed and keeps the position; it is the next StartSong that goes back to
  // the given order and row 0.
  StopSong();
  StopSong();
  EXPECT_EQ(player.state().playing.load(), 0);
  EXPECT_EQ(player.state().row, 2u);
  StartSong(0);
  EXPECT_EQ(player.state().row, 0u);
  EXPECT_EQ(player.state().tick, 5);
}

TEST(Song, HostOperations) {
  ModuleBuilder b = WithOneInstrument();
  b.AddPattern(1, {});
  TestPlayer player(b.Build());
  // The fields are written directly, as these operations work without a started song.
  player.state().orderPosition = 3;
  player.state().row = 17;
  // The order goes in the high byte and the row in the low one: 3 and 17 (0x11) give 0x0311.
  EXPECT_EQ(GetSongPosition(), 0x0311);
  player.state().orderPosition = 0x1FF;
  player.state().row = 0x102;
  // Each part is cut to its low byte, 0x1FF to 0xFF and 0x102 to 0x02, so a large row does not
  // spill into the order.
  EXPECT_EQ(GetSongPosition(), 0xFF02);
  SetMasterVolume(20);
  EXPECT_EQ(player.state().masterVolume, 20);
  player.state().markerValue = 9;
  EXPECT_EQ(GetMarkerValue(), 9);
}

}  // namespace
