// XM to module image. The reader (xm_file.cpp) refuses what cannot be read; this file
// maps what was read onto the image and says, as a warning, wherever the player cannot
// do what the tracker would: a command without a routine, an envelope the player would
// step differently, a sample loop that lies outside its sample.
//
// Units: XM fine tune is in 1/128 semitone and relative notes in semitones; the image's
// `pitchOffset` is in 1/256 semitone. XM envelope points carry absolute ticks; the image
// carries `segmentTicks` from each point to the next. XM sample lengths are in bytes; the
// image counts points.
#include "music/import/xm_import.h"

#include <cstring>
#include <map>

#include "music/import/image_writer.h"
#include "music/import/xm_convert.h"
#include "music/import/xm_file.h"
#include "music/player/commands.h"
#include "music/player/module_format.h"

namespace {

using namespace xmimport;


static_assert(XmLastEffect + 1 == EffectExtendedBase, "the E sub-commands follow Z");

// Warnings about pattern commands come in bulk (a song may hold thousands of the same
// unsupported cell), so they are gathered by kind: the first place and a count.
struct CommandWarnings {
  struct Entry {
    std::string first;
    uint32_t count = 0;
  };
  std::vector<std::string> order;
  std::map<std::string, Entry> byKind;

  void Add(const std::string& kind, uint32_t pattern, uint32_t row, uint32_t channel) {
    Entry& e = byKind[kind];
    if (e.count++ == 0) {
      order.push_back(kind);
      e.first = PatternName(pattern) + ", " + RowName(row, channel);
    }
  }
  void Flush(std::vector<std::string>* out) const {
    for (const std::string& kind : order) {
      const Entry& e = byKind.at(kind);
      std::string line = e.first + ": " + kind;
      if (e.count > 1) line += " (" + std::to_string(e.count) + " cells in all)";
      out->push_back(line);
    }
  }
};

std::string HexByte(uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s = "0x";
  s += digits[(v >> 4) & 15];
  s += digits[v & 15];
  return s;
}

char EffectLetter(uint32_t effect) {
  return effect < 10 ? static_cast<char>('0' + effect) : static_cast<char>('A' + effect - 10);
}

std::string Named(const std::string& what, const std::string& name) {
  return name.empty() ? what : what + " ('" + name + "')";
}

// ---- patterns ------------------------------------------------------------------------

// Effect numbers 0..35 that the player runs (the rest have no routine there).
bool PlayerHasEffect(uint32_t effect) {
  switch (effect) {
    case EffectArpeggio: case EffectPortamentoUp: case EffectPortamentoDown:
    case EffectTonePortamento: case EffectVibrato: case EffectTonePortamentoVolumeSlide:
    case EffectVibratoVolumeSlide: case EffectTremolo: case EffectSetPanning:
    case EffectSampleOffset: case EffectVolumeSlide: case EffectPositionJump:
    case EffectSetVolume: case EffectPatternBreak: case EffectSpeedTempo:
    case EffectGlobalVolume: case EffectGlobalVolumeSlide: case EffectKeyOff:
    case EffectEnvelopePosition: case EffectPanningSlide: case EffectMultiRetrigger:
    case EffectMarkerS: case EffectTremor: case EffectMarkerW: case EffectExtraFinePortamento:
      return true;
    default:
      return false;
  }
}

// Maps one XM effect onto the image's numbering. Returns false when the cell keeps no
// effect (none given, or dropped with a warning).
bool MapEffect(const XmCell& cell, uint32_t p, uint32_t row, uint32_t ch, CommandWarnings* w,
               uint8_t* effect, uint8_t* parameter) {
  if (cell.effect == 0 && cell.parameter == 0) return false;  // an empty effect column
  if (cell.effect == EffectExtended) {
    const uint32_t sub = cell.parameter >> 4;
    const uint32_t y = cell.parameter & 15;
    if (sub == XmFilter || sub == XmSetFineTune) {
      w->Add(std::string("effect E") + EffectLetter(sub) + "y (" +
                 (sub == XmFilter ? "filter" : "set fine tune") +
                 ") has no counterpart in the player; dropped",
             p, row, ch);
      return false;
    }
    const uint8_t mapped = static_cast<uint8_t>(EffectExtendedBase + sub);
    if ((mapped == EffectVibratoWaveform || mapped == EffectTremoloWaveform) &&
        (y & XmKeepWaveform) != 0) {
      w->Add(std::string("effect E") + EffectLetter(sub) +
                 "y with y >= 4 (keep the waveform position on new notes) is not supported; "
                 "the waveform y AND 3 is kept and its position restarts with each note",
             p, row, ch);
    }
    *effect = mapped;
    *parameter = static_cast<uint8_t>(y);
    return true;
  }
  if (cell.effect > XmLastEffect) {
    w->Add("effect number " + std::to_string(cell.effect) + " is not an XM effect; dropped", p,
           row, ch);
    return false;
  }
  if (!PlayerHasEffect(cell.effect)) {
    w->Add(std::string("effect ") + EffectLetter(cell.effect) +
               "xx has no counterpart in the player; dropped",
           p, row, ch);
    return false;
  }
  *effect = cell.effect;
  *parameter = cell.parameter;
  return true;
}

uint8_t MapVolume(uint8_t v, uint32_t p, uint32_t row, uint32_t ch, CommandWarnings* w) {
  if (v < 0x10) return 0;  // nothing
  if (v > 0x50 && v < 0x60) {
    w->Add("volume-column byte " + HexByte(v) + " is no XM command; dropped", p, row, ch);
    return 0;
  }
  return v;  // the image uses the XM numbering of the volume column
}

uint8_t MapNote(uint8_t note, uint32_t p, uint32_t row, uint32_t ch, CommandWarnings* w) {
  // XM writes key off as the note after the last, as the image does.
  if (note <= NoteCount || note == KeyOffNoteValue) return note;
  w->Add("note value " + std::to_string(note) + " is not a note; dropped", p, row, ch);
  return 0;
}

std::vector<uint8_t> PackPattern(const XmPattern& pattern, uint32_t index, uint32_t channels,
                                 CommandWarnings* w) {
  std::vector<uint8_t> out(PatternRows);
  for (int i = 0; i < 4; ++i) out[PatternRowCount + i] = static_cast<uint8_t>(pattern.rows >> (8 * i));
  for (uint32_t row = 0; row < pattern.rows; ++row) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const XmCell& cell = pattern.cells[static_cast<size_t>(row) * channels + ch];
      uint8_t effect = 0;
      uint8_t parameter = 0;
      const bool hasEffect = MapEffect(cell, index, row, ch, w, &effect, &parameter);
      AppendCell(&out, ch, MapNote(cell.note, index, row, ch, w), cell.instrument,
                 MapVolume(cell.volume, index, row, ch, w), hasEffect, effect, parameter);
    }
    out.push_back(0);
  }
  return out;
}

std::vector<uint8_t> EmptyPattern(uint32_t rows) {
  std::vector<uint8_t> out(PatternRows + rows, 0);  // every row just its zero byte
  for (int i = 0; i < 4; ++i) out[PatternRowCount + i] = static_cast<uint8_t>(rows >> (8 * i));
  return out;
}

// ---- envelopes -----------------------------------------------------------------------

ImageEnvelope ConstantEnvelope(uint16_t value) {
  ImageEnvelope e;
  e.segmentTicks[0] = 1;
  e.pointValue[0] = value;
  return e;
}

// Points at absolute ticks become segments; the switches become point indices, 255 for
// none. isVolume: the volume envelope, whose single point needs special care (below).
ImageEnvelope MapEnvelope(const XmEnvelope& x, bool isVolume, const std::string& where,
                          std::vector<std::string>* warnings) {
  const uint16_t constant = isVolume ? 64 : 32;
  const std::string what = where + ": " + (isVolume ? "volume" : "panning") + " envelope";
  if ((x.flags & XmEnvelopeOn) == 0) return ConstantEnvelope(constant);
  if (x.pointCount == 0) {
    warnings->push_back(what + " is switched on but has no points; it is left off");
    return ConstantEnvelope(constant);
  }
  uint32_t count = x.pointCount;
  if (count > EnvelopePointCount) {
    warnings->push_back(what + " has " + std::to_string(count) + " points; only the first " +
                        std::to_string(EnvelopePointCount) + " are kept");
    count = EnvelopePointCount;
  }
  ImageEnvelope e;
  e.lastPoint = static_cast<uint8_t>(count - 1);
  if (x.tick[0] != 0) {
    warnings->push_back(what + " starts at tick " + std::to_string(x.tick[0]) +
                        "; it is played from tick 0");
  }
  bool clampedValue = false;
  bool stretched = false;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t v = x.value[i];
    if (v > MaxVolume) {
      v = MaxVolume;
      clampedValue = true;
    }
    e.pointValue[i] = v;
    if (i + 1 < count) {
      if (x.tick[i + 1] > x.tick[i]) {
        e.segmentTicks[i] = static_cast<uint16_t>(x.tick[i + 1] - x.tick[i]);
      } else {
        e.segmentTicks[i] = 1;  // points out of order: keep them one tick apart
        stretched = true;
      }
    }
  }
  if (clampedValue) {
    warnings->push_back(what + " has values above " + std::to_string(MaxVolume) +
                        "; they are set to " + std::to_string(MaxVolume));
  }
  if (stretched) {
    warnings->push_back(what + " has points that do not move forward in time; they are "
                        "placed one tick apart");
  }
  if (x.flags & XmEnvelopeSustain) {
    if (x.sustainPoint <= e.lastPoint) {
      e.sustainPoint = x.sustainPoint;
    } else {
      warnings->push_back(what + " sustains at point " + std::to_string(x.sustainPoint) +
                          ", which it does not have; there is no sustain");
    }
  }
  if (x.flags & XmEnvelopeLoop) {
    if (x.loopStartPoint <= x.loopEndPoint && x.loopEndPoint <= e.lastPoint) {
      e.loopStartPoint = x.loopStartPoint;
      e.loopEndPoint = x.loopEndPoint;
    } else {
      warnings->push_back(what + " loop " + std::to_string(x.loopStartPoint) + ".." +
                          std::to_string(x.loopEndPoint) + " lies outside its points; there is no loop");
    }
  }
  // A loop over a single point holds the envelope there for good, key held or not, and
  // the points after it are never reached. The player steps through such a loop, but
  // holds on a last point: so that point becomes the last one.
  if (e.loopEndPoint != NoEnvelopePoint && e.loopStartPoint == e.loopEndPoint) {
    const uint8_t hold = e.loopEndPoint;
    for (uint32_t i = hold; i < EnvelopePointCount; ++i) e.segmentTicks[i] = 0;
    for (uint32_t i = hold + 1u; i < EnvelopePointCount; ++i) e.pointValue[i] = 0;
    e.lastPoint = hold;
    e.loopStartPoint = 0;
    e.loopEndPoint = NoEnvelopePoint;
    if (e.sustainPoint != NoEnvelopePoint && e.sustainPoint > hold) e.sustainPoint = NoEnvelopePoint;
  }
  // The player holds an envelope on its last point and never takes a loop that ends
  // there; a tracker takes it. One more point with the same value, two ticks on, puts
  // the loop end before the last point, where the loop is taken.
  if (e.loopEndPoint == e.lastPoint && e.lastPoint + 1u < EnvelopePointCount) {
    const uint8_t last = e.lastPoint;
    e.segmentTicks[last] = 2;
    e.pointValue[last + 1] = e.pointValue[last];
    e.lastPoint = static_cast<uint8_t>(last + 1);
  } else if (e.loopEndPoint == e.lastPoint) {
    warnings->push_back(what + " loops back from its 12th point; the player holds it there "
                        "instead");
  }
  // The player leaves a loop only from a tick inside the loop end's segment; with a
  // one-tick segment there is no such tick.
  if (e.loopEndPoint != NoEnvelopePoint && e.loopEndPoint < e.lastPoint &&
      e.segmentTicks[e.loopEndPoint] < 2) {
    warnings->push_back(what + " loop ends at point " + std::to_string(e.loopEndPoint) +
                        ", only one tick before the next point; the player never takes it");
  }
  // A single-point volume envelope would make key off cut the note (the player's sign of
  // an instrument without a volume envelope); with the envelope on, the tracker fades
  // it out instead. A second point with the same value keeps the fadeout.
  if (isVolume && e.lastPoint == 0) {
    e.segmentTicks[0] = 1;
    e.pointValue[1] = e.pointValue[0];
    e.lastPoint = 1;
  }
  return e;
}

// ---- instruments and samples ---------------------------------------------------------

ImageSample MapSample(const XmSample& x, const std::string& where,
                      std::vector<std::string>* warnings) {
  ImageSample s;
  const bool wide = (x.type & XmSample16Bit) != 0;
  const uint32_t unit = wide ? 2 : 1;
  const uint32_t length = static_cast<uint32_t>(x.points.size());
  if (wide && (x.lengthBytes & 1) != 0) {
    warnings->push_back(where + ": 16-bit sample data has an odd length; the last byte is dropped");
  }
  uint32_t loopType = x.type & XmLoopMask;
  if (loopType == 3) {
    warnings->push_back(where + ": loop type 3 is not defined; played as a ping-pong loop");
    loopType = 2;
  }
  uint32_t loopStart = x.loopStartBytes / unit;
  uint32_t loopLength = x.loopLengthBytes / unit;
  if (loopType != 0 && loopLength != 0) {
    if (loopStart >= length) {
      warnings->push_back(where + ": loop starts at point " + std::to_string(loopStart) +
                          ", beyond the sample's " + std::to_string(length) +
                          " points; the sample plays without a loop");
      loopType = 0;
    } else if (loopLength > length - loopStart) {
      warnings->push_back(where + ": loop runs past the end of the sample; it is cut to end "
                          "with the sample");
      loopLength = length - loopStart;
    }
  }
  if (loopLength == 0) loopType = 0;  // a loop of no points is no loop
  if (loopType == 0) {
    loopStart = 0;
    loopLength = 0;
  }
  s.sampleFlags = wide ? Sample16Bit : 0;
  if (loopType == 1) s.sampleFlags |= SampleLooped;
  if (loopType == 2) s.sampleFlags |= SampleLooped | SamplePingPong;
  s.loopStart = loopStart;
  s.loopEnd = loopType != 0 ? loopStart + loopLength : length;

  // The mixer interpolates toward the point after the one it plays, so the block holds
  // one more point at loopEnd: the loop start for a forward loop (the waveform goes on
  // there), the last point again for a ping-pong loop (it turns there), and silence
  // after an unlooped sample. Points beyond a loop end are never played and are left out.
  s.block.assign(x.points.begin(), x.points.begin() + s.loopEnd);
  if (loopType == 1) {
    s.block.push_back(x.points[loopStart]);
  } else if (loopType == 2) {
    s.block.push_back(x.points[s.loopEnd - 1]);
  } else {
    s.block.push_back(0);
  }

  s.defaultVolume = x.volume;
  if (x.volume > MaxVolume) {
    warnings->push_back(where + ": volume " + std::to_string(x.volume) + " is set to " +
                        std::to_string(MaxVolume));
    s.defaultVolume = MaxVolume;
  }
  s.defaultPanning = x.panning;
  // Relative notes of -128..127 and fine tunes of -128..127 reach -33 024..32 766; the
  // image holds -32 768..32 767 (trackers keep relative notes within -96..95).
  int32_t pitch = x.relativeNote * 256 + x.fineTune * 2 + x.pitchNudge;
  if (pitch < -32768) {
    warnings->push_back(where + ": relative note " + std::to_string(x.relativeNote) +
                        " with fine tune " + std::to_string(x.fineTune) +
                        " is below the lowest pitch offset; it is raised to -32768/256 semitone");
    pitch = -32768;
  }
  s.pitchOffset = static_cast<int16_t>(pitch);
  return s;
}

// XM auto-vibrato types are sine, square, ramp down, ramp up; the player's waveform
// numbers are sine, ramp, square, ramp down.
constexpr uint8_t kAutoVibratoWaveform[4] = {0, 2, 1, 3};

ImageInstrument MapInstrument(const XmInstrument& x, uint32_t number, bool missingStops,
                              std::vector<std::string>* warnings) {
  const std::string where = Named("instrument " + std::to_string(number), x.name);
  ImageInstrument ins;
  static_assert(sizeof x.keyMap == sizeof ins.keyMap, "XM and the image map the same notes");
  std::memcpy(ins.keyMap, x.keyMap, sizeof ins.keyMap);
  if (x.samples.empty()) {
    // Nothing plays; the envelopes are the constant ones.
    std::memset(ins.keyMap, 0, sizeof ins.keyMap);
    ins.volumeEnvelope = ConstantEnvelope(64);
    ins.panningEnvelope = ConstantEnvelope(32);
    return ins;
  }
  // A note mapped to a sample slot the instrument does not fill starts nothing in the
  // player, where a tracker would start an empty sample and so stop the sounding note (as
  // the player does in an image marked MissingSampleStops: nothing to warn of then).
  int firstStray = -1;
  int strays = 0;
  for (uint32_t n = 0; n < NoteCount; ++n) {
    if (x.keyMap[n] < x.samples.size()) continue;
    if (firstStray < 0) firstStray = static_cast<int>(n);
    ++strays;
  }
  if (strays != 0 && !missingStops) {
    warnings->push_back(where + ": " + std::to_string(strays) + " notes (the first is note " +
                        std::to_string(firstStray + 1) + ") map to sample " +
                        std::to_string(x.keyMap[firstStray]) + " of its " +
                        std::to_string(x.samples.size()) +
                        "; they start nothing and leave the sounding note playing");
  }
  ins.fadeout = x.fadeout;
  if (x.vibratoType < 4) {
    ins.autoVibratoType = kAutoVibratoWaveform[x.vibratoType];
  } else {
    warnings->push_back(where + ": auto-vibrato type " + std::to_string(x.vibratoType) +
                        " is unknown; sine is used");
  }
  ins.autoVibratoSweep = x.vibratoSweep;
  if (x.vibratoSweep > MaxAutoVibratoSweep) {
    warnings->push_back(where + ": auto-vibrato sweep " + std::to_string(x.vibratoSweep) +
                        " is set to " + std::to_string(MaxAutoVibratoSweep) +
                        ", the longest the player allows");
    ins.autoVibratoSweep = MaxAutoVibratoSweep;
  }
  ins.autoVibratoDepth = x.vibratoDepth;
  if (x.vibratoDepth > MaxAutoVibratoDepth) {
    warnings->push_back(where + ": auto-vibrato depth " + std::to_string(x.vibratoDepth) +
                        " is set to " + std::to_string(MaxAutoVibratoDepth));
    ins.autoVibratoDepth = MaxAutoVibratoDepth;
  }
  ins.autoVibratoRate = x.vibratoRate;
  ins.volumeEnvelope = MapEnvelope(x.volumeEnvelope, true, where, warnings);
  ins.panningEnvelope = MapEnvelope(x.panningEnvelope, false, where, warnings);
  for (size_t s = 0; s < x.samples.size(); ++s) {
    const std::string swhere =
        where + ", " + Named("sample " + std::to_string(s), x.samples[s].name);
    ins.samples.push_back(MapSample(x.samples[s], swhere, warnings));
  }
  return ins;
}

// ---- the song ------------------------------------------------------------------------

bool Convert(const XmModule& xm, const HeaderNeeds& needs, ImageSong* song,
            std::vector<std::string>* warnings, std::string* error) {
  song->songLength = xm.songLength;
  song->restartPosition = xm.restartPosition;
  if (xm.restartPosition >= xm.songLength) {
    warnings->push_back("restart position " + HexNumber(xm.restartPosition) + " lies past the song's last " +
                        OrderName(xm.songLength - 1u) + "; the song restarts at " + OrderName(0));
    song->restartPosition = 0;
  }
  song->channelCount = xm.channelCount;
  if (xm.speed == 0 || xm.tempo == 0) {
    *error = xm.speed == 0 ? "the initial speed is 0" : "the initial tempo is 0";
    return false;
  }
  song->initialSpeed = static_cast<uint8_t>(xm.speed > MaxInitialSpeed ? MaxInitialSpeed : xm.speed);
  if (xm.speed > MaxInitialSpeed) {
    warnings->push_back("initial speed " + std::to_string(xm.speed) + " is set to " +
                        std::to_string(MaxInitialSpeed) + ", the most the player allows");
  }
  song->initialTempo = static_cast<uint8_t>(xm.tempo > 255 ? 255 : xm.tempo);
  if (xm.tempo > 255) {
    warnings->push_back("initial tempo " + std::to_string(xm.tempo) + " is set to 255");
  }
  const bool linear = (xm.flags & XmLinearFrequencies) != 0;
  song->moduleFlags = static_cast<uint16_t>((linear ? LinearPeriods : 0) | needs.moduleFlags);
  song->minPeriod = linear ? needs.linearMinPeriod : AmigaMinPeriod;
  song->maxPeriod = linear ? LinearMaxPeriod : AmigaMaxPeriod;
  std::memset(song->channelPanning, 128, sizeof song->channelPanning);

  CommandWarnings commands;
  song->patterns.resize(xm.patterns.size());
  for (size_t p = 0; p < xm.patterns.size(); ++p) {
    song->patterns[p] =
        PackPattern(xm.patterns[p], static_cast<uint32_t>(p), xm.channelCount, &commands);
    if (xm.patterns[p].trailingBytes != 0) {
      warnings->push_back(PatternName(static_cast<uint32_t>(p)) + ": " +
                          std::to_string(xm.patterns[p].trailingBytes) +
                          " bytes of packed data after its last row are ignored");
    }
  }
  // Orders past the song length are never played; they are written as 0. An order that
  // names a pattern the file does not hold plays an empty 64-row pattern, as in trackers.
  for (uint32_t i = 0; i < xm.songLength; ++i) {
    const uint32_t p = xm.orders[i];
    song->orders[i] = static_cast<uint8_t>(p);
    if (p < song->patterns.size() && !song->patterns[p].empty()) continue;
    warnings->push_back(OrderName(i) + " names " + PatternName(p) +
                        ", which the file does not hold; an empty pattern of 64 rows is used");
    if (song->patterns.size() <= p) song->patterns.resize(p + 1);
    song->patterns[p] = EmptyPattern(64);
  }
  commands.Flush(warnings);

  for (size_t i = 0; i < xm.instruments.size(); ++i) {
    song->instruments.push_back(
        MapInstrument(xm.instruments[i], static_cast<uint32_t>(i + 1),
                      (needs.moduleFlags & MissingSampleStops) != 0, warnings));
  }
  if (xm.trailingBytes != 0) {
    warnings->push_back(std::to_string(xm.trailingBytes) +
                        " bytes after the last instrument are ignored");
  }
  return true;
}

}  // namespace

bool IsXmFile(const uint8_t* data, size_t size) {
  return data != nullptr && size >= 17 && std::memcmp(data, "Extended Module: ", 17) == 0;
}

bool ImportXm(const uint8_t* data, size_t size, std::vector<uint8_t>* image,
             std::vector<std::string>* warnings, std::string* error) {
  return ImportXm(data, size, XmImportOptions(), image, warnings, error);
}

bool ImportXm(const uint8_t* data, size_t size, const XmImportOptions& options,
             std::vector<uint8_t>* image, std::vector<std::string>* warnings,
             std::string* error) {
  image->clear();
  std::vector<std::string> local;
  std::vector<std::string>* w = warnings != nullptr ? warnings : &local;
  XmModule xm;
  if (!ReadXmFile(data, size, &xm, error)) return false;
  const HeaderNeeds needs = ConvertForPlayer(options, &xm, w);
  ImageSong song;
  if (!Convert(xm, needs, &song, w, error)) return false;
  *image = WriteModuleImage(song);
  return true;
}
