#include "image_reader.h"

namespace {

struct Reader {
  const std::vector<uint8_t>& image;
  std::string* error;
  bool ok = true;

  bool Fits(uint64_t at, uint64_t n) const { return at <= image.size() && image.size() - at >= n; }
  uint32_t U(uint64_t at, int bytes) {
    if (!Fits(at, static_cast<uint64_t>(bytes))) {
      Bad("read of " + std::to_string(bytes) + " bytes at " + std::to_string(at) +
          " is outside the image");
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(image[at + i]) << (8 * i);
    return v;
  }
  uint32_t U8(uint64_t at) { return U(at, 1); }
  uint32_t U16(uint64_t at) { return U(at, 2); }
  uint32_t U32(uint64_t at) { return U(at, 4); }
  bool Bad(const std::string& why) {
    if (ok) *error = why;
    ok = false;
    return false;
  }
};

bool ReadEnv(Reader* r, uint64_t at, const std::string& what, ReadEnvelope* e) {
  e->lastPoint = static_cast<uint8_t>(r->U8(at));
  e->sustainPoint = static_cast<uint8_t>(r->U8(at + 1));
  e->loopStartPoint = static_cast<uint8_t>(r->U8(at + 2));
  e->loopEndPoint = static_cast<uint8_t>(r->U8(at + 3));
  for (int i = 0; i < 12; ++i) {
    e->segmentTicks[i] = static_cast<uint16_t>(r->U16(at + 4 + 4 * i));
    e->pointValue[i] = static_cast<uint16_t>(r->U16(at + 6 + 4 * i));
  }
  if (e->lastPoint > 11) return r->Bad(what + ": lastPoint above 11");
  for (int i = 0; i <= e->lastPoint; ++i) {
    if (e->pointValue[i] > 64) return r->Bad(what + ": point value above 64");
    if (i < e->lastPoint && e->segmentTicks[i] == 0) return r->Bad(what + ": empty segment");
  }
  // The last point's segment is never read; 0, or 1 for the constant one-point envelopes.
  if (e->segmentTicks[e->lastPoint] > (e->lastPoint == 0 ? 1 : 0)) {
    return r->Bad(what + ": last point has a segment");
  }
  if (e->sustainPoint != 255 && e->sustainPoint > e->lastPoint) {
    return r->Bad(what + ": sustain point beyond the last point");
  }
  if (e->loopEndPoint == 255) {
    if (e->loopStartPoint != 0) return r->Bad(what + ": loop start without a loop");
  } else if (e->loopStartPoint > e->loopEndPoint || e->loopEndPoint > e->lastPoint) {
    return r->Bad(what + ": loop outside the points");
  }
  return true;
}

bool ReadPatternAt(Reader* r, uint32_t offset, uint32_t channels, const std::string& what,
                   ReadPattern* p) {
  p->offset = offset;
  p->rows = r->U32(offset);
  if (!r->ok) return false;
  if (p->rows == 0) return r->Bad(what + ": no rows");
  uint64_t at = static_cast<uint64_t>(offset) + 4;
  for (uint32_t row = 0; row < p->rows; ++row) {
    std::vector<ReadCell> cells;
    int previous = -1;
    for (;;) {
      const uint32_t flag = r->U8(at++);
      if (!r->ok) return false;
      if (flag == 0) break;
      ReadCell c;
      c.flags = static_cast<uint8_t>(flag);
      c.channel = static_cast<uint8_t>(flag & 31);
      if (c.channel >= channels) return r->Bad(what + ": channel beyond channelCount");
      if (static_cast<int>(c.channel) <= previous) return r->Bad(what + ": cells out of order");
      if ((flag & 0xE0) == 0) return r->Bad(what + ": cell without data");
      previous = c.channel;
      if (flag & 0x20) {
        c.note = static_cast<uint8_t>(r->U8(at++));
        c.instrument = static_cast<uint8_t>(r->U8(at++));
        if (c.note > 97) return r->Bad(what + ": note above 97");
      }
      if (flag & 0x40) c.volume = static_cast<uint8_t>(r->U8(at++));
      if (flag & 0x80) {
        c.effect = static_cast<uint8_t>(r->U8(at++));
        c.parameter = static_cast<uint8_t>(r->U8(at++));
        if (c.effect > 51) return r->Bad(what + ": effect above 51");
      }
      if (!r->ok) return false;
      cells.push_back(c);
    }
    p->cells.push_back(cells);
  }
  p->bytes.assign(r->image.begin() + offset + 4, r->image.begin() + static_cast<long>(at));
  return r->ok;
}

bool ReadSampleHeader(Reader* r, uint64_t at, const std::string& what, ReadSample* s) {
  s->loopStart = r->U32(at);
  s->loopEnd = r->U32(at + 4);
  s->flags = static_cast<uint8_t>(r->U8(at + 8));
  s->volume = static_cast<uint8_t>(r->U8(at + 9));
  s->panning = static_cast<uint8_t>(r->U8(at + 10));
  s->pitchOffset = static_cast<int16_t>(r->U16(at + 11));
  s->index = static_cast<uint16_t>(r->U16(at + 13));
  if (r->U8(at + 15) != 0) return r->Bad(what + ": reserved byte not 0");
  if ((s->flags & ~0x1Cu) != 0) return r->Bad(what + ": unknown sample flags");
  if ((s->flags & 0x10) && !(s->flags & 0x08)) return r->Bad(what + ": ping-pong without loop");
  if (s->volume > 64) return r->Bad(what + ": volume above 64");
  if (s->flags & 0x08) {
    if (s->loopStart >= s->loopEnd) return r->Bad(what + ": empty loop");
  } else if (s->loopStart != 0) {
    return r->Bad(what + ": loop start without a loop");
  }
  if (s->index >= 2048) return r->Bad(what + ": sample index beyond 2047");
  s->offset = r->U32(1872 + 4ull * s->index);
  if (s->offset == 0) return r->Bad(what + ": no sample data block");
  const bool wide = (s->flags & 0x04) != 0;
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

bool ReadModuleImage(const std::vector<uint8_t>& image, ReadImage* out, std::string* error) {
  *out = ReadImage();
  Reader r{image, error};
  if (image.size() < 10064) return r.Bad("shorter than the header");
  if (r.U32(0) != 0x004D584Du) return r.Bad("bad magic");
  out->songLength = r.U32(4);
  out->restartPosition = r.U32(8);
  out->channelCount = r.U32(12);
  out->patternCount = r.U32(16);
  out->instrumentCount = r.U32(20);
  out->initialSpeed = static_cast<uint8_t>(r.U8(24));
  out->initialTempo = static_cast<uint8_t>(r.U8(25));
  out->moduleFlags = static_cast<uint16_t>(r.U16(26));
  out->sampleDataOffset = r.U32(28);
  out->deltaBytes = r.U32(32);
  out->deltaWords = r.U32(36);
  out->minPeriod = static_cast<int32_t>(r.U32(40));
  out->maxPeriod = static_cast<int32_t>(r.U32(44));
  for (int c = 0; c < 32; ++c) out->channelPanning[c] = static_cast<uint8_t>(r.U8(48 + c));
  for (int o = 0; o < 256; ++o) out->orders[o] = static_cast<uint8_t>(r.U8(80 + o));
  if (out->songLength < 1 || out->songLength > 256) return r.Bad("songLength");
  if (out->restartPosition >= out->songLength) return r.Bad("restartPosition");
  if (out->channelCount < 1 || out->channelCount > 32) return r.Bad("channelCount");
  if (out->instrumentCount > 128) return r.Bad("instrumentCount");
  if (out->initialSpeed < 1 || out->initialSpeed > 31) return r.Bad("initialSpeed");
  if (out->initialTempo < 1) return r.Bad("initialTempo");
  if ((out->moduleFlags & ~0x7u) != 0) return r.Bad("moduleFlags");
  if (out->minPeriod >= out->maxPeriod) return r.Bad("period limits");

  for (uint32_t k = 0; k < 128; ++k) {
    const uint32_t at = r.U32(336 + 4 * k);
    const std::string what = "instrument " + std::to_string(k + 1);
    if (k >= out->instrumentCount) {
      if (at != 0) return r.Bad(what + ": offset beyond instrumentCount");
      continue;
    }
    if (at == 0) return r.Bad(what + ": no record");
    ReadInstrument ins;
    const uint32_t count = r.U32(at);
    if (!r.Fits(at, 256 + 16ull * count)) return r.Bad(what + ": record outside the image");
    for (int n = 0; n < 96; ++n) ins.keyMap[n] = static_cast<uint8_t>(r.U8(at + 4 + n));
    ins.fadeout = static_cast<uint16_t>(r.U16(at + 100));
    ins.vibratoType = static_cast<uint8_t>(r.U8(at + 102));
    ins.vibratoSweep = static_cast<uint8_t>(r.U8(at + 103));
    ins.vibratoDepth = static_cast<uint8_t>(r.U8(at + 104));
    ins.vibratoRate = static_cast<uint8_t>(r.U8(at + 105));
    if (ins.vibratoType > 3 || ins.vibratoSweep > 127 || ins.vibratoDepth > 15) {
      return r.Bad(what + ": auto-vibrato out of range");
    }
    if (!ReadEnv(&r, at + 106, what + " volume envelope", &ins.volume)) return false;
    if (!ReadEnv(&r, at + 158, what + " panning envelope", &ins.panning)) return false;
    for (uint32_t b = 210; b < 256; ++b) {
      if (r.U8(at + b) != 0) return r.Bad(what + ": reserved bytes not 0");
    }
    for (uint32_t s = 0; s < count; ++s) {
      ReadSample smp;
      if (!ReadSampleHeader(&r, at + 256 + 16ull * s, what + " sample " + std::to_string(s),
                            &smp)) {
        return false;
      }
      if (smp.offset < out->sampleDataOffset) return r.Bad(what + ": sample before the region");
      ins.samples.push_back(smp);
    }
    out->instruments.push_back(ins);
  }

  for (uint32_t p = 0; p < 256; ++p) {
    const uint32_t at = r.U32(848 + 4 * p);
    if (at == 0) continue;
    ReadPattern pattern;
    if (!ReadPatternAt(&r, at, out->channelCount, "pattern " + std::to_string(p), &pattern)) {
      return false;
    }
    out->patterns[p] = pattern;
  }
  for (uint32_t i = 0; i < out->songLength; ++i) {
    if (out->patterns.count(out->orders[i]) == 0) {
      return r.Bad("order " + std::to_string(i) + " names a missing pattern");
    }
  }
  if (out->moduleFlags & 0x4) {
    if (!r.Fits(out->sampleDataOffset,
                static_cast<uint64_t>(out->deltaBytes) + 2ull * out->deltaWords)) {
      return r.Bad("delta region outside the image");
    }
  }
  return r.ok;
}
