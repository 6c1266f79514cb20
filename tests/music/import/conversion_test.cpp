// The conversions toward a tracker's sound: vibrato speed, panning, pitch by resampling,
// and the arpeggio warning; each one alone and switched off, and the show's own song,
// which was written for the player as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "image_reader.h"
#include "music/import/xm_convert.h"
#include "music/import/xm_import.h"
#include "music/player/commands.h"
#include "music/player/module_format.h"
#include "music/player/pitch.h"
#include "music/player/player.h"
#include "support/vector_path.h"
#include "xm_builder.h"

namespace {

struct Imported {
  ReadImage image;
  std::vector<uint8_t> bytes;
  std::vector<std::string> warnings;
  bool Warned(const std::string& part) const {
    return std::any_of(warnings.begin(), warnings.end(),
                       [&](const std::string& w) { return w.find(part) != std::string::npos; });
  }
  std::string All() const {
    std::string s;
    for (const std::string& w : warnings) s += w + "\n";
    return s;
  }
};

Imported Import(const TestXm& song, const XmImportOptions& options) {
  const std::vector<uint8_t> xm = BuildXm(song);
  Imported out;
  std::string error;
  EXPECT_TRUE(ImportXm(xm.data(), xm.size(), options, &out.bytes, &out.warnings, &error)) << error;
  EXPECT_TRUE(ReadModuleImage(out.bytes, &out.image, &error)) << error;
  return out;
}

// Only(true, ...) retunes by resampling, the form the tests of retuning look into; the
// default marks the image for fine steps instead (FineStepsPlayEveryNoteAtATrackersPitch).
XmImportOptions Only(bool retune, bool vibrato, bool panning) {
  XmImportOptions o;
  o.retune = retune;
  o.fineSteps = false;
  o.vibratoSpeed = vibrato;
  o.panning = panning;
  return o;
}

// One instrument with one looped sine of 64 points at relative note 0: note 49 has a
// step of about 194, which plays 17 cents flat at most.
TestXm OneSineSong(std::vector<TestCell> cells, uint16_t rows, uint16_t channels = 1) {
  TestXm song;
  song.channels = channels;
  song.patterns[0].rows = rows;
  song.patterns[0].cells = std::move(cells);
  TestInstrument ins;
  TestSample s;
  for (int i = 0; i < 64; ++i) s.points.push_back(static_cast<int16_t>(std::lround(100 * std::sin(i * 2 * M_PI / 64))));
  s.loopType = 1;
  s.loopLength = 64;
  ins.samples.push_back(s);
  song.instruments.push_back(ins);
  return song;
}

const ReadCell* CellAt(const ReadImage& img, uint32_t row, uint32_t channel) {
  for (const ReadCell& c : img.patterns.at(0).cells[row]) {
    if (c.channel == channel) return &c;
  }
  return nullptr;
}

// The player's vibrato runs at half a tracker's speed. Up to speed 7 the speed is written
// doubled; above it, where the volume column is free, the vibrato runs twice a tick (4xy
// and B0) at the tracker's speed and half the depth. Cells that rely on the channel's
// memory get speed and depth written out, since the player's memory holds other values.
TEST(XmConversions, VibratoRunsAtATrackersSpeed) {
  struct Case {
    const char* what;
    TestCell cell;
    uint8_t volume, effect, parameter;  // expected with the conversion
  } cases[] = {
      {"speed 3", {0, 0, 0, EffectVibrato, 0x34}, 0, EffectVibrato, 0x64},
      {"from memory, slow", {0, 0, 0, EffectVibrato, 0x00}, 0, EffectVibrato, 0x64},
      {"speed 10", {0, 0, 0, EffectVibrato, 0xA4}, 0xB0, EffectVibrato, 0xA2},
      {"from memory, fast", {0, 0, 0, EffectVibrato, 0x00}, 0xB0, EffectVibrato, 0xA2},
      {"with a volume slide", {0, 0, 0, EffectVibratoVolumeSlide, 0x01}, 0xB2, EffectVibratoVolumeSlide, 0x01},
      {"volume column taken", {0, 0, 0x40, EffectVibrato, 0xA4}, 0x40, EffectVibrato, 0xF4},
      {"volume-column speed", {0, 0, 0xA3, 0, 0}, 0xA6, 0, 0},
      {"volume-column vibrato", {0, 0, 0xB5, 0, 0}, 0, EffectVibrato, 0x65},
      {"both columns, slow", {0, 0, 0xB2, EffectVibrato, 0x32}, 0xB2, EffectVibrato, 0x62},
      {"both columns, fast", {0, 0, 0xB2, EffectVibrato, 0xA2}, 0xB2, EffectVibrato, 0xF2},
  };
  std::vector<TestCell> cells;
  for (const Case& c : cases) cells.push_back(c.cell);
  const TestXm song = OneSineSong(cells, static_cast<uint16_t>(cells.size()));
  const Imported on = Import(song, Only(false, true, false));
  const Imported off = Import(song, Only(false, false, false));
  for (uint32_t row = 0; row < cells.size(); ++row) {
    SCOPED_TRACE(cases[row].what);
    const ReadCell* got = CellAt(on.image, row, 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->volume, cases[row].volume);
    if (cases[row].effect != 0 || cases[row].parameter != 0) {
      EXPECT_EQ(got->effect, cases[row].effect);
      EXPECT_EQ(got->parameter, cases[row].parameter);
    }
    const ReadCell* kept = CellAt(off.image, row, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->parameter, cases[row].cell.parameter);
    EXPECT_EQ(kept->volume, cases[row].cell.volume < 0x10 ? 0 : cases[row].cell.volume);
  }
  EXPECT_TRUE(on.Warned("converted: vibrato in 9 cells played at a tracker's speed (the player's runs "
                        "at half of it): 6 with the speed doubled, 3 above speed 7"))
      << on.All();
  EXPECT_TRUE(on.Warned("pattern 00, row 05, channel 1: vibrato speed above 7 with no room")) << on.All();
  EXPECT_TRUE(off.warnings.empty()) << off.All();
}

// Above speed 7 a vibrato runs twice a tick at half the depth, exact for even depths. An
// odd depth cannot be halved (both columns set one whole depth): it runs twice a tick one
// deeper, or once a tick at speed 15 where that comes closer, and the cell is named.
TEST(XmConversions, OddVibratoDepthsAboveSpeedSevenAreNamed) {
  struct Case {
    uint8_t parameter;     // 4xy as written
    uint8_t written;       // 4xy in the image
    uint8_t volume;        // its volume column
    const char* named;     // the warning, or nothing
  } cases[] = {
      {0xA4, 0xA2, VolumeColumnVibrato << 4, nullptr},
      {0xF3, 0xF2, VolumeColumnVibrato << 4, "runs twice a tick one deeper than written"},
      {0x81, 0xF1, 0, "runs once a tick at speed 15, slower than in a tracker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.parameter));
    const Imported on = Import(OneSineSong({{49, 1, 0, EffectVibrato, c.parameter}}, 1), Only(false, true, false));
    const ReadCell* cell = CellAt(on.image, 0, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->parameter, c.written);
    EXPECT_EQ(cell->volume, c.volume);
    if (c.named != nullptr) {
      EXPECT_TRUE(on.Warned(std::string("pattern 00, row 00, channel 1: vibrato above speed 7 of an odd depth ") + c.named))
          << on.All();
    } else {
      EXPECT_FALSE(on.Warned("odd depth")) << on.All();
    }
  }
}

// What `read` sees of one channel after each of the first `ticks` ticks as the player
// plays an image (empty when the image does not load).
template <typename T>
std::vector<T> PerTick(std::vector<uint8_t> image, uint32_t channel, uint32_t ticks,
                       T (*read)(const ChannelRecord&)) {
  struct Capture {
    uint32_t channel;
    T (*read)(const ChannelRecord&);
    std::vector<T> seen;
  } capture{channel, read, {}};
  image.resize(image.size() + ModuleImagePadding, 0);
  auto state = std::make_unique<PlayerState>();
  if (!LoadModule(state.get(), image.data())) return {};
  state->tickObserverContext = &capture;
  state->tickObserver = [](void* context) {
    Capture* c = static_cast<Capture*>(context);
    c->seen.push_back(c->read(Player->channels[c->channel]));
  };
  StartSong(0);
  std::vector<int32_t> mix(2 * 882);
  while (capture.seen.size() < ticks) RenderFrames(mix.data(), 882);
  capture.seen.resize(ticks);
  return capture.seen;
}

// The tick periods of one channel as the player plays an image, tick by tick.
std::vector<int32_t> ChannelPeriods(std::vector<uint8_t> image, uint32_t channel, uint32_t ticks) {
  return PerTick<int32_t>(std::move(image), channel, ticks, [](const ChannelRecord& ch) { return ch.tickPeriod; });
}

// Marked for fine steps, an image plays every note at a tracker's pitch with its samples
// as they are: low notes (21 cents flat at note 1 without the mark), a sample started at
// an offset too far to be resampled, and slides on the Amiga scale, which resampling could
// not follow. Nothing is resampled, nudged or rewritten, and nothing is left to name.
TEST(XmConversions, FineStepsPlayEveryNoteAtATrackersPitch) {
  struct Case {
    const char* what;
    bool linear;
    TestCell cell;  // after each note, on the row of its own
  } cases[] = {
      {"notes across the range", true, {}},
      {"a sample offset past what resampling allows", true, {0, 0, 0, EffectSampleOffset, 0x30}},
      {"an Amiga slide", false, {0, 0, 0, EffectPortamentoUp, 0x01}},
  };
  const std::vector<uint8_t> notes = {1, 8, 25, 37, 49, 60, 73, 85, 96};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TestCell> cells;
    for (uint8_t n : notes) {
      cells.push_back({n, 1, 0, c.cell.effect, c.cell.parameter});
      cells.push_back({});
    }
    TestXm song = OneSineSong(cells, static_cast<uint16_t>(cells.size()));
    song.flags = c.linear ? 1 : 0;
    XmImportOptions options;
    options.vibratoSpeed = options.panning = false;
    const Imported on = Import(song, options);
    EXPECT_EQ(on.image.moduleFlags & FineSteps, FineSteps);
    const ReadSample& sample = on.image.instruments[0].samples[0];
    EXPECT_EQ(sample.loopEnd, 64u);
    EXPECT_EQ(sample.pitchOffset, 0);
    if (c.cell.effect != 0) {
      EXPECT_EQ(CellAt(on.image, 0, 0)->parameter, c.cell.parameter);
    }
    EXPECT_FALSE(on.Warned("stored at a higher rate")) << on.All();
    EXPECT_FALSE(on.Warned("retuned")) << on.All();
    // Each note's first tick, the step as the player keeps it against a tracker's.
    const uint32_t ticksPerRow = song.speed;
    const std::vector<uint64_t> steps =
        PerTick<uint64_t>(on.bytes, 0, static_cast<uint32_t>(cells.size()) * ticksPerRow, [](const ChannelRecord& ch) {
          return (static_cast<uint64_t>(ch.frequencyStep) << 22) | ch.fineStep;
        });
    for (size_t i = 0; i < notes.size(); ++i) {
      const double cents = 1200 * std::log2(static_cast<double>(steps[2 * i * ticksPerRow]) /
                                            (xmimport::TrackerStep(notes[i], 0) * 4194304.0));
      // Amiga periods are whole numbers, as in a tracker: 1/453 of a period at note 96.
      EXPECT_LE(std::fabs(cents), c.linear ? 0.001 : 4.0) << "note " << int{notes[i]};
    }
  }
}

// The converter predicts the steps the player will play from the player's own arithmetic:
// on the image it writes, each note's first tick plays exactly the step it predicted.
TEST(XmConversions, PredictedStepsAreThePlayersSteps) {
  const std::vector<uint32_t> played = {13, 25, 49, 73, 96};
  std::vector<TestCell> cells;
  for (uint32_t n : played) cells.push_back({static_cast<uint8_t>(n), 1, 0, 0, 0});
  XmImportOptions options = Only(true, false, false);
  options.retuneGrowthPercent = 10000;
  Imported on = Import(OneSineSong(cells, static_cast<uint16_t>(played.size())), options);
  struct Capture {
    std::vector<uint32_t> steps;
  } capture;
  std::vector<uint8_t> image = on.bytes;
  image.resize(image.size() + ModuleImagePadding, 0);
  auto state = std::make_unique<PlayerState>();
  ASSERT_TRUE(LoadModule(state.get(), image.data()));
  state->tickObserverContext = &capture;
  state->tickObserver = [](void* context) {
    static_cast<Capture*>(context)->steps.push_back(Player->channels[0].frequencyStep);
  };
  StartSong(0);
  std::vector<int32_t> mix(2 * 882);
  while (capture.steps.size() < 6 * played.size()) RenderFrames(mix.data(), 882);
  const int32_t offset = on.image.instruments[0].samples[0].pitchOffset;
  ASSERT_GT(on.image.instruments[0].samples[0].loopEnd, 64u);  // retuned, with the wide range
  for (size_t i = 0; i < played.size(); ++i) {
    EXPECT_EQ(capture.steps[6 * i], xmimport::PlayerStep(played[i], offset, on.image.minPeriod)) << "note " << played[i];
  }
}

// Two vibrato steps a tick at half the depth follow a tracker's vibrato at speed 10 to
// within a third of a semitone (they run a quarter of a tick's movement ahead); one step at
// the player's fastest (15, where the volume column leaves no room) falls behind by more
// than a semitone within two rows. The periods are the player's own.
TEST(XmConversions, VibratoTwiceATickFollowsAFastVibrato) {
  auto worst = [](uint8_t volume) {
    std::vector<TestCell> cells = {{49, 1, volume, EffectVibrato, 0xA8}};
    for (int r = 0; r < 7; ++r) cells.push_back({0, 0, volume, EffectVibrato, 0});
    TestXm song = OneSineSong(cells, 8);
    song.speed = 4;
    const std::vector<int32_t> periods = ChannelPeriods(Import(song, Only(false, true, false)).bytes, 0, 32);
    // A tracker: the position moves by 4x = 40 on each tick but a row's first; the period
    // moves by w * y / 2 for a waveform value w of -64..64.
    uint32_t position = 0;
    double most = 0;
    for (uint32_t t = 0; t < periods.size(); ++t) {
      const double w = 64 * std::sin(2 * M_PI * position / 256.0);
      most = std::max(most, std::fabs(periods[t] - w * 8 / 2));
      if (t % 4 != 0) position = (position + 40) % 256;
    }
    return most;
  };
  EXPECT_LT(worst(0), 256 / 3.0);  // two steps a tick
  EXPECT_GT(worst(0x50), 256.0);    // one step at speed 15
}

TEST(XmConversions, PanningLandsOnSixteenTimesY) {
  struct Case {
    TestCell cell;
    uint8_t volume, effect, parameter;
  } cases[] = {
      {{0, 0, 0xCF, 0, 0}, 0, EffectSetPanning, 240},        // effect column free: exact
      {{0, 0, 0xC4, 0, 0}, 0, EffectSetPanning, 64},
      {{0, 0, 0xC9, EffectVolumeSlide, 0x01}, 0xC8, EffectVolumeSlide, 0x01},  // 17 * 8 nearest 144
      {{0, 0, 0xCF, EffectVolumeSlide, 0x01}, 0xCE, EffectVolumeSlide, 0x01},  // 238 nearest 240
      {{0, 0, 0xC2, EffectVolumeSlide, 0x01}, 0xC2, EffectVolumeSlide, 0x01},  // 34 nearest 32
      {{0, 0, 0, EffectExtended, 0x8A}, 0, EffectSetPanning, 160},             // E8y
  };
  std::vector<TestCell> cells;
  for (const Case& c : cases) cells.push_back(c.cell);
  const TestXm song = OneSineSong(cells, static_cast<uint16_t>(cells.size()));
  const Imported on = Import(song, Only(false, false, true));
  for (uint32_t row = 0; row < cells.size(); ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const ReadCell* got = CellAt(on.image, row, 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->volume, cases[row].volume);
    EXPECT_EQ(got->effect, cases[row].effect);
    EXPECT_EQ(got->parameter, cases[row].parameter);
  }
  EXPECT_TRUE(on.Warned("written as 8xx in 3 cells and rounded to the nearest step the player has in 2"))
      << on.All();
  const Imported off = Import(song, Only(false, false, false));
  EXPECT_EQ(CellAt(off.image, 0, 0)->volume, 0xCF);
  EXPECT_EQ(CellAt(off.image, 5, 0)->effect, EffectSetPanningCoarse);
}

// Notes far below 49 have small steps; the sample is resampled until every note it plays
// is within 5 cents of a tracker's pitch, and its sample offsets follow.
TEST(XmConversions, RetuningResamplesWhereNotesWouldPlayFlat) {
  const TestXm song = OneSineSong({{25, 1, 0, EffectSampleOffset, 0x01}, {37, 1, 0, 0, 0}}, 2);
  const Imported on = Import(song, Only(true, false, false));
  const Imported off = Import(song, Only(false, false, false));
  const ReadSample& before = off.image.instruments[0].samples[0];
  const ReadSample& after = on.image.instruments[0].samples[0];
  ASSERT_EQ(before.pitchOffset, 0);
  ASSERT_GT(after.loopEnd, before.loopEnd);
  const uint32_t factor = after.loopEnd / before.loopEnd;
  ASSERT_EQ(factor * before.loopEnd, after.loopEnd);
  int shift = 0;
  while ((2u << shift) <= factor) ++shift;
  ASSERT_TRUE(shift >= 1 && factor == 1u << shift) << factor;
  EXPECT_NEAR(after.pitchOffset, 3072 * shift, 24);  // 12 semitones a doubling, and a nudge
  EXPECT_EQ(after.loopStart, 0u);
  // The original points stay where they were, the new ones lie between on the sine.
  for (uint32_t i = 0; i < after.loopEnd; ++i) {
    const double want = 100 * std::sin(i * 2 * M_PI / (64.0 * factor));
    if (i % factor == 0) {
      EXPECT_EQ(after.points[i], before.points[i / factor]);
    }
    EXPECT_NEAR(after.points[i], want, 2.0) << "point " << i;
  }
  for (uint32_t note : {25u, 37u}) {
    const double cents = 1200 * std::log2(xmimport::PlayerStep(note, after.pitchOffset) /
                                          (xmimport::TrackerStep(note, 0) * factor));
    EXPECT_LE(std::fabs(cents), 5.0) << "note " << note;
    const double was = 1200 * std::log2(xmimport::PlayerStep(note, 0) / xmimport::TrackerStep(note, 0));
    EXPECT_GT(std::fabs(was), 5.0) << "note " << note << " was in tune already";
  }
  EXPECT_EQ(CellAt(on.image, 0, 0)->parameter, factor);  // 9xx counts points of the old rate
  EXPECT_TRUE(on.Warned("converted: 1 sample retuned")) << on.All();
  // 901 lies past the end of the 64 points, which a tracker would not play at all.
  ASSERT_EQ(off.warnings.size(), 1u) << off.All();
  EXPECT_TRUE(off.Warned("sample offset starts a looped sample past its end")) << off.All();

  // No growth allowed: the sample stays, at most nudged, and the note still off is named.
  XmImportOptions capped = Only(true, false, false);
  capped.retuneGrowthPercent = 0;
  const Imported small = Import(song, capped);
  EXPECT_EQ(small.image.instruments[0].samples[0].loopEnd, before.loopEnd);
  EXPECT_TRUE(small.Warned("instrument 1, sample 0 still plays notes up to")) << small.All();
  EXPECT_TRUE(small.Warned("the growth limit, --retune-growth, held back 1")) << small.All();
}

// A short sample may be resampled beyond eight times its points, up to 64 times while it
// stays within 4 096 points: a 64-point cycle played two octaves low gets the steps it
// needs to come within a cent.
TEST(XmConversions, ShortSamplesMayGrowFurther) {
  XmImportOptions options = Only(true, false, false);
  options.retuneGrowthPercent = 10000;
  const Imported on = Import(OneSineSong({{13, 1, 0, 0, 0}, {25, 1, 0, 0, 0}}, 2), options);
  const ReadSample& a = on.image.instruments[0].samples[0];
  EXPECT_GT(a.loopEnd, 64u * 8);
  EXPECT_LE(a.loopEnd, 4096u);
  const uint32_t factor = a.loopEnd / 64;
  for (uint32_t note : {13u, 25u}) {
    const double cents = 1200 * std::log2(xmimport::PlayerStep(note, a.pitchOffset) /
                                          (xmimport::TrackerStep(note, 0) * factor));
    EXPECT_LE(std::fabs(cents), 1.0) << "note " << note;
  }
}

// Samples of one fine tune play equal notes at one pitch in a tracker; a unison across two
// instruments stays exactly in tune in the player only at equal steps. So a sample in tune
// on its own is resampled and nudged with the one of its fine tune that needs it, and a
// sample of another fine tune is left alone.
TEST(XmConversions, SamplesOfOneFineTuneKeepEqualSteps) {
  TestXm song = OneSineSong({{25, 1, 0, 0, 0}, {73, 1, 0, 0, 0}, {49, 2, 0, 0, 0}, {49, 3, 0, 0, 0}}, 4);
  song.instruments.push_back(song.instruments[0]);
  song.instruments.back().samples[0].relativeNote = 24;  // note 49 sounds as note 73 of 1
  song.instruments.push_back(song.instruments.back());
  song.instruments.back().samples[0].fineTune = 20;
  const Imported on = Import(song, Only(true, false, false));
  const ReadSample& a = on.image.instruments[0].samples[0];
  const ReadSample& b = on.image.instruments[1].samples[0];
  const ReadSample& other = on.image.instruments[2].samples[0];
  EXPECT_GT(a.loopEnd, 64u);
  EXPECT_EQ(b.loopEnd, a.loopEnd);
  EXPECT_EQ(b.pitchOffset - a.pitchOffset, 24 * 256);
  EXPECT_EQ(xmimport::PlayerStep(73, a.pitchOffset), xmimport::PlayerStep(49, b.pitchOffset));
  EXPECT_EQ(other.loopEnd, 64u);
  EXPECT_EQ(other.pitchOffset, 24 * 256 + 40);
}

// A sample offset that would pass 9FF on the resampled sample keeps the sample as it is;
// the warning names the cell with the largest offset. Smaller offsets leave room to
// resample, and nothing is said.
TEST(XmConversions, SampleOffsetsThatBlockResamplingAreNamed) {
  struct Case {
    uint8_t offset;
    bool blocked;
  } cases[] = {{0x80, true}, {0x10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset));
    const TestXm song = OneSineSong({{25, 1, 0, EffectSampleOffset, 0x01}, {37, 1, 0, 0, 0},
                                     {25, 1, 0, EffectSampleOffset, c.offset}}, 3);
    const Imported on = Import(song, Only(true, false, false));
    const uint32_t loopEnd = on.image.instruments[0].samples[0].loopEnd;
    EXPECT_EQ(loopEnd == 64, c.blocked) << loopEnd;
    EXPECT_EQ(on.Warned("pattern 00, row 02, channel 1: sample offset 980 keeps instrument 1, "
                        "sample 0 from being stored at a higher rate (1 sample in all)"),
              c.blocked)
        << on.All();
  }
}

// A retuned sample is brought close to a tracker's pitch: within 1 cent where eight times
// the points reach it, 1.5 at most here.
TEST(XmConversions, RetunedNotesLandWithinOneCentOfTheTrackersPitch) {
  TestXm song = OneSineSong({{45, 1, 0, 0, 0}, {52, 1, 0, 0, 0}, {57, 1, 0, 0, 0}}, 3);
  XmImportOptions options = Only(true, false, false);
  options.retuneGrowthPercent = 1000;  // a 64-point sample may grow eightfold
  const Imported on = Import(song, options);
  const ReadSample& after = on.image.instruments[0].samples[0];
  const uint32_t factor = after.loopEnd / 64;
  for (uint32_t note : {45u, 52u, 57u}) {
    const double cents = 1200 * std::log2(xmimport::PlayerStep(note, after.pitchOffset) /
                                          (xmimport::TrackerStep(note, 0) * factor));
    EXPECT_LE(std::fabs(cents), 1.5) << "note " << note << " factor " << factor;
  }
}

// Resampled eightfold or more, a note played high would pass the usual period limit (note 121)
// and be held there; the header then allows periods down to note 149, the highest whose
// frequency step still fits 16 bits. A song that needs no such note keeps the usual limit.
TEST(XmConversions, RetunedHighNotesWidenThePeriodRange) {
  EXPECT_LT(xmimport::PlayerStep(149, 0, xmimport::LinearWideMinPeriod), 65536u);
  EXPECT_GT(xmimport::PlayerStep(149, 0, xmimport::LinearWideMinPeriod),
            xmimport::PlayerStep(148, 0, xmimport::LinearWideMinPeriod));
  struct Case {
    uint8_t high;
    int32_t minPeriod;
  } cases[] = {{60, xmimport::LinearMinPeriod}, {90, xmimport::LinearWideMinPeriod}};
  for (const Case& c : cases) {
    SCOPED_TRACE("note " + std::to_string(c.high));
    XmImportOptions options = Only(true, false, false);
    options.retuneGrowthPercent = 1000;
    const Imported on = Import(OneSineSong({{37, 1, 0, 0, 0}, {c.high, 1, 0, 0, 0}}, 2), options);
    EXPECT_GE(on.image.instruments[0].samples[0].loopEnd, 64u * 8);
    EXPECT_EQ(on.image.minPeriod, c.minPeriod);
  }
}

// Frames one pass through pattern 0 lasts in the player, from the tempo commands of the
// imported image (the player's ticks: 28 224 000 / tempo in 1/256 frame).
double PlayedFrames(const ReadImage& img, uint32_t speed, uint32_t tempo) {
  double frames = 0;
  for (const std::vector<ReadCell>& row : img.patterns.at(0).cells) {
    for (const ReadCell& c : row) {
      if (c.effect == EffectSpeedTempo && c.parameter >= 32) tempo = c.parameter;
    }
    frames += speed * ((28224000u / tempo) / 256.0);
  }
  return frames;
}

// The player's exact ticks, a tracker's last whole frames (918 at tempo 120 against
// 918.75): by default the image is marked to time its ticks as a tracker does, with every
// cell as written. --exact-ticks leaves it unmarked; then rows are played one tempo step
// faster, and set back on the next row, until the song keeps the tracker's time to within
// a fraction of a row.
TEST(XmConversions, ImagesAreMarkedForWholeFrameTicks) {
  TestXm song = OneSineSong({{49, 1, 0, 0, 0}}, 64, 2);
  song.tempo = 120;
  XmImportOptions off;
  off.tickTiming = false;
  const Imported marked = Import(song, XmImportOptions());
  const Imported as = Import(song, off);
  EXPECT_EQ(marked.image.moduleFlags, LinearPeriods | WholeFrameTicks | FineSteps);
  EXPECT_EQ(as.image.moduleFlags, LinearPeriods | FineSteps);
  std::vector<uint8_t> unmarked = marked.bytes;
  unmarked[HeaderModuleFlags] &= static_cast<uint8_t>(~WholeFrameTicks);
  EXPECT_EQ(unmarked, as.bytes);  // the mark is all that differs
  EXPECT_FALSE(marked.Warned("tempo step")) << marked.All();
}

TEST(XmConversions, RowsAreSpedUpToKeepATrackersTime) {
  struct Case {
    const char* what;
    uint16_t tempo;
    bool busy;       // every channel's effect column taken
    bool changed;
  } cases[] = {
      {"tempo 120", 120, false, true},
      {"tempo 182", 182, false, true},
      {"tempo 125 is exact", 125, false, false},
      {"no free effect column", 120, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint16_t rows = 128;
    std::vector<TestCell> cells(rows * 2u);
    cells[0] = {49, 1, 0, 0, 0};
    if (c.busy) {
      for (TestCell& cell : cells) cell.effect = EffectVolumeSlide, cell.parameter = 0x01;
    }
    TestXm song = OneSineSong(cells, rows, 2);
    song.tempo = c.tempo;
    XmImportOptions exact;
    exact.wholeFrameTicks = false;
    const Imported on = Import(song, exact);
    XmImportOptions off;
    off.tickTiming = false;
    const Imported as = Import(song, off);
    EXPECT_EQ(on.bytes != as.bytes, c.changed);
    EXPECT_EQ(on.Warned("rows played one tempo step faster"), c.changed) << on.All();
    if (!c.changed) continue;
    const double tracker = rows * 6.0 * ((44100 * 5 / 2) / c.tempo);
    const double behind = PlayedFrames(as.image, 6, c.tempo) - tracker;
    EXPECT_GT(behind, 6 * 0.4 * rows / 2);  // the player as it is falls behind
    const double left = PlayedFrames(on.image, 6, c.tempo) - tracker;
    EXPECT_LT(std::fabs(left), 6 * 8.0);  // within the difference of one row
    // Each faster row is set back on the next.
    const auto& played = on.image.patterns.at(0).cells;
    for (uint32_t r = 0; r + 1 < played.size(); ++r) {
      for (const ReadCell& cell : played[r]) {
        if (cell.effect != EffectSpeedTempo || cell.parameter != c.tempo + 1) continue;
        bool back = false;
        for (const ReadCell& next : played[r + 1]) {
          back |= next.effect == EffectSpeedTempo && next.parameter == c.tempo;
        }
        EXPECT_TRUE(back) << "row " << r;
      }
    }
  }
}

// A pattern played from two places at two tempos cannot carry a tempo change that is
// right for both; nor can a row that sets the tempo or jumps.
TEST(XmConversions, TimingLeavesRowsItCannotChangeSafely) {
  TestXm song = OneSineSong({}, 64, 2);
  song.tempo = 120;
  song.patterns.push_back(TestPattern());
  song.patterns[1].rows = 1;
  song.patterns[1].cells = {{0, 0, 0, EffectSpeedTempo, 130}};
  song.orders = {0, 1, 0};
  song.songLength = 3;
  XmImportOptions exact;
  exact.wholeFrameTicks = false;
  const Imported on = Import(song, exact);
  XmImportOptions off;
  off.tickTiming = false;
  EXPECT_EQ(on.bytes, Import(song, off).bytes) << on.All();
}

// A note 1.6 cents flat (note 49 of a sample at its own rate) is a small error in pitch,
// but held for a whole pattern it is 7 ms behind where a tracker has it by the end: such a
// sample is retuned until the sounding drifts less than a millisecond. Keyed off after one
// row, the same note drifts a tenth of that and is left alone.
TEST(XmConversions, RetuningWeighsHowLongNotesSound) {
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "held 64 rows" : "one row");
    std::vector<TestCell> cells = {{49, 1, 0, 0, 0}};
    if (!held) cells.push_back({97, 0, 0, 0, 0});
    XmImportOptions options = Only(true, false, false);
    options.retuneGrowthPercent = 10000;  // a 64-point cycle may grow to 4 096 points
    const Imported on = Import(OneSineSong(cells, 64), options);
    const ReadSample& after = on.image.instruments[0].samples[0];
    const uint32_t factor = after.loopEnd / 64;
    EXPECT_EQ(factor > 1, held) << on.All();
    const double ratio = static_cast<double>(xmimport::PlayerStep(49, after.pitchOffset)) /
                         (xmimport::TrackerStep(49, 0) * factor);
    const double seconds = held ? 64 * 6 * 882 / 44100.0 : 6 * 882 / 44100.0;
    const double drift = seconds * std::fabs(ratio - 1);
    EXPECT_LT(drift, held ? 0.001 : 0.0005) << "drift " << drift * 1000 << " ms";
  }
}

// On the Amiga scale the steps come from periods, but truncate alike: the sample is
// resampled to larger steps as on the linear scale. A slide or vibrato there moves by
// periods, which halve with each doubling of the points; a sample that slides is left as
// it is, and the cell is named.
TEST(XmConversions, AmigaSongsAreRetunedWhereNothingSlides) {
  for (bool slides : {false, true}) {
    SCOPED_TRACE(slides ? "slides" : "notes only");
    TestXm song = OneSineSong({{25, 1, 0, 0, 0}, {37, 1, 0, static_cast<uint8_t>(slides ? EffectPortamentoUp : 0), 2}}, 2);
    song.flags = 0;
    XmImportOptions options = Only(true, false, false);
    options.retuneGrowthPercent = 10000;
    const Imported on = Import(song, options);
    ASSERT_EQ(on.image.moduleFlags & LinearPeriods, 0);
    const ReadSample& after = on.image.instruments[0].samples[0];
    const uint32_t factor = after.loopEnd / 64;
    EXPECT_EQ(factor > 1, !slides) << on.All();
    EXPECT_EQ(on.Warned("pattern 00, row 01, channel 1: a slide or vibrato on the Amiga period scale keeps "
                        "instrument 1, sample 0 from being stored at a higher rate"),
              slides)
        << on.All();
    if (slides) continue;
    // From 19.6 cents off to within 2: on this scale the period is a whole number too, and
    // halves with each doubling, so more points stop helping.
    for (uint32_t note : {25u, 37u}) {
      auto cents = [&](int32_t offset, uint32_t f) {
        const uint32_t step = PeriodToStepOn(false, NotePeriodOn(false, note, offset));
        return 1200 * std::log2(step / (xmimport::TrackerStep(note, 0) * f));
      };
      EXPECT_LE(std::fabs(cents(after.pitchOffset, factor)), 2.0) << "note " << note;
    }
    EXPECT_GT(std::fabs(1200 * std::log2(PeriodToStepOn(false, NotePeriodOn(false, 25, 0)) / xmimport::TrackerStep(25, 0))), 5.0);
  }
}

// Slid down far enough, a note's step becomes 0: the player holds the sample still on one
// point. A sample resampled to play 2^k times as many points stands still k octaves
// lower, and from two doublings on it plays on to the lowest period, where a tracker cuts
// the note. The note is silenced on the row after the slide reaches the first of the two,
// where its volume column is free, and named where not; a retuned sample slid past where
// it would have stood still as it was plays on, as in a tracker. Marked for fine steps, the
// note stands still where the trackers fall silent, and nothing is cut.
TEST(XmConversions, SlideToAStandstillIsCutOnTheNextRow) {
  struct Case {
    const char* what;
    int8_t relativeNote;  // 24: in tune, not retuned; 0: 70 cents flat, retuned
    int slideRows;        // rows of 1 x 0x40 a tick, 5 ticks: the period 5120 further each
    uint8_t nextVolume;   // the volume column of the row after the slide
    bool cut;             // silenced on that row
    bool fine = false;    // marked for fine steps instead of resampled
  } cases[] = {
      {"no slide", 0, 0, 0, false},
      {"as it is, slid past its standstill", 24, 4, 0, true},
      {"retuned, slid past where it stood still as it was", 0, 3, 0, false},
      {"retuned, slid to the lowest period", 0, 4, 0, true},
      {"no room to cut", 0, 4, 0x30, false},
      {"fine steps: held still where a tracker falls silent, and kept", 0, 4, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TestCell> cells = {{25, 1, 0, 0, 0}};
    for (int r = 0; r < c.slideRows; ++r) cells.push_back({0, 0, 0, EffectPortamentoDown, 0x40});
    cells.push_back({0, 0, c.nextVolume, 0, 0});
    cells.push_back({});
    TestXm song = OneSineSong(cells, static_cast<uint16_t>(cells.size()));
    song.instruments[0].samples[0].relativeNote = c.relativeNote;
    XmImportOptions options = Only(true, false, false);
    options.fineSteps = c.fine;
    const Imported on = Import(song, options);
    EXPECT_EQ(on.image.instruments[0].samples[0].loopEnd > 64u, c.relativeNote == 0 && !c.fine) << on.All();
    const uint32_t nextRow = static_cast<uint32_t>(1 + c.slideRows);
    const ReadCell* next = CellAt(on.image, nextRow, 0);
    EXPECT_EQ(next != nullptr && next->volume == 0x10, c.cut);
    EXPECT_EQ(on.Warned("converted: 1 note cut on the next row (volume 0) after sliding down past the lowest pitch"), c.cut) << on.All();
    EXPECT_EQ(on.Warned("pattern 00, row 05, channel 1: instrument 1, sample 0 slides down past the lowest pitch "
                        "the player plays on the row before and sounds on at that pitch"),
              c.nextVolume != 0 && !c.fine)
        << on.All();
  }
}

// What one channel does on each tick as the player plays an image: whether it sounds a
// sample, and at which of its volumes (0..64, before envelopes and the global volume).
struct ChannelTick {
  bool active;
  int32_t volume;
  bool operator==(const ChannelTick& o) const { return active == o.active && volume == o.volume; }
};

std::vector<ChannelTick> ChannelTicks(std::vector<uint8_t> image, uint32_t channel, uint32_t ticks) {
  return PerTick<ChannelTick>(std::move(image), channel, ticks, [](const ChannelRecord& ch) {
    return ChannelTick{ch.active != 0, ch.volume};
  });
}

// A tracker starts a delayed note given with an instrument at its sample's volume, and the
// note before it plays on at its own volume until then; the player's delayed note keeps the
// channel's volume. The image is marked for the player to do as a tracker, whatever the
// volume column holds. (Writing the sample's volume into the volume column would set it on
// the row's first tick and bring a note silenced on the row before back for the delay.)
TEST(XmConversions, DelayedNoteStartsAtItsSampleVolume) {
  struct Case {
    const char* what;
    TestCell cell;     // row 1, after a note at volume 32 silenced by C00 on row 0
    int32_t volume;    // the channel's volume once the delayed note has started
  } cases[] = {
      {"free volume column", {49, 1, 0, 14, 0xD2}, 40},
      {"volume column taken by a panning slide", {49, 1, 0xE2, 14, 0xD2}, 40},
      {"volume given", {49, 1, 0x30, 14, 0xD2}, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestXm song = OneSineSong({{49, 1, 0x30, 0xC, 0}, c.cell}, 2);
    song.instruments[0].samples[0].volume = 40;
    const Imported on = Import(song, Only(false, false, false));
    EXPECT_EQ(on.image.moduleFlags & DelayedNoteVolume, DelayedNoteVolume);
    EXPECT_EQ(CellAt(on.image, 1, 0)->volume, c.cell.volume);  // the cell is left as it is
    EXPECT_TRUE(on.Warned("converted: 1 delayed notes (EDy) with an instrument start at their sample's volume")) << on.All();
    const std::vector<ChannelTick> ticks = ChannelTicks(on.bytes, 0, 12);
    // Speed 6: row 1 is ticks 6..11, the note starts on tick 8.
    const int32_t before = c.cell.volume == 0x30 ? 0x20 : 0;  // the silenced note, or the row's set volume
    EXPECT_EQ(ticks[6].volume, before);
    EXPECT_EQ(ticks[7].volume, before);
    EXPECT_EQ(ticks[8].volume, c.volume);
    EXPECT_EQ(ticks[11].volume, c.volume);
  }
  // Switched off, the player's own way: the note keeps the channel's volume 0.
  TestXm song = OneSineSong({{49, 1, 0x30, 0xC, 0}, {49, 1, 0, 14, 0xD2}}, 2);
  song.instruments[0].samples[0].volume = 40;
  XmImportOptions off = Only(false, false, false);
  off.delayVolume = false;
  const Imported kept = Import(song, off);
  EXPECT_EQ(kept.image.moduleFlags & DelayedNoteVolume, 0u);
  EXPECT_EQ(ChannelTicks(kept.bytes, 0, 12)[8].volume, 0);
}

// A note with an instrument the song does not have, or one its instrument maps past its
// samples, stops the channel in a tracker; notes after it without an instrument stay
// silent until an instrument is given again. The image is marked for the player to do so.
TEST(XmConversions, NoteThatFindsNoSampleStopsTheChannel) {
  struct Case {
    const char* what;
    uint8_t instrument;  // of the note on row 1
  } cases[] = {{"instrument the song does not have", 5}, {"key map past the samples", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestXm song = OneSineSong({{49, 1, 0, 0, 0}, {49, c.instrument, 0, 0, 0}, {49, 0, 0, 0, 0}, {49, 1, 0, 0, 0}}, 4);
    TestInstrument stray = song.instruments[0];
    std::fill(std::begin(stray.keyMap), std::end(stray.keyMap), uint8_t{3});
    song.instruments.push_back(stray);
    const Imported on = Import(song, Only(false, false, false));
    EXPECT_EQ(on.image.moduleFlags & MissingSampleStops, MissingSampleStops);
    EXPECT_TRUE(on.Warned("converted: 2 notes that find no sample")) << on.All();
    EXPECT_TRUE(on.Warned("the first at pattern 00, row 01, channel 1")) << on.All();
    EXPECT_FALSE(on.Warned("leave the sounding note playing")) << on.All();
    const std::vector<ChannelTick> ticks = ChannelTicks(on.bytes, 0, 24);
    EXPECT_TRUE(ticks[5].active);
    // The row's note stops the channel; the note after it has the channel's instrument:
    // none, for a number the song does not have, or the one that maps it past its samples.
    for (int t = 6; t < 18; ++t) EXPECT_FALSE(ticks[t].active) << "tick " << t;
    EXPECT_TRUE(ticks[18].active);

    XmImportOptions off = Only(false, false, false);
    off.missingSamples = false;
    const Imported kept = Import(song, off);
    EXPECT_EQ(kept.image.moduleFlags & MissingSampleStops, 0u);
    EXPECT_TRUE(ChannelTicks(kept.bytes, 0, 12)[6].active);
  }
}

TEST(XmConversions, SamplesInTuneAreLeftAlone) {
  // A relative note of +24 puts note 49 at a step of about 776: within 3 cents.
  TestXm song = OneSineSong({{49, 1, 0, 0, 0}}, 1);
  song.instruments[0].samples[0].relativeNote = 24;
  const Imported on = Import(song, Only(true, false, false));
  const Imported off = Import(song, Only(false, false, false));
  EXPECT_EQ(on.bytes, off.bytes);
  EXPECT_TRUE(on.warnings.empty()) << on.All();
}

TEST(XmConversions, ArpeggioOrderThatDiffersIsReported) {
  struct Case {
    const char* what;
    uint16_t speed;
    std::vector<TestCell> cells;  // one channel, one row each
    const char* warning;          // nullptr: none
  } cases[] = {
      {"speed 2 over two rows", 2, {{49, 1, 0, EffectArpeggio, 0x37}, {0, 0, 0, EffectArpeggio, 0x37}},
       "pattern 00, row 01, channel 1: arpeggio plays its notes in another order"},
      {"speed 4 over two rows", 4, {{49, 1, 0, EffectArpeggio, 0x37}, {0, 0, 0, EffectArpeggio, 0x37}},
       "pattern 00, row 01, channel 1: arpeggio"},
      {"speed 4, one row", 4, {{49, 1, 0, EffectArpeggio, 0x37}}, nullptr},
      {"speed 6 over two rows", 6, {{49, 1, 0, EffectArpeggio, 0x37}, {0, 0, 0, EffectArpeggio, 0x37}},
       nullptr},
      {"speed 3, one row", 3, {{49, 1, 0, EffectArpeggio, 0x47}}, nullptr},
      {"speed 2, a new note each row", 2, {{49, 1, 0, EffectArpeggio, 0x37}, {52, 1, 0, EffectArpeggio, 0x37}},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestXm song = OneSineSong(c.cells, static_cast<uint16_t>(c.cells.size()));
    song.speed = c.speed;
    const Imported got = Import(song, Only(false, false, false));
    if (c.warning == nullptr) {
      EXPECT_TRUE(got.warnings.empty()) << got.All();
    } else {
      EXPECT_TRUE(got.Warned(c.warning)) << got.All();
      EXPECT_TRUE(got.Warned("(1 cells in all)")) << got.All();
    }
  }
}

// The player's arpeggio step runs on across rows; a tracker plays [0, x, y][tick mod 3]
// in every row. The offsets of each row are rewritten for the step it starts at: exact
// from step 0 and step 1 at speed 2, one tick off at most otherwise.
TEST(XmConversions, ArpeggioOffsetsFollowTheRunningStep) {
  struct Case {
    uint16_t speed;
    std::vector<uint8_t> written;   // row 0 starts a note with 037; each row's parameter
    std::vector<uint8_t> expected;  // as imported
  } cases[] = {
      {2, {0x37, 0x37, 0x37, 0x37}, {0x37, 0x30, 0x03, 0x37}},  // steps 0, 2, 1, 0
      {4, {0x37, 0x37}, {0x37, 0x03}},                          // step 1: 0 3 (0) 0
      {5, {0x37, 0x37}, {0x37, 0x70}},                          // step 2: 0 (0) 7 0 (0)
      {6, {0x37, 0x37}, {0x37, 0x37}},                          // step 0 every row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed));
    std::vector<TestCell> cells;
    for (size_t r = 0; r < c.written.size(); ++r) {
      cells.push_back({static_cast<uint8_t>(r == 0 ? 49 : 0), static_cast<uint8_t>(r == 0 ? 1 : 0), 0,
                       EffectArpeggio, c.written[r]});
    }
    TestXm song = OneSineSong(cells, static_cast<uint16_t>(cells.size()));
    song.speed = c.speed;
    const Imported on = Import(song, Only(false, false, false));
    for (size_t r = 0; r < c.expected.size(); ++r) {
      const ReadCell* cell = CellAt(on.image, static_cast<uint32_t>(r), 0);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->parameter, c.expected[r]) << "row " << r;
    }
    XmImportOptions off = Only(false, false, false);
    off.arpeggio = false;
    EXPECT_EQ(CellAt(Import(song, off).image, 1, 0)->parameter, c.written[1]);
  }
}

// On the tick a tracker's envelope loops it shows the loop start's value; the player shows
// the loop end's. The loop end takes the start's value, and where the segment before it
// is longer than a tick, a point one tick earlier keeps the value it had there.
TEST(XmConversions, EnvelopeLoopEndsTakeTheStartsValue) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, uint16_t>> points;
    uint8_t flags, sustain;
    std::vector<uint16_t> ticks, values;  // segment lengths and values as imported
    uint8_t loopEnd;
    bool converted;
  } cases[] = {
      {"segment of 4 ticks", {{0, 64}, {4, 0}, {8, 64}}, 5, 0, {4, 3, 1}, {64, 0, 48, 0}, 3, true},
      {"segment of 1 tick", {{0, 64}, {4, 0}, {5, 64}}, 5, 0, {4, 1, 2}, {64, 0, 0, 0}, 2, true},
      {"ends alike", {{0, 64}, {4, 0}, {8, 0}}, 5, 0, {4, 4}, {64, 0, 0}, 2, false},
      {"sustain on the loop end", {{0, 64}, {4, 0}, {8, 64}, {9, 10}}, 7, 2, {4, 4, 1}, {64, 0, 64, 10}, 2,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestXm song = OneSineSong({{49, 1, 0, 0, 0}}, 1);
    TestEnvelope& env = song.instruments[0].volume;
    env.points = c.points;
    env.flags = c.flags;
    env.sustain = c.sustain;
    env.loopStart = 1;
    env.loopEnd = 2;
    const Imported on = Import(song, Only(false, false, false));
    const ReadEnvelope& e = on.image.instruments[0].volume;
    EXPECT_EQ(e.loopStartPoint, 1);
    EXPECT_EQ(e.loopEndPoint, c.loopEnd);
    for (size_t i = 0; i < c.ticks.size(); ++i) EXPECT_EQ(e.segmentTicks[i], c.ticks[i]) << "segment " << i;
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(e.pointValue[i], c.values[i]) << "point " << i;
    EXPECT_EQ(on.Warned("envelope loops end on their start's value"), c.converted) << on.All();
  }
}

// EC0 cuts at once in a tracker, never on the row's first tick in the player: it becomes
// C00. A note started past the end of a looped sample is silent in a tracker and plays the
// loop in the player, and tremor and glissando differ in timing and rounding: named.
TEST(XmConversions, CutsAtOnceAndOffsetsPastTheEnd) {
  struct Case {
    const char* what;
    TestCell cell;
    bool looped;
    uint8_t effect, parameter;  // as imported
    const char* warning;
  } cases[] = {
      {"EC0", {49, 1, 0, 14, 0xC0}, true, EffectSetVolume, 0, "note cuts EC0 written as C00"},
      {"EC3", {49, 1, 0, 14, 0xC3}, true, EffectNoteCut, 3, nullptr},
      {"901 on 64 looped points", {49, 1, 0, EffectSampleOffset, 1}, true, EffectSampleOffset, 1,
       "pattern 00, row 00, channel 1: sample offset starts a looped sample past its end"},
      {"901 on 64 points without a loop", {49, 1, 0, EffectSampleOffset, 1}, false, EffectSampleOffset, 1,
       nullptr},
      {"T21", {49, 1, 0, 29, 0x21}, true, EffectTremor, 0x21,
       "pattern 00, row 00, channel 1: tremor (Txy) keeps other on and off ticks"},
      {"E31", {49, 1, 0, 14, 0x31}, true, EffectGlissando, 1,
       "pattern 00, row 00, channel 1: glissando (E3y) rounds a pitch halfway"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestXm song = OneSineSong({c.cell}, 1);
    if (!c.looped) song.instruments[0].samples[0].loopType = 0;
    const Imported on = Import(song, Only(false, false, false));
    const ReadCell* cell = CellAt(on.image, 0, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->effect, c.effect);
    EXPECT_EQ(cell->parameter, c.parameter);
    if (c.warning == nullptr) {
      EXPECT_TRUE(on.warnings.empty()) << on.All();
    } else {
      EXPECT_TRUE(on.Warned(c.warning)) << on.All();
    }
  }
}

// An instrument without a note takes a released note back in a tracker; in the player it
// does only on a held note. The cell gets the last note with tone portamento (F0 in the
// volume column, or 300 where the volume column is taken), which keys the note again
// without restarting the sample.
TEST(XmConversions, InstrumentAloneTakesAReleasedNoteBack) {
  struct Case {
    const char* what;
    TestCell before;  // row 1
    TestCell cell;    // row 2
    TestCell expected;
  } cases[] = {
      {"after key off", {97, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {49, 1, 0xF0, 0, 0}},
      {"volume column taken", {97, 0, 0, 0, 0}, {0, 1, 0x30, 0, 0}, {49, 1, 0x30, EffectTonePortamento, 0}},
      {"held note", {0, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Imported on = Import(OneSineSong({{49, 1, 0, 0, 0}, c.before, c.cell}, 3), Only(false, false, false));
    const ReadCell* cell = CellAt(on.image, 2, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->note, c.expected.note);
    EXPECT_EQ(cell->instrument, c.expected.instrument);
    EXPECT_EQ(cell->volume, c.expected.volume);
    EXPECT_EQ(cell->effect, c.expected.effect);
    EXPECT_EQ(on.Warned("without a note on a released note take it back"), c.expected.note != 0) << on.All();
  }
}

// The show's song was written for the player as it is: vibrato at the player's speed,
// arpeggios written out, its pitches and ticks as the player plays them. Imported as the
// packer does (no vibrato, pitch, tick or delayed-note conversion), the other conversions leave it as
// it is.
TEST(XmConversions, ShowSongNeedsOnlyThePlayersOwnConversionsOff) {
  const std::filesystem::path path = std::filesystem::path(TRELVIN_SOURCE_DIR) / "content/song/song.xm";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> xm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> plain, song;
  std::vector<std::string> warnings;
  std::string error;
  XmImportOptions none = Only(false, false, false);
  none.tickTiming = none.arpeggio = none.delayVolume = none.envelopeLoops = false;
  XmImportOptions packed = Only(false, false, true);
  packed.tickTiming = packed.delayVolume = false;
  ASSERT_TRUE(ImportXm(xm.data(), xm.size(), none, &plain, nullptr, &error));
  ASSERT_TRUE(ImportXm(xm.data(), xm.size(), packed, &song, &warnings, &error));
  EXPECT_EQ(plain, song);
  EXPECT_TRUE(warnings.empty());
}

// The resampler as first written, a test and a remainder on every tap: the fast one must
// give the same points.
std::vector<int16_t> UpsampleOneTapAtATime(const std::vector<int16_t>& points, uint32_t loopType,
                                           uint32_t loopStart, uint32_t loopEnd, uint32_t factor, bool wide) {
  const int64_t loopLength = static_cast<int64_t>(loopEnd) - loopStart;
  auto at = [&](int64_t i) -> double {
    if (i < 0) return 0;
    if (i < static_cast<int64_t>(loopEnd)) return points[static_cast<size_t>(i)];
    if (loopType == 0 || loopLength <= 0) return 0;
    const int64_t m = (i - loopEnd) % (loopType == 2 ? 2 * loopLength : loopLength);
    if (loopType == 1) return points[static_cast<size_t>(loopStart + m)];
    return m < loopLength ? points[static_cast<size_t>(loopEnd - 1 - m)]
                          : points[static_cast<size_t>(loopStart + (m - loopLength))];
  };
  constexpr int32_t Half = 16;
  constexpr double Cutoff = 0.95;
  constexpr double Pi = 3.14159265358979323846;
  const double low = wide ? -32768 : -128, high = wide ? 32767 : 127;
  std::vector<int16_t> out(static_cast<size_t>(loopEnd) * factor);
  for (size_t j = 0; j < out.size(); ++j) {
    const int64_t base = static_cast<int64_t>(j / factor);
    const uint32_t phase = static_cast<uint32_t>(j % factor);
    double sum = 0;
    if (phase == 0) {
      sum = at(base);
    } else {
      const double frac = static_cast<double>(phase) / factor;
      for (int32_t k = -Half + 1; k <= Half; ++k) {
        const double t = k - frac;
        const double x = Cutoff * t;
        const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(Pi * x) / (Pi * x);
        const double w = 0.42 + 0.5 * std::cos(Pi * t / Half) + 0.08 * std::cos(2 * Pi * t / Half);
        sum += Cutoff * sinc * w * at(base + k);
      }
    }
    out[j] = static_cast<int16_t>(std::lround(std::min(high, std::max(low, sum))));
  }
  return out;
}

TEST(XmConversions, UpsamplingGivesThePointsOfTheTapByTapForm) {
  // Loops shorter than the filter (read round many times), loops at the very start and end,
  // unlooped samples shorter than the filter, every factor; 8-bit points clipped as 8-bit.
  const bool previous = SetVectorPath(true);
  std::mt19937 random(43);
  for (int trial = 0; trial < 120; ++trial) {
    SetVectorPath(trial % 4 < 2);  // the packed form where there is one, and the plain form
    const bool wide = trial % 2 == 0;
    const uint32_t length = std::vector<uint32_t>{1, 2, 5, 17, 40, 301}[trial % 6];
    const uint32_t type = static_cast<uint32_t>(trial / 6) % 3;
    std::vector<int16_t> points(length);
    for (int16_t& p : points) p = static_cast<int16_t>(wide ? static_cast<int32_t>(random() % 65536) - 32768
                                                            : static_cast<int32_t>(random() % 256) - 128);
    const uint32_t loopStart = type == 0 ? 0 : random() % length;
    const uint32_t loopEnd = type == 0 ? length : loopStart + 1 + random() % (length - loopStart);
    const uint32_t factor = 2u << (trial / 3 % 5);
    ASSERT_EQ(xmimport::Upsample(points, type, loopStart, loopEnd, factor, wide),
              UpsampleOneTapAtATime(points, type, loopStart, loopEnd, factor, wide))
        << "trial " << trial << " type " << type << " loop " << loopStart << ".." << loopEnd << " factor " << factor;
  }
  SetVectorPath(previous);
}

TEST(XmConversions, UpsamplingContinuesLoopsAsPlayed) {
  // A forward loop over the second, negative half of a square wave: past the loop end
  // come the loop start's points, so the last new point stays low instead of leading
  // toward silence.
  std::vector<int16_t> square;
  for (int i = 0; i < 32; ++i) square.push_back(i < 16 ? 100 : -100);
  const std::vector<int16_t> looped = xmimport::Upsample(square, 1, 16, 32, 2, false);
  const std::vector<int16_t> unlooped = xmimport::Upsample(square, 0, 0, 32, 2, false);
  ASSERT_EQ(looped.size(), 64u);
  EXPECT_LT(looped[63], -90);     // between -100 and the loop start's edge
  EXPECT_GT(unlooped[63], -90);   // between -100 and silence
  for (int16_t v : looped) EXPECT_LE(std::abs(v), 127);  // 8-bit stays 8-bit
}

}  // namespace
