/*
 * Decodes a packed module image into plain structs whose fields a test can compare one by one.
 * ReadModuleImage resets the result, has ValidateModule check the image, then follows the offset
 * tables in the header to the instruments, with their envelopes and samples, and to the patterns.
 * The helpers share one Reader over the caller's bytes and return their results by value, so the
 * finished ReadImage keeps no pointer into the image. Validation has to come first, because the
 * helpers use offsets and counts as they find them.
 */
#include "image_reader.h"

#include "music/player/validate.h"

namespace {

// Reads little-endian fields of an image that ValidateModule has accepted; a read outside
// it (which validation rules out) gives 0 rather than running off the end.
struct Reader {
  const std::vector<uint8_t>& image;

  // The order of the two tests matters: once at <= size is known, the unsigned subtraction cannot
  // wrap. The bytes 34 12 read with bytes = 2 give 0x1234.
  uint32_t U(uint64_t at, int bytes) const {
    if (at > image.size() || image.size() - at < static_cast<uint64_t>(bytes)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(image[at + i]) << (8 * i);
    return v;
  }
  uint8_t U8(uint64_t at) const { return static_cast<uint8_t>(U(at, 1)); }
  uint16_t U16(uint64_t at) const { return static_cast<uint16_t>(U(at, 2)); }
  uint32_t U32(uint64_t at) const { return U(at, 4); }
};

ReadEnvelope ReadEnv(const Reader& r, uint64_t at) {
  ReadEnvelope e;
  e.lastPoint = r.U8(at + EnvelopeLastPoint);
  e.sustainPoint = r.U8(at + EnvelopeSustainPoint);
  e.loopStartPoint = r.U8(at + EnvelopeLoopStartPoint);
  e.loopEndPoint = r.U8(at + EnvelopeLoopEndPoint);
  // The whole fixed-size table is read, including entries after lastPoint.
  for (uint32_t i = 0; i < EnvelopePointCount; ++i) {
    const uint64_t point = at + EnvelopePoints + EnvelopePointBytes * i;
    e.segmentTicks[i] = r.U16(point + PointSegmentTicks);
    e.pointValue[i] = r.U16(point + PointValue);
  }
  return e;
}

ReadPattern ReadPatternAt(const Reader& r, uint32_t offset) {
  ReadPattern p;
  p.offset = offset;
  p.rows = r.U32(offset + PatternRowCount);
  uint64_t at = static_cast<uint64_t>(offset) + PatternRows;
  for (uint32_t row = 0; row < p.rows && at < r.image.size(); ++row) {
    std::vector<ReadCell> cells;
    // A zero flag byte ends the row, so an empty row is a single 0. Reads past the image also give
    // 0, which ends this loop too.
    for (uint8_t flag; (flag = r.U8(at++)) != 0;) {
      ReadCell c;
      c.flags = flag;
      c.channel = static_cast<uint8_t>(flag & CellChannelMask);
      if (flag & CellHasNote) {
        c.note = r.U8(at++);
        c.instrument = r.U8(at++);
      }
      if (flag & CellHasVolume) c.volume = r.U8(at++);
      if (flag & CellHasEffect) {
        c.effect = r.U8(at++);
        c.parameter = r.U8(at++);
      }
      cells.push_back(c);
    }
    p.cells.push_back(cells);
  }
  // The copy starts after the row count and keeps the 0 that ends each row.
  p.bytes.assign(r.image.begin() + offset + PatternRows, r.image.begin() + static_cast<long>(at));
  return p;
}

ReadSample ReadSampleHeader(const Reader& r, uint64_t at) {
  ReadSample s;
  s.loopStart = r.U32(at + SampleLoopStart);
  s.loopEnd = r.U32(at + SampleLoopEnd);
  s.flags = r.U8(at + SampleFlagsByte);
  s.volume = r.U8(at + SampleDefaultVolume);
  s.panning = r.U8(at + SampleDefaultPanning);
  // The cast restores the sign: 0xF3E0 becomes -3104, which is -12 * 256 - 32.
  s.pitchOffset = static_cast<int16_t>(r.U16(at + SamplePitchOffset));
  s.index = r.U16(at + SampleIndex);
  // The header of a sample holds an index into the image-wide offset table, not the position of
  // its data.
  s.offset = r.U32(HeaderSampleOffsets + 4ull * s.index);
  const bool wide = (s.flags & Sample16Bit) != 0;
  // The 64-bit counter keeps n <= loopEnd from being true forever at the largest 32-bit value. A
  // loopEnd of 0 still reads one point.
  for (uint64_t n = 0; n <= s.loopEnd; ++n)  // the played points and the readable one after
    s.points.push_back(wide ? static_cast<int16_t>(r.U16(s.offset + 2 * n)) : static_cast<int8_t>(r.U8(s.offset + n)));
  return s;
}

}  // namespace

// *out is reset before validation, so a refused image leaves default values and not the result of
// an earlier call.
bool ReadModuleImage(const std::vector<uint8_t>& image, ReadImage* out, std::string* error) {
  *out = ReadImage();
  if (!ValidateModule(image.data(), image.size(), error)) return false;
  const Reader r{image};
  out->songLength = r.U32(HeaderSongLength);
  out->restartPosition = r.U32(HeaderRestartPosition);
  out->channelCount = r.U32(HeaderChannelCount);
  out->patternCount = r.U32(HeaderPatternCount);
  out->instrumentCount = r.U32(HeaderInstrumentCount);
  out->initialSpeed = r.U8(HeaderInitialSpeed);
  out->initialTempo = r.U8(HeaderInitialTempo);
  out->moduleFlags = r.U16(HeaderModuleFlags);
  out->sampleDataOffset = r.U32(HeaderSampleDataOffset);
  out->deltaBytes = r.U32(HeaderDeltaBytes);
  out->deltaWords = r.U32(HeaderDeltaWords);
  out->minPeriod = static_cast<int32_t>(r.U32(HeaderMinPeriod));
  out->maxPeriod = static_cast<int32_t>(r.U32(HeaderMaxPeriod));
  for (uint32_t c = 0; c < MaxChannels; ++c) out->channelPanning[c] = r.U8(HeaderChannelPanning + c);
  for (uint32_t o = 0; o < MaxOrders; ++o) out->orders[o] = r.U8(HeaderOrders + o);
  for (uint32_t k = 0; k < out->instrumentCount; ++k) {
    const uint32_t at = r.U32(HeaderInstrumentOffsets + 4 * k);
    ReadInstrument ins;
    for (uint32_t n = 0; n < NoteCount; ++n) ins.keyMap[n] = r.U8(at + InstrumentKeyMap + n);
    ins.fadeout = r.U16(at + InstrumentFadeout);
    ins.vibratoType = r.U8(at + InstrumentAutoVibratoType);
    ins.vibratoSweep = r.U8(at + InstrumentAutoVibratoSweep);
    ins.vibratoDepth = r.U8(at + InstrumentAutoVibratoDepth);
    ins.vibratoRate = r.U8(at + InstrumentAutoVibratoRate);
    ins.volume = ReadEnv(r, at + InstrumentVolumeEnvelope);
    ins.panning = ReadEnv(r, at + InstrumentPanningEnvelope);
    const uint32_t count = r.U32(at + InstrumentSampleCount);
    for (uint32_t s = 0; s < count; ++s)
      ins.samples.push_back(ReadSampleHeader(r, at + InstrumentFixedBytes + uint64_t{SampleHeaderBytes} * s));
    out->instruments.push_back(ins);
  }
  // The map is filled from the full offset table, not up to patternCount. An offset of 0 marks an
  // empty entry, which gets no key.
  for (uint32_t p = 0; p < MaxPatterns; ++p) {
    const uint32_t at = r.U32(HeaderPatternOffsets + 4 * p);
    if (at != 0) out->patterns[p] = ReadPatternAt(r, at);
  }
  return true;
}
