// The XM importer on small songs written by the tests: each mapping from the XM file to
// the module image, and the warnings for what the player cannot express.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "image_reader.h"
#include "music/import/xm_import.h"
#include "music/player/commands.h"
#include "xm_builder.h"

namespace {

// Holds the warnings of the latest import. Import clears it before each run, as does the one test
// that calls ImportXm itself, so Warned and AllWarnings must be called before the next import.
std::vector<std::string> gWarnings;

// The mapping itself, without the conversions toward a tracker's sound (their own tests
// are in conversion_test.cpp).
XmImportOptions AsWritten() {
  XmImportOptions o;
  o.retune = false;
  o.vibratoSpeed = false;
  o.panning = false;
  o.tickTiming = false;
  o.delayVolume = false;
  o.missingSamples = false;
  o.arpeggio = false;
  o.envelopeLoops = false;
  return o;
}

// Imports a test song and reads the image back; fails the test on any error.
ReadImage Import(const TestXm& song, const XmImportOptions& options = AsWritten()) {
  // The checks here are EXPECT and not ASSERT because gtest's ASSERT macros return without a value
  // and cannot be used in a function that returns one. After a failure the caller therefore still
  // runs on with whatever was read.
  const std::vector<uint8_t> xm = BuildXm(song);
  std::vector<uint8_t> image;
  std::string error;
  gWarnings.clear();
  ReadImage read;
  EXPECT_TRUE(ImportXm(xm.data(), xm.size(), options, &image, &gWarnings, &error)) << error;
  std::string readError;
  EXPECT_TRUE(ReadModuleImage(image, &read, &readError)) << readError;
  return read;
}

// Matches a part of the text in any one warning. It tells nothing about order or number, so tests
// that care about extra warnings also check gWarnings.size().
bool Warned(const std::string& part) {
  return std::any_of(gWarnings.begin(), gWarnings.end(),
                     [&](const std::string& w) { return w.find(part) != std::string::npos; });
}

// Joins the warnings one to a line, for the message of a failed check.
std::string AllWarnings() {
  std::string s;
  for (const std::string& w : gWarnings) s += w + "\n";
  return s;
}

TEST(XmImport, HeaderFields) {
  const ReadImage img = Import(SmallSong());
  EXPECT_TRUE(gWarnings.empty()) << AllWarnings();
  EXPECT_EQ(img.songLength, 3u);
  EXPECT_EQ(img.restartPosition, 1u);
  EXPECT_EQ(img.channelCount, 4u);
  EXPECT_EQ(img.patternCount, 2u);
  EXPECT_EQ(img.instrumentCount, 2u);
  EXPECT_EQ(img.initialSpeed, 5);
  EXPECT_EQ(img.initialTempo, 140);
  EXPECT_EQ(img.moduleFlags, 0x01);  // linear periods, plain (not delta-coded) samples
  // Linear periods here have 256 steps to a semitone, so 3072 to an octave. From -18432 to 24576
  // is 43008 steps, which is 14 octaves.
  EXPECT_EQ(img.minPeriod, -18432);
  EXPECT_EQ(img.maxPeriod, 24576);
  EXPECT_EQ(img.orders[0], 0);
  EXPECT_EQ(img.orders[1], 1);
  EXPECT_EQ(img.orders[2], 0);
  for (uint8_t p : img.channelPanning) EXPECT_EQ(p, 128);
  // The sample data area begins with the first sample of the first instrument.
  EXPECT_EQ(img.sampleDataOffset, img.instruments[0].samples[0].offset);

  TestXm amiga = SmallSong();
  // Without the linear flag the song uses Amiga periods, which double with each octave down: 107 *
  // 2^14 = 1753088, the same 14 octaves as the linear range.
  amiga.flags = 0;
  const ReadImage a = Import(amiga);
  EXPECT_EQ(a.moduleFlags, 0);
  EXPECT_EQ(a.minPeriod, 107);      // the same pitches as the linear limits
  EXPECT_EQ(a.maxPeriod, 1753088);
}

// Values out of range do not fail the import. Each is replaced by one the image can hold, and the
// warning quotes the value from the file. An invalid restart position becomes 0, while speed and
// tempo are cut to 31 and 255.
TEST(XmImport, HeaderValuesTheImageCannotHold) {
  TestXm song = SmallSong();
  song.restartPosition = 3;  // not below the song length
  song.speed = 40;
  song.tempo = 300;
  song.orders = {0, 7, 1};  // pattern 7 does not exist
  const ReadImage img = Import(song);
  EXPECT_EQ(img.restartPosition, 0u);
  EXPECT_EQ(img.initialSpeed, 31);
  EXPECT_EQ(img.initialTempo, 255);
  // A missing pattern that the order list names is created with 64 rows, so the order entry stays
  // valid. ASSERT guards the at(7) below, which would throw.
  ASSERT_EQ(img.patterns.count(7), 1u);
  EXPECT_EQ(img.patterns.at(7).rows, 64u);
  // The count is the highest pattern number plus one, here 7 + 1, although the song itself has
  // just patterns 0 and 1.
  EXPECT_EQ(img.patternCount, 8u);
  EXPECT_TRUE(Warned("restart position 03")) << AllWarnings();
  EXPECT_TRUE(Warned("initial speed 40"));
  EXPECT_TRUE(Warned("initial tempo 300"));
  EXPECT_TRUE(Warned("order position 01 names pattern 07"));
}

TEST(XmImport, PatternsRepackedIntoCells) {
  const ReadImage img = Import(SmallSong());
  // Row 0: channel 0 with note, instrument, volume and effect. Row 1: key off on channel
  // 2. Row 2: EC3 on channel 3 becomes the note cut effect. Row 3: empty.
  const std::vector<uint8_t> p0 = {0xE0, 49, 1, 0x30, 0x0C, 0x20, 0,  //
                                   0x22, 97, 0, 0,                    //
                                   0x83, EffectNoteCut, 3, 0,         //
                                   0};
  // In the expected bytes the high bits of a flag byte say what follows and the low bits give the
  // channel. 0xE0 is 0x20 (note and instrument) + 0x40 (volume) + 0x80 (effect and parameter) on
  // channel 0; 0x83 is an effect alone on channel 3.
  EXPECT_EQ(img.patterns.at(0).rows, 4u);
  EXPECT_EQ(img.patterns.at(0).bytes, p0);
  // Written by the XM writer without flag bytes; the image is the same either way.
  const std::vector<uint8_t> p1 = {0, 0xA1, 61, 2, 0x0F, 0x07, 0};
  // The first 0 is an empty row. 0xA1 is a cell on channel 1 with note and effect but no volume,
  // so no volume byte stands between instrument 2 and effect 0x0F.
  EXPECT_EQ(img.patterns.at(1).bytes, p1);

  // A pattern stored without packed data has only empty rows.
  TestXm song = SmallSong();
  song.patterns[1].noData = true;
  song.patterns[1].rows = 3;
  // One end-of-row byte for each of the three rows.
  EXPECT_EQ(Import(song).patterns.at(1).bytes, (std::vector<uint8_t>{0, 0, 0}));
}

TEST(XmImport, LeftoverBytesAreReported) {
  // Works on the raw file bytes and calls ImportXm directly, because Import takes a TestXm and
  // would build the file afresh. The pattern header is 9 bytes long, with the packed size as a
  // little-endian 16-bit field at its byte 7.
  std::vector<uint8_t> xm = BuildXm(SmallSong());
  // Pattern 0 (at 336, after the header) claims two packed bytes more than its rows use.
  const size_t sizeField = 336 + 7;
  const size_t packed = xm[sizeField] | (xm[sizeField + 1] << 8);
  // The new bytes go right behind the packed data of pattern 0. The size field lies before them,
  // so its position does not shift.
  xm.insert(xm.begin() + static_cast<long>(336 + 9 + packed), {0x80, 0x80});
  // Just the low byte is rewritten, which relies on packed + 2 not carrying into the high byte.
  xm[sizeField] = static_cast<uint8_t>(packed + 2);
  xm.insert(xm.end(), {1, 2, 3});  // and three bytes after the last instrument
  std::vector<uint8_t> image;
  std::string error;
  gWarnings.clear();
  ASSERT_TRUE(ImportXm(xm.data(), xm.size(), AsWritten(), &image, &gWarnings, &error)) << error;
  EXPECT_TRUE(Warned("pattern 00: 2 bytes of packed data after its last row are ignored"))
      << AllWarnings();
  EXPECT_TRUE(Warned("3 bytes after the last instrument are ignored"));
  // The exact count shows that the leftover bytes cause no further warnings, for instance from
  // being read as cells.
  EXPECT_EQ(gWarnings.size(), 2u);
}

// One input cell and what the image should hold for it. When cell is false the fields from note to
// parameter are not compared; the row must then be empty.
struct CellCase {
  TestCell in;
  bool cell;  // the image has a cell
  uint8_t note, instrument, volume;
  bool effect;
  uint8_t number, parameter;
  const char* warning;  // part of the expected warning, or nullptr
};

// Each case becomes one row of a single-channel pattern, so the index of a case is also its row
// number. Repeated effect warnings are folded into the first one's message, so a second case with,
// say, effect E5y would not get a warning that names its own row.
TEST(XmImport, CellMapping) {
  const CellCase cases[] = {
      {{0, 0, 0, 0, 0}, false, 0, 0, 0, false, 0, 0, nullptr},
      {{0, 0, 0x0F, 0, 0}, false, 0, 0, 0, false, 0, 0, nullptr},  // below 0x10: nothing
      {{0, 0, 0x10, 0, 0}, true, 0, 0, 0x10, false, 0, 0, nullptr},
      {{0, 0, 0x50, 0, 0}, true, 0, 0, 0x50, false, 0, 0, nullptr},
      {{0, 0, 0x55, 0, 0}, false, 0, 0, 0, false, 0, 0, "volume-column byte 0x55"},
      {{0, 0, 0xC8, 0, 0}, true, 0, 0, 0xC8, false, 0, 0, nullptr},
      {{0, 0, 0xF3, 0, 0}, true, 0, 0, 0xF3, false, 0, 0, nullptr},
      {{0, 0, 0, 0, 0x37}, true, 0, 0, 0, true, EffectArpeggio, 0x37, nullptr},  // arpeggio 037
      {{0, 0, 0, 1, 0}, true, 0, 0, 0, true, EffectPortamentoUp, 0, nullptr},  // 100: memory
      {{0, 0, 0, 15, 0x7D}, true, 0, 0, 0, true, EffectSpeedTempo, 0x7D, nullptr},
      {{0, 0, 0, 20, 3}, true, 0, 0, 0, true, EffectKeyOff, 3, nullptr},  // K03
      {{0, 0, 0, 21, 9}, true, 0, 0, 0, true, EffectEnvelopePosition, 9, nullptr},  // L09
      {{0, 0, 0, 27, 0x43}, true, 0, 0, 0, true, EffectMultiRetrigger, 0x43, nullptr},
      {{0, 0, 0, 28, 7}, true, 0, 0, 0, true, EffectMarkerS, 7, nullptr},  // S: marker
      {{0, 0, 0, 33, 0x12}, true, 0, 0, 0, true, EffectExtraFinePortamento, 0x12, nullptr},
      {{0, 0, 0, 14, 0x1A}, true, 0, 0, 0, true, EffectFinePortamentoUp, 0x0A, nullptr},  // E1A
      {{0, 0, 0, 14, 0x60}, true, 0, 0, 0, true, EffectPatternLoop, 0, nullptr},  // E60
      {{0, 0, 0, 14, 0xD2}, true, 0, 0, 0, true, EffectNoteDelay, 2, nullptr},  // ED2
      {{0, 0, 0, 14, 0xF2}, true, 0, 0, 0, true, EffectMarkerExtended, 2, nullptr},  // EF2
      {{0, 0, 0, 14, 0x46}, true, 0, 0, 0, true, EffectVibratoWaveform, 6,
       "effect E4y with y >= 4"},
      {{0, 0, 0, 14, 0x01}, false, 0, 0, 0, false, 0, 0, "effect E0y (filter)"},
      {{0, 0, 0, 14, 0x53}, false, 0, 0, 0, false, 0, 0, "effect E5y (set fine tune)"},
      {{0, 0, 0, 34, 5}, false, 0, 0, 0, false, 0, 0, "effect Yxx"},
      {{0, 0, 0, 18, 5}, false, 0, 0, 0, false, 0, 0, "effect Ixx"},
      {{0, 0, 0, 36, 1}, false, 0, 0, 0, false, 0, 0, "effect number 36"},
      {{97, 0, 0, 0, 0}, true, 97, 0, 0, false, 0, 0, nullptr},  // key off
      {{98, 0, 0, 0, 0}, false, 0, 0, 0, false, 0, 0, "note value 98"},
      {{0, 5, 0, 0, 0}, true, 0, 5, 0, false, 0, 0, nullptr},      // instrument alone
      {{12, 200, 0, 0, 0}, true, 12, 200, 0, false, 0, 0, nullptr},  // beyond the count: kept
      {{96, 1, 0x40, 3, 0x10}, true, 96, 1, 0x40, true, EffectTonePortamento, 0x10, nullptr},
  };
  const size_t n = sizeof cases / sizeof cases[0];
  TestXm song = SmallSong();
  song.channels = 1;
  // Pattern 1 goes, so the song is cut to one order below; otherwise order position 1 would name a
  // missing pattern and add a warning. The restart position of SmallSong is 1, which is no longer
  // below the song length, so it has to become 0.
  song.patterns.resize(1);
  song.patterns[0].rows = static_cast<uint16_t>(n);
  song.patterns[0].cells.clear();
  for (const CellCase& c : cases) song.patterns[0].cells.push_back(c.in);
  song.songLength = 1;
  song.restartPosition = 0;
  const ReadImage img = Import(song);
  const ReadPattern& p = img.patterns.at(0);
  // Stops here on a wrong row count, since the loop below indexes the rows by case number.
  ASSERT_EQ(p.rows, n);
  for (size_t row = 0; row < n; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const CellCase& c = cases[row];
    // ASSERT keeps the access to element 0 below from reaching into an empty row.
    ASSERT_EQ(p.cells[row].size(), c.cell ? 1u : 0u);
    if (c.cell) {
      const ReadCell& got = p.cells[row][0];
      EXPECT_EQ(got.channel, 0);
      EXPECT_EQ(got.note, c.note);
      EXPECT_EQ(got.instrument, c.instrument);
      EXPECT_EQ(got.volume, c.volume);
      // A cell without an effect reads back with effect number 0, so the number alone cannot show
      // whether an effect is there; the flag bit does.
      EXPECT_EQ((got.flags & CellHasEffect) != 0, c.effect);
      EXPECT_EQ(got.effect, c.number);
      EXPECT_EQ(got.parameter, c.parameter);
    }
    if (c.warning != nullptr) {
      char place[32];
      // Messages give the row in hexadecimal and count channels from 1. The case for effect E0y
      // has index 20, so its warning begins "pattern 00, row 14, channel 1: ".
      std::snprintf(place, sizeof place, "pattern 00, row %02X, channel 1: ", static_cast<unsigned>(row));
      EXPECT_TRUE(Warned(std::string(place) +
                         c.warning))
          << AllWarnings();
    }
  }
}

TEST(XmImport, CommandWarningsAreCountedNotRepeated) {
  TestXm song = SmallSong();
  // Cells are stored row by row with four channels each, so the index is row * 4 + channel: 14 is
  // row 3, channel 2. The three cells use different parameters on purpose, because E52, E5F and
  // E51 still count as one kind of warning.
  song.patterns[0].cells[1] = {0, 0, 0, 14, 0x52};   // row 0, channel 1: E52
  song.patterns[0].cells[14] = {0, 0, 0, 14, 0x5F};  // row 3, channel 2: E5F
  song.patterns[1].cells[2] = {0, 0, 0, 14, 0x51};   // pattern 01, row 00, channel 3
  Import(song);
  ASSERT_EQ(gWarnings.size(), 1u) << AllWarnings();
  // The place is that of the first cell found, with its channel counted from 1: channel index 1 is
  // "channel 2".
  EXPECT_EQ(gWarnings[0],
            "pattern 00, row 00, channel 2: effect E5y (set fine tune) has no counterpart in the "
            "player; dropped (3 cells in all)");
}

TEST(XmImport, InstrumentFields) {
  const ReadImage img = Import(SmallSong());
  ASSERT_EQ(img.instruments.size(), 2u);
  const ReadInstrument& a = img.instruments[0];
  // The lower 48 notes play sample 0 and the upper 48 play sample 1.
  for (int n = 0; n < 96; ++n) EXPECT_EQ(a.keyMap[n], n < 48 ? 0 : 1);
  EXPECT_EQ(a.fadeout, 0x400);
  EXPECT_EQ(a.vibratoType, 2);  // XM square is the player's waveform 2
  EXPECT_EQ(a.vibratoSweep, 20);
  EXPECT_EQ(a.vibratoDepth, 6);
  EXPECT_EQ(a.vibratoRate, 9);
  // Points at ticks 0, 4, 10, 20 become segments of 4, 6 and 10 ticks.
  EXPECT_EQ(a.volume.lastPoint, 3);
  // A segment is the distance to the next point, so the last point has none and gets 0.
  const uint16_t ticks[4] = {4, 6, 10, 0};
  const uint16_t values[4] = {64, 32, 16, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a.volume.segmentTicks[i], ticks[i]);
    EXPECT_EQ(a.volume.pointValue[i], values[i]);
  }
  EXPECT_EQ(a.volume.sustainPoint, 1);
  EXPECT_EQ(a.volume.loopStartPoint, 1);
  EXPECT_EQ(a.volume.loopEndPoint, 2);
  EXPECT_EQ(a.panning.lastPoint, 1);
  EXPECT_EQ(a.panning.segmentTicks[0], 8);
  EXPECT_EQ(a.panning.pointValue[1], 64);
  // 255 stands for no sustain point and, in loopEndPoint, for no loop; loopStartPoint is then 0.
  EXPECT_EQ(a.panning.sustainPoint, 255);
  EXPECT_EQ(a.panning.loopStartPoint, 0);
  EXPECT_EQ(a.panning.loopEndPoint, 255);

  // An instrument without samples keeps its place, plays nothing and has the constant
  // envelopes.
  const ReadInstrument& e = img.instruments[1];
  EXPECT_TRUE(e.samples.empty());
  // The constant envelope is a single point: 64 is full volume and, for panning, 32 is the middle
  // of 0..64. Its segment is 1 tick, not the 0 that ends a longer envelope.
  EXPECT_EQ(e.volume.lastPoint, 0);
  EXPECT_EQ(e.volume.segmentTicks[0], 1);
  EXPECT_EQ(e.volume.pointValue[0], 64);
  EXPECT_EQ(e.panning.pointValue[0], 32);
  EXPECT_EQ(e.volume.sustainPoint, 255);
  EXPECT_EQ(e.volume.loopEndPoint, 255);
}

TEST(XmImport, KeyMapBeyondTheSamplesIsReported) {
  TestXm song = SmallSong();
  // Both entries lie beyond the samples, but they share one warning, which gives the number of
  // notes and the sample of the first. Key map index 60 is note 61 in the message, as notes there
  // count from 1.
  song.instruments[0].keyMap[60] = 2;  // the instrument has samples 0 and 1
  song.instruments[0].keyMap[61] = 7;
  const ReadImage img = Import(song);
  EXPECT_EQ(img.instruments[0].keyMap[60], 2);  // kept: the player starts nothing there
  ASSERT_EQ(gWarnings.size(), 1u);
  EXPECT_EQ(gWarnings[0],
            "instrument 1 ('lead'): 2 notes (the first is note 61) map to sample 2 of its 2; "
            "they start nothing and leave the sounding note playing");
}

TEST(XmImport, AutoVibratoTypesAndLimits) {
  // Indexed by the XM type: 1 and 2 trade places, 0 and 3 stay as they are, and the unknown type 4
  // falls back to 0.
  const uint8_t expected[5] = {0, 2, 1, 3, 0};
  for (uint8_t type = 0; type < 5; ++type) {
    TestXm song = SmallSong();
    song.instruments[0].vibratoType = type;
    // Sweep and depth lie above the limits of 127 and 15 in each round, so their cutting is
    // checked together with every type.
    song.instruments[0].vibratoSweep = 200;
    song.instruments[0].vibratoDepth = 20;
    const ReadImage img = Import(song);
    EXPECT_EQ(img.instruments[0].vibratoType, expected[type]);
    EXPECT_EQ(img.instruments[0].vibratoSweep, 127);
    EXPECT_EQ(img.instruments[0].vibratoDepth, 15);
    EXPECT_TRUE(Warned("instrument 1 ('lead'): auto-vibrato sweep 200")) << AllWarnings();
    // Compares two booleans, so it also fails when one of the valid types 0 to 3 is warned about.
    EXPECT_EQ(Warned("auto-vibrato type 4"), type == 4);
  }
}

// With the on flag clear, the points left in the file must not leak into the image: both envelopes
// become the same constants that an instrument without samples gets, and sustain and loop are
// gone.
TEST(XmImport, DisabledEnvelopesBecomeConstant) {
  TestXm song = SmallSong();
  song.instruments[0].volume.flags = 0;  // points, sustain and loop stay in the file
  song.instruments[0].panning.flags = 0;
  const ReadImage img = Import(song);
  const ReadInstrument& a = img.instruments[0];
  EXPECT_EQ(a.volume.lastPoint, 0);
  EXPECT_EQ(a.volume.pointValue[0], 64);
  EXPECT_EQ(a.volume.sustainPoint, 255);
  EXPECT_EQ(a.volume.loopEndPoint, 255);
  EXPECT_EQ(a.panning.lastPoint, 0);
  EXPECT_EQ(a.panning.pointValue[0], 32);
}

// Builds an envelope as the file would hold it, from (tick, value) pairs. In flags, 1 switches it
// on, 2 enables the sustain point and 4 the loop. The case with thirteen points passes count 13
// with twelve pairs, so the file claims more points than an XM envelope can hold.
TestEnvelope Env(std::vector<std::pair<uint16_t, uint16_t>> points, uint8_t flags,
                 uint8_t sustain, uint8_t loopStart, uint8_t loopEnd, int32_t count = -1) {
  TestEnvelope e;
  e.points = std::move(points);
  e.flags = flags;
  e.sustain = sustain;
  e.loopStart = loopStart;
  e.loopEnd = loopEnd;
  e.countOverride = count;
  return e;
}

// The input points carry absolute ticks, while out carries the length of the segment after each
// point. A null warning means that the import must give no warning at all.
struct EnvelopeCase {
  const char* name;
  TestEnvelope in;
  std::vector<std::pair<uint16_t, uint16_t>> out;  // (segmentTicks, value) up to lastPoint
  uint8_t sustain, loopStart, loopEnd;
  const char* warning;
};

// Each case replaces the volume envelope of the first instrument and leaves the rest of SmallSong
// alone. A new case therefore has to account for the sustain, loop and warnings it causes itself.
TEST(XmImport, EnvelopeEdges) {
  // In the first case ticks 0, 5, 9 give segments 5 and 4, and the last value 20 is repeated 2
  // ticks later so that the loop end has a point after it. Ticks that do not advance count as 1:
  // 0, 6, 6, 2 give 6, 1, 1. A first point at tick 3 is moved to the start, so ticks 3 and 5 leave
  // one segment of 2. A loop over point 1 alone cuts the envelope after that point, which drops
  // the loop and also the sustain at point 3.
  const std::vector<EnvelopeCase> cases = {
      {"loop that ends on the last point gets one more point to loop from",
       Env({{0, 64}, {5, 40}, {9, 20}}, 1 | 4, 0, 1, 2),
       {{5, 64}, {4, 40}, {2, 20}, {0, 20}}, 255, 1, 2, nullptr},
      {"single switched-on point keeps the fadeout",
       Env({{0, 48}}, 1, 0, 0, 0),
       {{1, 48}, {0, 48}}, 255, 0, 255, nullptr},
      {"points out of order are one tick apart",
       Env({{0, 64}, {6, 32}, {6, 10}, {2, 0}}, 1, 0, 0, 0),
       {{6, 64}, {1, 32}, {1, 10}, {0, 0}}, 255, 0, 255, "do not move forward"},
      {"values above 64",
       Env({{0, 80}, {3, 10}}, 1, 0, 0, 0),
       {{3, 64}, {0, 10}}, 255, 0, 255, "values above 64"},
      {"sustain beyond the points",
       Env({{0, 64}, {3, 10}}, 1 | 2, 4, 0, 0),
       {{3, 64}, {0, 10}}, 255, 0, 255, "sustains at point 4"},
      {"loop backwards",
       Env({{0, 64}, {3, 10}, {5, 0}}, 1 | 4, 0, 2, 1),
       {{3, 64}, {2, 10}, {0, 0}}, 255, 0, 255, "loop 2..1 lies outside"},
      {"switched on without points",
       Env({}, 1, 0, 0, 0),
       {{1, 64}}, 255, 0, 255, "has no points"},
      {"thirteen points",
       Env({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10},
         {10, 11}, {11, 12}}, 1, 0, 0, 0, 13),
       {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10},
        {1, 11}, {0, 12}}, 255, 0, 255, "13 points"},
      {"loop end one tick before the next point",
       Env({{0, 64}, {4, 32}, {5, 16}, {9, 0}}, 1 | 4, 0, 0, 1),
       {{4, 64}, {1, 32}, {4, 16}, {0, 0}}, 255, 0, 1, "never takes it"},
      {"a loop over one point holds there: the points after it go",
       Env({{0, 64}, {4, 32}, {9, 16}, {12, 0}}, 1 | 2 | 4, 3, 1, 1),
       {{4, 64}, {0, 32}}, 255, 0, 255, nullptr},
      {"a loop over the first point holds it, and key off still fades",
       Env({{0, 50}, {4, 32}}, 1 | 4, 0, 0, 0),
       {{1, 50}, {0, 50}}, 255, 0, 255, nullptr},
      {"first point late",
       Env({{3, 64}, {5, 0}}, 1, 0, 0, 0),
       {{2, 64}, {0, 0}}, 255, 0, 255, "starts at tick 3"},
  };
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestXm song = SmallSong();
    song.instruments[0].volume = c.in;
    const ReadImage img = Import(song);
    const ReadEnvelope& e = img.instruments[0].volume;
    // lastPoint is an index, so the number of points is one more; 1u keeps the comparison with
    // size() unsigned.
    ASSERT_EQ(e.lastPoint + 1u, c.out.size());
    for (size_t i = 0; i < c.out.size(); ++i) {
      EXPECT_EQ(e.segmentTicks[i], c.out[i].first) << "point " << i;
      EXPECT_EQ(e.pointValue[i], c.out[i].second) << "point " << i;
    }
    EXPECT_EQ(e.sustainPoint, c.sustain);
    EXPECT_EQ(e.loopStartPoint, c.loopStart);
    EXPECT_EQ(e.loopEndPoint, c.loopEnd);
    if (c.warning != nullptr) {
      EXPECT_TRUE(Warned(std::string("instrument 1 ('lead'): volume envelope")) &&
                  Warned(c.warning))
          << AllWarnings();
    } else {
      // Also catches warnings about anything else in the song, not just about the envelope.
      EXPECT_TRUE(gWarnings.empty()) << AllWarnings();
    }
  }
}

// A loop that ends on the last point normally gets one extra point after it. With twelve points
// the table is full, so the loop stays on index 11 and the importer warns instead.
TEST(XmImport, TwelvePointLoopAtTheEndIsReported) {
  TestXm song = SmallSong();
  TestEnvelope& e = song.instruments[0].panning;
  e.points.clear();
  // Points lie 2 ticks apart, from tick 0 to 22, with their own index as the value.
  for (uint16_t i = 0; i < 12; ++i) e.points.push_back({static_cast<uint16_t>(2 * i), i});
  e.flags = 1 | 4;
  e.loopStart = 3;
  e.loopEnd = 11;
  const ReadImage img = Import(song);
  EXPECT_EQ(img.instruments[0].panning.lastPoint, 11);
  EXPECT_EQ(img.instruments[0].panning.loopEndPoint, 11);
  EXPECT_TRUE(Warned("instrument 1 ('lead'): panning envelope loops back from its 12th point"))
      << AllWarnings();
}

TEST(XmImport, SamplesWithLoopsAndTheReadablePoint) {
  const ReadImage img = Import(SmallSong());
  const ReadInstrument& a = img.instruments[0];
  ASSERT_EQ(a.samples.size(), 2u);
  // Forward loop over points 2..5: the point after the loop end repeats the loop start.
  const ReadSample& s8 = a.samples[0];
  // Flag 0x08 marks a loop, 0x10 makes it ping-pong and 0x04 means 16-bit points.
  EXPECT_EQ(s8.flags, 0x08);
  EXPECT_EQ(s8.loopStart, 2u);
  EXPECT_EQ(s8.loopEnd, 6u);
  // loopEnd is the index after the last played point, so points 0 to 5 are played and entry 6 is a
  // copy of point 2, the value 80.
  EXPECT_EQ(s8.points, (std::vector<int32_t>{0, 40, 80, 120, -120, -80, 80}));
  EXPECT_EQ(s8.volume, 48);
  EXPECT_EQ(s8.panning, 200);
  EXPECT_EQ(s8.pitchOffset, -12 * 256 - 32);  // fine tune -16/128 semitone = -32/256
  EXPECT_EQ(s8.index, 0);
  // 16-bit ping-pong loop over points 1..3: the point after the loop end repeats the last.
  const ReadSample& s16 = a.samples[1];
  EXPECT_EQ(s16.flags, 0x04 | 0x08 | 0x10);
  EXPECT_EQ(s16.loopStart, 1u);
  EXPECT_EQ(s16.loopEnd, 4u);
  EXPECT_EQ(s16.points, (std::vector<int32_t>{0, 30000, -30000, 1000, 1000}));
  // 3 semitones and 200/256 of another, 968 in all.
  EXPECT_EQ(s16.pitchOffset, 3 * 256 + 200);
  EXPECT_EQ(s16.index, 1);
  // Sixteen-bit data starts on an even offset, even though sample 0 before it takes an odd 7
  // bytes.
  EXPECT_EQ(s16.offset % 2, 0u);
}

// Puts nine samples into one instrument, each with one oddity (type3 has two). The checks below
// and the warning texts refer to them by position in a.samples, so a new sample belongs at the
// end.
TEST(XmImport, SampleEdges) {
  TestXm song = SmallSong();
  TestInstrument& a = song.instruments[0];
  TestSample plain;  // unlooped, with wrapping deltas: the point after the end is silence
  // XM stores each point as the difference from the one before, modulo 256. The step from 127 to
  // -128 is -255, which is stored as 1.
  plain.points = {127, -128, 127, -1};
  TestSample empty;  // no points at all
  TestSample late;   // loop starts beyond the sample
  late.points = {1, 2, 3};
  late.loopType = 1;
  late.loopStart = 5;
  late.loopLength = 2;
  TestSample longLoop;  // loop runs past the end
  longLoop.points = {1, 2, 3, 4};
  longLoop.loopType = 1;
  longLoop.loopStart = 1;
  // The loop would cover points 1 to 10 of a sample with four. It is cut to end at 4, and the
  // extra point repeats the loop start, the value 2.
  longLoop.loopLength = 10;
  TestSample type3;
  type3.points = {5, 6, 7};
  // Type 3 is taken as ping-pong, so its flags are 0x08 | 0x10 and the extra point repeats the
  // last value, 7.
  type3.loopType = 3;
  type3.loopStart = 0;
  type3.loopLength = 3;
  type3.volume = 70;
  TestSample odd;  // 16-bit with an odd byte length
  odd.wide = true;
  odd.points = {-2, 300};
  // Three bytes hold one whole 16-bit point, so the sample ends up with a length of 1.
  odd.lengthBytesOverride = 3;
  TestSample zeroLoop;  // loop type set, but no points in the loop
  zeroLoop.points = {9, 8};
  zeroLoop.loopType = 1;
  zeroLoop.loopStart = 1;
  // A loop without points is dropped without a warning, and the sample plays once to its end.
  zeroLoop.loopLength = 0;
  TestSample low;  // the lowest relative note and fine tune lie below what the image holds
  low.points = {1};
  // -128 * 256 - 128 * 2 = -33024 is below the 16-bit minimum, so the offset is cut to -32768 with
  // a warning.
  low.relativeNote = -128;
  low.fineTune = -128;
  TestSample high;
  high.points = {1};
  // 95 * 256 + 127 * 2 = 24574 fits into 16 bits, so this end of the range needs no cut.
  high.relativeNote = 95;
  high.fineTune = 127;
  a.samples = {plain, empty, late, longLoop, type3, odd, zeroLoop, low, high};
  const ReadImage img = Import(song);
  const std::vector<ReadSample>& s = img.instruments[0].samples;
  ASSERT_EQ(s.size(), 9u);
  EXPECT_EQ(s[0].flags, 0);
  EXPECT_EQ(s[0].loopEnd, 4u);
  EXPECT_EQ(s[0].points, (std::vector<int32_t>{127, -128, 127, -1, 0}));
  EXPECT_EQ(s[1].loopEnd, 0u);
  // An empty sample still has the one readable point after its end, which is silence.
  EXPECT_EQ(s[1].points, (std::vector<int32_t>{0}));
  EXPECT_EQ(s[2].flags, 0);
  EXPECT_EQ(s[2].loopEnd, 3u);
  EXPECT_EQ(s[3].flags, 0x08);
  EXPECT_EQ(s[3].loopEnd, 4u);
  EXPECT_EQ(s[3].points, (std::vector<int32_t>{1, 2, 3, 4, 2}));
  EXPECT_EQ(s[4].flags, 0x18);
  EXPECT_EQ(s[4].volume, 64);
  EXPECT_EQ(s[4].points, (std::vector<int32_t>{5, 6, 7, 7}));
  EXPECT_EQ(s[5].flags, 0x04);
  EXPECT_EQ(s[5].loopEnd, 1u);
  EXPECT_EQ(s[6].flags, 0);
  EXPECT_EQ(s[6].loopEnd, 2u);
  EXPECT_EQ(s[7].pitchOffset, -32768);
  EXPECT_EQ(s[8].pitchOffset, 95 * 256 + 254);
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].index, i);
  const std::string lead = "instrument 1 ('lead'), sample ";
  EXPECT_TRUE(Warned(lead + "2 ('smp'): loop starts at point 5")) << AllWarnings();
  EXPECT_TRUE(Warned(lead + "3 ('smp'): loop runs past the end"));
  EXPECT_TRUE(Warned(lead + "4 ('smp'): loop type 3"));
  EXPECT_TRUE(Warned(lead + "4 ('smp'): volume 70"));
  EXPECT_TRUE(Warned(lead + "5 ('smp'): 16-bit sample data has an odd length"));
  EXPECT_TRUE(Warned(lead + "7 ('smp'): relative note -128 with fine tune -128"));
  // Samples 2, 3, 5 and 7 give one warning each and sample 4 gives two; the other four samples
  // must give none.
  EXPECT_EQ(gWarnings.size(), 6u) << AllWarnings();
}

TEST(XmImport, NamesInMessagesStayOnOneLine) {
  TestXm song = SmallSong();
  // A line feed or tab in a name would break up the message, so each becomes a question mark.
  // Volume 65, the first value above the limit, brings up a warning that prints the name.
  song.instruments[0].name = "a\nb\tc";
  song.instruments[0].samples[0].volume = 65;
  Import(song);
  ASSERT_EQ(gWarnings.size(), 1u);
  EXPECT_EQ(gWarnings[0], "instrument 1 ('a?b?c'), sample 0 ('square'): volume 65 is set to 64");
}

TEST(XmImport, IsXmFile) {
  const std::vector<uint8_t> xm = BuildXm(SmallSong());
  EXPECT_TRUE(IsXmFile(xm.data(), xm.size()));
  // The text that opens an XM file is 17 characters long, so 16 bytes of a valid file are still
  // too few to recognise it.
  EXPECT_FALSE(IsXmFile(xm.data(), 16));
  const uint8_t mxm[] = {'M', 'X', 'M', 0};
  EXPECT_FALSE(IsXmFile(mxm, sizeof mxm));
}

}  // namespace
