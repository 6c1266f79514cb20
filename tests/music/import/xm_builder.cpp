/*
 * Turns a TestXm description into the bytes of an XM file, so that tests can make both valid songs
 * and songs with one chosen fault. BuildXm appends everything to one vector in file order:
 * headers, patterns, then instruments with their samples, and the Put helpers write each number
 * low byte first. Override fields and odd header sizes are written as given, without checks, so
 * the file can state something its data doesn't bear out. SmallSong supplies the valid song that
 * the tests start from.
 */
#include "xm_builder.h"

namespace {

void Put8(std::vector<uint8_t>* out, uint32_t v) { out->push_back(static_cast<uint8_t>(v)); }
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  Put8(out, v);
  Put8(out, v >> 8);
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v);
  Put16(out, v >> 16);
}
// Fills a field of exactly `n` bytes: longer text is cut, shorter text is padded with zeros.
void PutText(std::vector<uint8_t>* out, const std::string& s, size_t n) {
  for (size_t i = 0; i < n; ++i) Put8(out, i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

void PutPattern(std::vector<uint8_t>* out, const TestPattern& p, uint32_t channels) {
  std::vector<uint8_t> packed;
  if (!p.noData) {
    for (size_t i = 0; i < static_cast<size_t>(p.rows) * channels; ++i) {
      // Cells missing from the list are written as default ones, so a test only has to give the
      // cells up to the last one it cares about.
      const TestCell c = i < p.cells.size() ? p.cells[i] : TestCell();
      if (!p.compress) {
        for (uint8_t b : {c.note, c.instrument, c.volume, c.effect, c.parameter}) Put8(&packed, b);
        continue;
      }
      // The high bit marks a packed cell, and the low five bits tell which fields follow. The cell
      // {0, 0, 0, 14, 0xC3} becomes 98 0E C3, and an empty cell is the single byte 80.
      uint8_t flag = 0x80;
      if (c.note) flag |= 1;
      if (c.instrument) flag |= 2;
      if (c.volume) flag |= 4;
      if (c.effect) flag |= 8;
      if (c.parameter) flag |= 16;
      Put8(&packed, flag);
      if (c.note) Put8(&packed, c.note);
      if (c.instrument) Put8(&packed, c.instrument);
      if (c.volume) Put8(&packed, c.volume);
      if (c.effect) Put8(&packed, c.effect);
      if (c.parameter) Put8(&packed, c.parameter);
    }
  }
  Put32(out, 9);
  Put8(out, p.packing);
  Put16(out, p.rows);
  Put16(out, static_cast<uint32_t>(packed.size()));
  out->insert(out->end(), packed.begin(), packed.end());
}

void PutEnvelopePoints(std::vector<uint8_t>* out, const TestEnvelope& e) {
  // The file has room for exactly 12 points. Further ones are dropped here, though EnvelopeCount
  // still counts them.
  for (size_t i = 0; i < 12; ++i) {
    Put16(out, i < e.points.size() ? e.points[i].first : 0);
    Put16(out, i < e.points.size() ? e.points[i].second : 0);
  }
}

uint32_t EnvelopeCount(const TestEnvelope& e) {
  return e.countOverride >= 0 ? static_cast<uint32_t>(e.countOverride)
                              : static_cast<uint32_t>(e.points.size());
}

void PutInstrument(std::vector<uint8_t>* out, const TestInstrument& ins) {
  const size_t start = out->size();
  // Without samples the header stops after the sample count: 4 + 22 + 1 + 2 = 29 bytes.
  const uint32_t headerSize = ins.samples.empty() ? 29 : ins.headerSize;
  Put32(out, headerSize);
  PutText(out, ins.name, 22);
  Put8(out, 0);
  Put16(out, static_cast<uint32_t>(ins.samples.size()));
  if (ins.samples.empty()) return;
  Put32(out, ins.sampleHeaderSize);
  for (uint8_t k : ins.keyMap) Put8(out, k);
  PutEnvelopePoints(out, ins.volume);
  PutEnvelopePoints(out, ins.panning);
  Put8(out, EnvelopeCount(ins.volume));
  Put8(out, EnvelopeCount(ins.panning));
  for (uint8_t b : {ins.volume.sustain, ins.volume.loopStart, ins.volume.loopEnd,
                    ins.panning.sustain, ins.panning.loopStart, ins.panning.loopEnd,
                    ins.volume.flags, ins.panning.flags, ins.vibratoType, ins.vibratoSweep,
                    ins.vibratoDepth, ins.vibratoRate}) {
    Put8(out, b);
  }
  Put16(out, ins.fadeout);
  // A stated size smaller than what was written cuts the header instead, so with 100 it ends
  // inside the key map.
  out->resize(start + headerSize, 0);  // reserved bytes up to the stated header size
  for (const TestSample& s : ins.samples) {
    const size_t h = out->size();
    // XM gives sample lengths and loops in bytes, while TestSample counts points: a wide sample's
    // loop at 1 with length 3 is written as 2 and 6.
    const uint32_t unit = s.wide ? 2 : 1;
    const uint32_t length = s.lengthBytesOverride >= 0
                                ? static_cast<uint32_t>(s.lengthBytesOverride)
                                : static_cast<uint32_t>(s.points.size()) * unit;
    Put32(out, length);
    Put32(out, s.loopStart * unit);
    Put32(out, s.loopLength * unit);
    Put8(out, s.volume);
    Put8(out, static_cast<uint8_t>(s.fineTune));
    Put8(out, static_cast<uint32_t>(s.loopType | (s.wide ? 0x10 : 0) | s.extraTypeBits));
    Put8(out, s.panning);
    Put8(out, static_cast<uint8_t>(s.relativeNote));
    Put8(out, s.packing);
    PutText(out, s.name, 22);
    out->resize(h + ins.sampleHeaderSize, 0);
  }
  // A second pass, because XM puts all sample headers of an instrument before the data of the
  // first sample.
  for (const TestSample& s : ins.samples) {
    std::vector<uint8_t> bytes;
    int32_t previous = 0;
    for (int16_t v : s.points) {
      // Points are stored as differences that wrap at the sample's width. From 30000 to -30000 the
      // difference of -60000 is stored as 5536, and adding that in 16 bits gives -30000 again.
      const int32_t delta = v - previous;
      previous = v;
      if (s.wide) {
        Put16(&bytes, static_cast<uint16_t>(delta));
      } else {
        Put8(&bytes, static_cast<uint8_t>(delta));
      }
    }
    // A shorter length field cuts the data (even inside a point); a longer one lies.
    if (s.lengthBytesOverride >= 0 && static_cast<size_t>(s.lengthBytesOverride) < bytes.size()) {
      bytes.resize(static_cast<size_t>(s.lengthBytesOverride));
    }
    out->insert(out->end(), bytes.begin(), bytes.end());
  }
}

}  // namespace

std::vector<uint8_t> BuildXm(const TestXm& song) {
  std::vector<uint8_t> out;
  PutText(&out, "Extended Module: ", 17);
  PutText(&out, "test song", 20);
  Put8(&out, 0x1A);
  PutText(&out, "test writer", 20);
  Put16(&out, song.version);
  // The size counts from this field on: 4 bytes for itself, eight 16-bit numbers and 256 orders.
  Put32(&out, 276);
  Put16(&out, song.songLength);
  Put16(&out, song.restartPosition);
  Put16(&out, song.channels);
  Put16(&out, static_cast<uint32_t>(song.patterns.size()));
  Put16(&out, static_cast<uint32_t>(song.instruments.size()));
  Put16(&out, song.flags);
  Put16(&out, song.speed);
  Put16(&out, song.tempo);
  for (size_t i = 0; i < 256; ++i) Put8(&out, i < song.orders.size() ? song.orders[i] : 0);
  for (const TestPattern& p : song.patterns) PutPattern(&out, p, song.channels);
  for (const TestInstrument& ins : song.instruments) PutInstrument(&out, ins);
  return out;
}

// Tests rely on exact byte positions and sizes in this song, so a change to its cells, names or
// samples can break their expected messages.
TestXm SmallSong() {
  TestXm song;
  song.songLength = 3;
  song.restartPosition = 1;
  song.channels = 4;
  song.speed = 5;
  song.tempo = 140;
  song.orders = {0, 1, 0};
  TestPattern p0;
  p0.rows = 4;
  p0.cells.resize(16);
  p0.cells[0] = {49, 1, 0x30, 0x0C, 0x20};  // row 0, channel 0
  p0.cells[6] = {97, 0, 0, 0, 0};            // row 1, channel 2: key off
  p0.cells[11] = {0, 0, 0, 14, 0xC3};        // row 2, channel 3: EC3
  TestPattern p1;
  p1.rows = 2;
  p1.compress = false;
  p1.cells.resize(8);
  p1.cells[5] = {61, 2, 0, 0x0F, 0x07};  // row 1, channel 1
  song.patterns = {p0, p1};

  TestInstrument a;
  a.name = "lead";
  TestSample s8;
  s8.name = "square";
  // The loop covers points 2 to 5, so the last four points lie behind its end.
  s8.points = {0, 40, 80, 120, -120, -80, -40, 0, 7, 9};
  s8.loopType = 1;
  s8.loopStart = 2;
  s8.loopLength = 4;
  s8.volume = 48;
  s8.panning = 200;
  s8.relativeNote = -12;
  s8.fineTune = -16;
  TestSample s16;
  s16.name = "wide";
  s16.wide = true;
  s16.points = {0, 30000, -30000, 1000, -1000, 5};
  s16.loopType = 2;
  s16.loopStart = 1;
  s16.loopLength = 3;
  s16.fineTune = 100;
  s16.relativeNote = 3;
  a.samples = {s8, s16};
  // The upper 48 keys play the second sample, so both samples are in use.
  for (int n = 48; n < 96; ++n) a.keyMap[n] = 1;
  a.volume.points = {{0, 64}, {4, 32}, {10, 16}, {20, 0}};
  a.volume.flags = 1 | 2 | 4;
  a.volume.sustain = 1;
  a.volume.loopStart = 1;
  a.volume.loopEnd = 2;
  a.panning.points = {{0, 32}, {8, 64}};
  a.panning.flags = 1;
  a.vibratoType = 1;
  a.vibratoSweep = 20;
  a.vibratoDepth = 6;
  a.vibratoRate = 9;
  a.fadeout = 0x400;
  TestInstrument empty;
  empty.name = "empty";
  song.instruments = {a, empty};
  return song;
}
