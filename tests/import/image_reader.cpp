/*
 * Turns a module image into a ReadImage and holds it to the format's rules on the way, stopping at
 * the first one broken. ReadModuleImage takes the header first, since its counts and offset tables
 * steer the rest, then follows the offsets to instruments, with their envelopes and samples, and
 * to patterns. The order list is checked last, against the patterns found. One Reader is passed
 * through all steps: a read outside the image yields 0 and clears its ok flag, so code must test
 * ok, or call Fits beforehand, where a 0 could pass for real data.
 */
#include "image_reader.h"

#include "music/player/commands.h"

namespace {

struct Reader {
  const std::vector<uint8_t>& image;
  std::string* error;
  // Once false it stays false; the zeros returned by failed reads mean nothing from then on.
  bool ok = true;

  // Subtracting after the first comparison avoids the wraparound that at + n could have. With 100
  // bytes, at 98 and n 2 fits (100 - 98 = 2), while at 99 leaves only 1.
  bool Fits(uint64_t at, uint64_t n) const { return at <= image.size() && image.size() - at >= n; }
  uint32_t U(uint64_t at, int bytes) {
    if (!Fits(at, static_cast<uint64_t>(bytes))) {
      Bad("read of " + std::to_string(bytes) + " bytes at " + std::to_string(at) +
          " is outside the image");
      return 0;
    }
    uint32_t v = 0;
    // Little-endian: the bytes 0x34 0x12 give 0x1234.
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(image[at + i]) << (8 * i);
    return v;
  }
  uint32_t U8(uint64_t at) { return U(at, 1); }
  uint32_t U16(uint64_t at) { return U(at, 2); }
  uint32_t U32(uint64_t at) { return U(at, 4); }
  bool Bad(const std::string& why) {
    // Only the first message is kept, because later ones may merely follow from the zeros of a
    // failed read. The false result lets callers fail with a single return statement.
    if (ok) *error = why;
    ok = false;
    return false;
  }
};

// Loads the whole point table but checks it only up to lastPoint. It does not test ok itself: the
// caller has already checked that the instrument record fits.
bool ReadEnv(Reader* r, uint64_t at, const std::string& what, ReadEnvelope* e) {
  e->lastPoint = static_cast<uint8_t>(r->U8(at + EnvelopeLastPoint));
  e->sustainPoint = static_cast<uint8_t>(r->U8(at + EnvelopeSustainPoint));
  e->loopStartPoint = static_cast<uint8_t>(r->U8(at + EnvelopeLoopStartPoint));
  e->loopEndPoint = static_cast<uint8_t>(r->U8(at + EnvelopeLoopEndPoint));
  for (uint32_t i = 0; i < EnvelopePointCount; ++i) {
    const uint64_t point = at + EnvelopePoints + EnvelopePointBytes * i;
    e->segmentTicks[i] = static_cast<uint16_t>(r->U16(point + PointSegmentTicks));
    e->pointValue[i] = static_cast<uint16_t>(r->U16(point + PointValue));
  }
  // Must come before the checks below, which use lastPoint as an index into the point arrays.
  if (e->lastPoint >= EnvelopePointCount) {
    return r->Bad(what + ": lastPoint above " + std::to_string(EnvelopePointCount - 1));
  }
  for (int i = 0; i <= e->lastPoint; ++i) {
    if (e->pointValue[i] > MaxVolume) {
      return r->Bad(what + ": point value above " + std::to_string(MaxVolume));
    }
    // A segment leads from its point to the next. With lastPoint 2, segments 0 and 1 need ticks
    // and segment 2 must be 0.
    if (i < e->lastPoint && e->segmentTicks[i] == 0) return r->Bad(what + ": empty segment");
  }
  // The last point's segment is never read; 0, or 1 for the constant one-point envelopes.
  if (e->segmentTicks[e->lastPoint] > (e->lastPoint == 0 ? 1 : 0)) {
    return r->Bad(what + ": last point has a segment");
  }
  if (e->sustainPoint != NoEnvelopePoint && e->sustainPoint > e->lastPoint) {
    return r->Bad(what + ": sustain point beyond the last point");
  }
  // The end point alone tells whether there is a loop; without one the start has to be 0. A loop
  // whose start equals its end is accepted.
  if (e->loopEndPoint == NoEnvelopePoint) {
    if (e->loopStartPoint != 0) return r->Bad(what + ": loop start without a loop");
  } else if (e->loopStartPoint > e->loopEndPoint || e->loopEndPoint > e->lastPoint) {
    return r->Bad(what + ": loop outside the points");
  }
  return true;
}

// Walks a pattern row by row. A row is a run of cells, each led by a flag byte, and a zero byte
// ends it, so two empty rows are just two zero bytes.
bool ReadPatternAt(Reader* r, uint32_t offset, uint32_t channels, const std::string& what,
                   ReadPattern* p) {
  p->offset = offset;
  p->rows = r->U32(offset + PatternRowCount);
  if (!r->ok) return false;
  if (p->rows == 0) return r->Bad(what + ": no rows");
  uint64_t at = static_cast<uint64_t>(offset) + PatternRows;
  // A huge row count cannot keep this running: a row takes at least its end byte, so the walk soon
  // fails at the end of the image.
  for (uint32_t row = 0; row < p->rows; ++row) {
    std::vector<ReadCell> cells;
    // Below channel 0, so that a first cell on channel 0 passes. Channels must rise strictly: 0,
    // 2, 5 is accepted, 0, 2, 2 is not.
    int previous = -1;
    for (;;) {
      const uint32_t flag = r->U8(at++);
      // Tested before the flag, as a failed read returns 0 and would look like the end of the row.
      if (!r->ok) return false;
      if (flag == 0) break;
      ReadCell c;
      c.flags = static_cast<uint8_t>(flag);
      c.channel = static_cast<uint8_t>(flag & CellChannelMask);
      if (c.channel >= channels) return r->Bad(what + ": channel beyond channelCount");
      if (static_cast<int>(c.channel) <= previous) return r->Bad(what + ": cells out of order");
      if ((flag & (CellHasNote | CellHasVolume | CellHasEffect)) == 0) {
        return r->Bad(what + ": cell without data");
      }
      previous = c.channel;
      // The flag bits decide which fields follow, always in the order note, instrument, volume,
      // effect, parameter. The position moves only past those present, so changing the order would
      // misread the rest of the pattern.
      if (flag & CellHasNote) {
        c.note = static_cast<uint8_t>(r->U8(at++));
        c.instrument = static_cast<uint8_t>(r->U8(at++));
        if (c.note > KeyOffNoteValue) {
          return r->Bad(what + ": note above " + std::to_string(KeyOffNoteValue));
        }
      }
      if (flag & CellHasVolume) c.volume = static_cast<uint8_t>(r->U8(at++));
      if (flag & CellHasEffect) {
        c.effect = static_cast<uint8_t>(r->U8(at++));
        c.parameter = static_cast<uint8_t>(r->U8(at++));
        if (c.effect >= EffectCount) {
          return r->Bad(what + ": effect above " + std::to_string(EffectCount - 1));
        }
      }
      // A cell cut off by the end of the image reads as zeros, which pass the range checks above.
      if (!r->ok) return false;
      cells.push_back(c);
    }
    // Empty rows are stored too, so the index into cells is the row number.
    p->cells.push_back(cells);
  }
  // By now the position is one past the last row's end byte, and the bytes up to it have been read
  // successfully, so the range lies inside the image.
  p->bytes.assign(r->image.begin() + offset + PatternRows, r->image.begin() + static_cast<long>(at));
  return r->ok;
}

// Checks the header, then finds the data through the sample index and the offset table in the
// module header. The points are kept as stored; no delta coding is undone here.
bool ReadSampleHeader(Reader* r, uint64_t at, const std::string& what, ReadSample* s) {
  s->loopStart = r->U32(at + SampleLoopStart);
  s->loopEnd = r->U32(at + SampleLoopEnd);
  s->flags = static_cast<uint8_t>(r->U8(at + SampleFlagsByte));
  s->volume = static_cast<uint8_t>(r->U8(at + SampleDefaultVolume));
  s->panning = static_cast<uint8_t>(r->U8(at + SampleDefaultPanning));
  s->pitchOffset = static_cast<int16_t>(r->U16(at + SamplePitchOffset));
  s->index = static_cast<uint16_t>(r->U16(at + SampleIndex));
  if (r->U8(at + SampleReserved) != 0) return r->Bad(what + ": reserved byte not 0");
  constexpr uint32_t kKnownFlags = Sample16Bit | SampleLooped | SamplePingPong;
  if ((s->flags & ~kKnownFlags) != 0) return r->Bad(what + ": unknown sample flags");
  if ((s->flags & SamplePingPong) && !(s->flags & SampleLooped)) {
    return r->Bad(what + ": ping-pong without loop");
  }
  if (s->volume > MaxVolume) return r->Bad(what + ": volume above " + std::to_string(MaxVolume));
  if (s->flags & SampleLooped) {
    if (s->loopStart >= s->loopEnd) return r->Bad(what + ": empty loop");
  } else if (s->loopStart != 0) {
    return r->Bad(what + ": loop start without a loop");
  }
  // Keeps the table lookup below within its MaxSampleBlocks entries.
  if (s->index >= MaxSampleBlocks) {
    return r->Bad(what + ": sample index beyond " + std::to_string(MaxSampleBlocks - 1));
  }
  s->offset = r->U32(HeaderSampleOffsets + 4ull * s->index);
  if (s->offset == 0) return r->Bad(what + ": no sample data block");
  const bool wide = (s->flags & Sample16Bit) != 0;
  // Looped or not, loopEnd sets the length: 8 means 9 points, which is 9 bytes, or 18 when wide.
  // The sum is 64-bit so that the largest loopEnd does not wrap to 0.
  const uint64_t points = static_cast<uint64_t>(s->loopEnd) + 1;  // the readable point
  if (!r->Fits(s->offset, points * (wide ? 2 : 1))) {
    return r->Bad(what + ": sample data (with the point after the loop end) outside the image");
  }
  for (uint64_t n = 0; n < points; ++n) {
    s->points.push_back(wide ? static_cast<int16_t>(r->U16(s->offset + 2 * n))
                             : static_cast<int8_t>(r->U8(s->offset + n)));
  }
  return r->ok;
}

}  // namespace

// Clears the result first; after a failure it holds whatever was read until then. The error text
// is written only on failure.
bool ReadModuleImage(const std::vector<uint8_t>& image, ReadImage* out, std::string* error) {
  *out = ReadImage();
  Reader r{image, error};
  if (image.size() < ModuleHeaderBytes) return r.Bad("shorter than the header");
  if (r.U32(HeaderMagic) != ModuleMagic) return r.Bad("bad magic");
  out->songLength = r.U32(HeaderSongLength);
  out->restartPosition = r.U32(HeaderRestartPosition);
  out->channelCount = r.U32(HeaderChannelCount);
  out->patternCount = r.U32(HeaderPatternCount);
  out->instrumentCount = r.U32(HeaderInstrumentCount);
  out->initialSpeed = static_cast<uint8_t>(r.U8(HeaderInitialSpeed));
  out->initialTempo = static_cast<uint8_t>(r.U8(HeaderInitialTempo));
  out->moduleFlags = static_cast<uint16_t>(r.U16(HeaderModuleFlags));
  out->sampleDataOffset = r.U32(HeaderSampleDataOffset);
  out->deltaBytes = r.U32(HeaderDeltaBytes);
  out->deltaWords = r.U32(HeaderDeltaWords);
  out->minPeriod = static_cast<int32_t>(r.U32(HeaderMinPeriod));
  out->maxPeriod = static_cast<int32_t>(r.U32(HeaderMaxPeriod));
  for (uint32_t c = 0; c < MaxChannels; ++c) {
    out->channelPanning[c] = static_cast<uint8_t>(r.U8(HeaderChannelPanning + c));
  }
  for (uint32_t o = 0; o < MaxOrders; ++o) {
    out->orders[o] = static_cast<uint8_t>(r.U8(HeaderOrders + o));
  }
  // These limits come before the loops that rely on them: songLength indexes the orders, and
  // channelCount bounds the cells' channels.
  if (out->songLength < 1 || out->songLength > MaxOrders) return r.Bad("songLength");
  if (out->restartPosition >= out->songLength) return r.Bad("restartPosition");
  if (out->channelCount < 1 || out->channelCount > MaxChannels) return r.Bad("channelCount");
  if (out->instrumentCount > MaxInstruments) return r.Bad("instrumentCount");
  if (out->initialSpeed < 1 || out->initialSpeed > MaxInitialSpeed) return r.Bad("initialSpeed");
  if (out->initialTempo < 1) return r.Bad("initialTempo");
  constexpr uint32_t kKnownModuleFlags = KnownModuleFlags;
  if ((out->moduleFlags & ~kKnownModuleFlags) != 0) return r.Bad("moduleFlags");
  if (out->minPeriod >= out->maxPeriod) return r.Bad("period limits");

  // Goes through the whole table, not just the used part. With instrumentCount 2, slots 0 and 1
  // need an offset and the others must be 0. Messages count instruments from 1.
  for (uint32_t k = 0; k < MaxInstruments; ++k) {
    const uint32_t at = r.U32(HeaderInstrumentOffsets + 4 * k);
    const std::string what = "instrument " + std::to_string(k + 1);
    if (k >= out->instrumentCount) {
      if (at != 0) return r.Bad(what + ": offset beyond instrumentCount");
      continue;
    }
    if (at == 0) return r.Bad(what + ": no record");
    ReadInstrument ins;
    const uint32_t count = r.U32(at + InstrumentSampleCount);
    // Computed in 64 bits, so a huge count fails here instead of wrapping and driving the sample
    // loop.
    if (!r.Fits(at, InstrumentFixedBytes + uint64_t{SampleHeaderBytes} * count)) {
      return r.Bad(what + ": record outside the image");
    }
    for (uint32_t n = 0; n < NoteCount; ++n) {
      ins.keyMap[n] = static_cast<uint8_t>(r.U8(at + InstrumentKeyMap + n));
    }
    ins.fadeout = static_cast<uint16_t>(r.U16(at + InstrumentFadeout));
    ins.vibratoType = static_cast<uint8_t>(r.U8(at + InstrumentAutoVibratoType));
    ins.vibratoSweep = static_cast<uint8_t>(r.U8(at + InstrumentAutoVibratoSweep));
    ins.vibratoDepth = static_cast<uint8_t>(r.U8(at + InstrumentAutoVibratoDepth));
    ins.vibratoRate = static_cast<uint8_t>(r.U8(at + InstrumentAutoVibratoRate));
    if (ins.vibratoType > MaxAutoVibratoType || ins.vibratoSweep > MaxAutoVibratoSweep ||
        ins.vibratoDepth > MaxAutoVibratoDepth) {
      return r.Bad(what + ": auto-vibrato out of range");
    }
    if (!ReadEnv(&r, at + InstrumentVolumeEnvelope, what + " volume envelope", &ins.volume)) {
      return false;
    }
    if (!ReadEnv(&r, at + InstrumentPanningEnvelope, what + " panning envelope", &ins.panning)) {
      return false;
    }
    for (uint64_t b = InstrumentReserved; b < InstrumentFixedBytes; ++b) {
      if (r.U8(at + b) != 0) return r.Bad(what + ": reserved bytes not 0");
    }
    for (uint32_t s = 0; s < count; ++s) {
      ReadSample smp;
      const uint64_t header = at + InstrumentFixedBytes + uint64_t{SampleHeaderBytes} * s;
      if (!ReadSampleHeader(&r, header, what + " sample " + std::to_string(s),
                            &smp)) {
        return false;
      }
      if (smp.offset < out->sampleDataOffset) return r.Bad(what + ": sample before the region");
      ins.samples.push_back(smp);
    }
    out->instruments.push_back(ins);
  }

  // Gaps are allowed; patterns are keyed by their number, not by their place among those present.
  for (uint32_t p = 0; p < MaxPatterns; ++p) {
    const uint32_t at = r.U32(HeaderPatternOffsets + 4 * p);
    if (at == 0) continue;
    ReadPattern pattern;
    if (!ReadPatternAt(&r, at, out->channelCount, "pattern " + std::to_string(p), &pattern)) {
      return false;
    }
    out->patterns[p] = pattern;
  }
  // Only the first songLength orders matter; entries behind them are read but not checked.
  for (uint32_t i = 0; i < out->songLength; ++i) {
    if (out->patterns.count(out->orders[i]) == 0) {
      return r.Bad("order " + std::to_string(i) + " names a missing pattern");
    }
  }
  if (out->moduleFlags & DeltaCodedSamples) {
    // The region is deltaBytes single bytes plus deltaWords two-byte words: 100 and 50 make 200
    // bytes.
    if (!r.Fits(out->sampleDataOffset,
                static_cast<uint64_t>(out->deltaBytes) + 2ull * out->deltaWords)) {
      return r.Bad("delta region outside the image");
    }
  }
  // Catches a failed read that no step above tested for.
  return r.ok;
}
