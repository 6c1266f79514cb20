// Conversions of single cells and envelopes, and warnings about what no rewrite makes
// equal.
#include "music/import/conversions.h"

#include <cstdint>
#include <set>

#include "music/import/song_walk.h"

namespace xmimport {

void FixPanning(XmModule* xm, std::vector<std::string>* notes) {
  uint32_t rounded = 0, moved = 0;
  for (XmPattern& pat : xm->patterns) {
    for (XmCell& c : pat.cells) {
      if (ExtendedCommand(c) == EffectSetPanningCoarse) {
        c.effect = EffectSetPanning;
        c.parameter = static_cast<uint8_t>(16 * (c.parameter & 15));
        ++moved;
      }
      if ((c.volume >> 4) != VolumeColumnPanning) continue;
      const uint32_t y = c.volume & 15;
      if (c.effect == 0 && c.parameter == 0) {
        c.volume = 0;
        c.effect = EffectSetPanning;
        c.parameter = static_cast<uint8_t>(16 * y);
        ++moved;
      } else {
        const uint32_t nearest = (32 * y + 17) / 34;  // round(16y / 17)
        if (nearest != y) ++rounded;
        c.volume = static_cast<uint8_t>((VolumeColumnPanning << 4) | nearest);
      }
    }
  }
  if (moved + rounded == 0) return;
  notes->push_back("converted: panning set by Cy and E8y (steps of 16 in a tracker, of 17 in the player) "
                   "written as 8xx in " + Count(moved, "cell") + " and rounded to the nearest step the "
                   "player has in " + std::to_string(rounded));
}

// ---- note delay --------------------------------------------------------------------------

// A note delayed by EDy with an instrument starts in a tracker at the sample's volume and
// panning; the player's delayed note keeps the channel's. Writing the volume into the cell
// would set it on the row's first tick, bringing back a note silenced before it for the
// delay's ticks, and cannot be done where the volume column is taken. So the image is
// marked instead: the player then starts the delayed note as a tracker does.
uint16_t StartDelayedNotesAsTrackers(const XmModule& xm, std::vector<std::string>* notes) {
  uint32_t delayed = 0;
  for (const XmPattern& pat : xm.patterns) {
    for (const XmCell& c : pat.cells) {
      if (ExtendedCommand(c) != EffectNoteDelay || (c.parameter & 15) == 0) continue;
      if (IsNote(c.note) && c.instrument != 0 && c.instrument <= xm.instruments.size()) ++delayed;
    }
  }
  if (delayed == 0) return 0;
  notes->push_back("converted: " + std::to_string(delayed) +
                   " delayed notes (EDy) with an instrument start at their sample's volume and "
                   "panning, as in a tracker (the image is marked for it)");
  return DelayedNoteVolume;
}

// ---- notes that find no sample ---------------------------------------------------------------

// A note with an instrument number the song does not have, or whose instrument maps it
// past its samples, starts an empty sample in a tracker and so stops the channel; the
// player lets the sounding sample play on. Where a note played does that, the image is
// marked for the player to stop the channel too.
uint16_t StopAtMissingSamples(const XmModule& xm, std::vector<std::string>* notes) {
  const uint32_t channels = xm.channelCount;
  std::vector<uint32_t> instrument(channels, 0);
  std::set<const XmCell*> cells;
  std::string first;
  WalkSong(xm, [&](uint32_t p, uint32_t row, uint32_t, uint32_t, uint32_t) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const XmCell& c = xm.patterns[p].cells[static_cast<size_t>(row) * channels + ch];
      if (c.instrument != 0) instrument[ch] = c.instrument;
      if (!IsNote(c.note) || IsTonePortamento(c) || instrument[ch] == 0) continue;
      const uint32_t n = instrument[ch];
      const bool missing = n > xm.instruments.size() ||
                           xm.instruments[n - 1].keyMap[c.note - 1] >= xm.instruments[n - 1].samples.size();
      if (missing && cells.insert(&c).second && cells.size() == 1) first = Place(p, row, ch);
    }
  });
  if (cells.empty()) return 0;
  notes->push_back("converted: " + std::to_string(cells.size()) +
                   " notes that find no sample (an instrument the song does not have, or a key "
                   "map past its samples) stop the channel, as in a tracker (the first at " +
                   first + "; the image is marked for it)");
  return MissingSampleStops;
}

// ---- note cut and sample offset ------------------------------------------------------------

// EC0 cuts the note on the row's first tick in a tracker; the player's note cut never acts
// on the tick the row is read. C00 sets the volume to 0 on that very tick, the same thing.
void CutAtOnce(XmModule* xm, std::vector<std::string>* notes) {
  uint32_t cuts = 0;
  for (XmPattern& pat : xm->patterns) {
    for (XmCell& c : pat.cells) {
      if (ExtendedCommand(c) == EffectNoteCut && (c.parameter & 15) == 0) {
        c.effect = EffectSetVolume;
        c.parameter = 0;
        ++cuts;
      }
    }
  }
  if (cuts != 0) {
    notes->push_back("converted: " + std::to_string(cuts) +
                     " note cuts EC0 written as C00 (a tracker cuts at once, the player's "
                     "EC0 never on the row's first tick)");
  }
}

// A note started past the end of its sample by 9xx stays silent in a tracker, looped or
// not; the player, on a looped sample, wraps the start into the loop and plays it.
void WarnOffsetsPastTheEnd(const XmModule& xm, std::vector<std::string>* notes) {
  const uint32_t channels = xm.channelCount;
  std::vector<uint32_t> instrument(channels, 0), memory(channels, 0);
  std::set<const XmCell*> cells;
  std::string first;
  WalkSong(xm, [&](uint32_t p, uint32_t row, uint32_t, uint32_t, uint32_t) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const XmCell& c = xm.patterns[p].cells[static_cast<size_t>(row) * channels + ch];
      if (c.instrument != 0) instrument[ch] = c.instrument;
      if (c.effect != EffectSampleOffset) continue;
      if (c.parameter != 0) memory[ch] = c.parameter;
      if (c.note < 1 || c.note > NoteCount || IsTonePortamento(c)) continue;
      if (instrument[ch] < 1 || instrument[ch] > xm.instruments.size()) continue;
      const XmInstrument& ins = xm.instruments[instrument[ch] - 1];
      const uint32_t s = ins.keyMap[c.note - 1];
      if (s >= ins.samples.size()) continue;
      const XmSample& smp = ins.samples[s];
      if ((smp.type & XmLoopMask) == 0 || smp.loopLengthBytes == 0) continue;
      const uint64_t length = smp.points.size();
      if (static_cast<uint64_t>(memory[ch]) * 256 < length) continue;
      if (cells.insert(&c).second && cells.size() == 1) first = Place(p, row, ch);
    }
  });
  if (cells.empty()) return;
  notes->push_back(first + ": sample offset starts a looped sample past its end, where a "
                   "tracker plays nothing and the player plays its loop (" +
                   std::to_string(cells.size()) + " cells in all)");
}

// ---- what cannot be converted --------------------------------------------------------------

// Commands whose timing or rounding differ in the player and that no rewrite of the cell
// makes equal: tremor keeps other on and off ticks than a tracker's, and glissando rounds
// a pitch halfway between two notes down where a tracker rounds it up.
void WarnOtherDifferences(const XmModule& xm, std::vector<std::string>* notes) {
  struct Kind {
    const char* text;
    uint32_t count = 0;
    std::string first;
  } tremor{"tremor (Txy) keeps other on and off ticks in the player than in a tracker", 0, {}},
      glissando{"glissando (E3y) rounds a pitch halfway between two notes down in the player, up "
                "in a tracker", 0, {}};
  const uint32_t channels = xm.channelCount;
  for (uint32_t p = 0; p < xm.patterns.size(); ++p) {
    const XmPattern& pat = xm.patterns[p];
    for (uint32_t i = 0; i < pat.cells.size(); ++i) {
      const XmCell& c = pat.cells[i];
      Kind* kind = nullptr;
      if (c.effect == EffectTremor) kind = &tremor;
      if (ExtendedCommand(c) == EffectGlissando && (c.parameter & 15) != 0) kind = &glissando;
      if (kind != nullptr && kind->count++ == 0) kind->first = Place(p, i / channels, i % channels);
    }
  }
  for (const Kind* kind : {&tremor, &glissando}) {
    if (kind->count != 0) {
      notes->push_back(kind->first + ": " + kind->text + " (" + std::to_string(kind->count) +
                       " cells in all)");
    }
  }
}

// ---- instrument without a note --------------------------------------------------------------

// An instrument number without a note takes a released note back in a tracker: the key is
// held again, the volume, fadeout and envelopes start over, and the sample plays on. The
// player does that only for a held note. A note with tone portamento to the note already
// sounding, with the instrument, does it in the player too without restarting the sample:
// the cell gets the channel's last note and F0 in its volume column, or 300 in its effect
// column. On a held note that cell does what the instrument alone did.
void RekeyReleasedNotes(XmModule* xm, std::vector<std::string>* notes) {
  const XmModule song = *xm;
  const uint32_t channels = song.channelCount;
  std::vector<uint8_t> last(channels, 0);
  std::vector<bool> released(channels, false);
  std::set<const XmCell*> seen;
  uint32_t rekeyed = 0, stuck = 0;
  std::string firstStuck;
  WalkSong(song, [&](uint32_t p, uint32_t row, uint32_t, uint32_t, uint32_t) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const size_t at = static_cast<size_t>(row) * channels + ch;
      const XmCell& c = song.patterns[p].cells[at];
      const bool keyOff = c.note == NoteCount + 1 || c.effect == EffectKeyOff;
      if (c.instrument != 0 && c.note == 0 && released[ch] && last[ch] != 0 && !keyOff &&
          seen.insert(&c).second) {
        XmCell& out = xm->patterns[p].cells[at];
        if (out.volume < 0x10) {
          out.note = last[ch];
          out.volume = VolumeColumnTonePortamento << 4;
          ++rekeyed;
        } else if (out.effect == 0 && out.parameter == 0) {
          out.note = last[ch];
          out.effect = EffectTonePortamento;
          ++rekeyed;
        } else if (stuck++ == 0) {
          firstStuck = Place(p, row, ch);
        }
      }
      if (c.note >= 1 && c.note <= NoteCount) last[ch] = c.note;
      if (keyOff) {
        released[ch] = true;
      } else if (c.instrument != 0) {
        released[ch] = false;
      }
    }
  });
  if (rekeyed != 0) {
    notes->push_back("converted: " + std::to_string(rekeyed) +
                     " instruments given without a note on a released note take it back, as "
                     "in a tracker (the cell gets the note with tone portamento)");
  }
  if (stuck != 0) {
    notes->push_back(firstStuck + ": an instrument without a note does not take the released "
                     "note back in the player, and the cell has no room to make it (" +
                     std::to_string(stuck) + " cells in all)");
  }
}

// ---- envelope loops ------------------------------------------------------------------------

// On the tick a tracker's envelope reaches its loop end it is already back at the loop
// start and shows the start's value; the player shows the end's value for that tick and
// goes on from the start one tick later. So the loop end takes the start's value, and the
// tick before it keeps the value it had on the way there, as a point of its own. A loop end
// that is also the sustain point keeps its value for the held note.
void MatchEnvelopeLoops(XmModule* xm, std::vector<std::string>* notes) {
  uint32_t matched = 0, full = 0;
  std::string firstFull;
  for (size_t n = 0; n < xm->instruments.size(); ++n) {
    for (XmEnvelope* e : {&xm->instruments[n].volumeEnvelope, &xm->instruments[n].panningEnvelope}) {
      const uint32_t start = e->loopStartPoint, end = e->loopEndPoint;
      if ((e->flags & (XmEnvelopeOn | XmEnvelopeLoop)) != (XmEnvelopeOn | XmEnvelopeLoop) || e->pointCount > 12 || start >= end || end >= e->pointCount) continue;
      if ((e->flags & XmEnvelopeSustain) != 0 && e->sustainPoint == end) continue;
      if (e->value[start] == e->value[end] || e->tick[end - 1] >= e->tick[end]) continue;
      const int32_t length = e->tick[end] - e->tick[end - 1];
      if (length >= 2) {
        if (e->pointCount == 12) {
          if (full++ == 0) {
            firstFull = "instrument " + std::to_string(n + 1) + ": " +
                        (e == &xm->instruments[n].volumeEnvelope ? "volume" : "panning") + " envelope";
          }
          continue;
        }
        for (uint32_t i = e->pointCount; i > end; --i) {
          e->tick[i] = e->tick[i - 1];
          e->value[i] = e->value[i - 1];
        }
        // The value the player interpolates one tick before the loop end.
        const int64_t from = e->value[end - 1], to = e->value[end + 1];
        e->tick[end] = static_cast<uint16_t>(e->tick[end + 1] - 1);
        e->value[end] = static_cast<uint16_t>(from + (to - from) * (length - 1) / length);
        ++e->pointCount;
        ++e->loopEndPoint;
        if (e->sustainPoint > end) ++e->sustainPoint;
      }
      e->value[e->loopEndPoint] = e->value[start];
      ++matched;
    }
  }
  if (matched != 0) {
    notes->push_back("converted: " + std::to_string(matched) +
                     " envelope loops end on their start's value, as a tracker shows on the "
                     "tick it loops");
  }
  if (full != 0) {
    notes->push_back(firstFull + " has 12 points and a loop whose ends differ (" +
                     std::to_string(full) + " envelopes in all): on the tick it loops the "
                     "player plays the loop end's value where a tracker is back at the start");
  }
}

}  // namespace xmimport
