// Conversions that make the player sound like an XM tracker where it can, and the
// warnings where it cannot. The player itself is fixed; the differences dealt with here:
//
// Pitch: the player keeps a note's frequency step to 2/1024 point per frame, truncated,
// so a note plays flat by up to two units of its step: 17 cents at note 49 of a sample
// without relative note, twice that an octave lower. A sample resampled to 2^k times its
// points plays the same notes with 2^k times the step and 1/2^k the error; its relative
// note rises by 12k to keep the pitch. The step of each note is known exactly, so a small
// nudge of the pitch offset also centres what error is left on the notes played. Samples
// of one fine tune are resampled and nudged alike, so that equal notes keep equal steps.
// A sample started with 9xx can only be resampled while 2^k times its largest offset still
// fits the command; where the offsets stop it, the cell is named, since a long sample
// played off pitch drifts audibly against the song's rows.
//
// Tick length: the player's ticks are exact to 1/256 frame, a tracker's whole frames; rows
// are played one tempo step faster here and there to keep the tracker's time.
//
// Vibrato: the player advances the vibrato position by 2x per tick for a speed x, a
// tracker by 4x; speeds are doubled (up to 15, the most a nibble holds).
//
// Panning: Cy in the volume column and E8y set 17y in the player, 16y in a tracker.
//
// Arpeggio: the player's arpeggio runs on from tick to tick across rows and only a new
// note restarts it; a tracker's note depends on the tick within the row. Each row's
// offsets are rewritten for the step the player is at; what still differs is reported.
//
// Smaller ones: a delayed note's volume, the value on the tick an envelope loops, EC0,
// and an instrument without a note after a key off. Tremor, glissando and sample offsets
// past the end of a looped sample are reported.
#include "music/import/xm_convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "music/player/commands.h"
#include "music/player/mixer.h"
#include "music/player/module_format.h"
#include "music/player/pitch.h"

namespace xmimport {

namespace {

constexpr uint32_t kMaxRetuneShift = 3;     // at most 8 times the points
// A short sample (a single cycle of a chip waveform, held for whole notes) may go on to 64
// times its points while it stays within kShortSamplePoints: it costs little, and such
// tones are where a cent shows most, in how they beat against each other.
constexpr uint32_t kMaxShortRetuneShift = 6;
constexpr uint64_t kShortSamplePoints = 4096;
// A sample whose notes all play within kRetuneToleranceCents of the target is left as it
// is; one that is retuned is brought within kRetuneTargetCents where the growth cap lets
// it: notes that sound together (chords, unisons in two channels) beat against each
// other, and a few cents already change how fast.
constexpr double kRetuneToleranceCents = 5.0;
constexpr double kRetuneTargetCents = 1.0;
constexpr int32_t kNudgeLow = -8;           // 1/256 semitone
constexpr int32_t kNudgeHigh = 24;
// The highest note (with the sample's relative note) within the player's period limits:
// the usual one, and the wide one a retuned song gets.
constexpr int32_t kHighestNote = 49 - kLinearMinPeriod / 256;
constexpr int32_t kHighestRetunedNote = 49 - kLinearWideMinPeriod / 256;
constexpr int32_t kMaxRelativeNote = 95;
constexpr uint8_t kVolumeVibratoSpeed = 0xA;  // Ay in the volume column
constexpr uint8_t kVolumeVibrato = 0xB;       // By
constexpr uint8_t kVolumePanning = 0xC;       // Cy
constexpr uint8_t kXmSetPanningCoarse = 8;    // E8y
constexpr uint8_t kXmPatternLoop = 6;         // E6y
constexpr uint8_t kXmNoteDelay = 0xD;         // EDy
constexpr uint8_t kXmNoteCut = 0xC;           // ECy
constexpr uint8_t kXmPatternDelay = 0xE;      // EEy
constexpr uint8_t kXmExtraFinePortamento = 33;  // Xxy
// From this linear period on the player's frequency step is 0 (PitchCurve 70 or less): the
// sample stands still.
constexpr int64_t kSilentPeriod = 20161;

std::string Place(uint32_t pattern, uint32_t row, uint32_t channel) {
  return "pattern " + std::to_string(pattern) + ", row " + std::to_string(row) + ", channel " +
         std::to_string(channel);
}

bool IsTonePortamento(const XmCell& c) {
  return c.effect == EffectTonePortamento || c.effect == EffectTonePortamentoVolumeSlide ||
         (c.volume >> 4) == VolumeColumnTonePortamento;
}

// Walks the song in the order it plays, once through: each row with the speed and tempo
// it plays at and the number of times it plays (pattern delay). Jumps and breaks are
// followed; a row met again ends the walk (the song's loop).
template <typename RowFn>
void WalkSong(const XmModule& xm, RowFn&& onRow) {
  uint32_t order = 0;
  uint32_t row = 0;
  // As the image will have them: speeds above the player's most, and tempos above 255, are
  // brought down by the import.
  uint32_t speed = std::min<uint32_t>(xm.speed, MaxInitialSpeed);
  uint32_t tempo = std::min<uint32_t>(xm.tempo, 255);
  std::set<uint64_t> seen;
  const uint32_t channels = xm.channelCount;
  while (order < xm.songLength) {
    const uint32_t p = xm.orders[order];
    if (p >= xm.patterns.size() || xm.patterns[p].rows == 0) {
      ++order;
      row = 0;
      continue;
    }
    const XmPattern& pat = xm.patterns[p];
    if (row >= pat.rows) row = 0;
    if (!seen.insert((static_cast<uint64_t>(order) << 32) | row).second) break;
    int32_t jump = -1;
    int32_t breakRow = -1;
    uint32_t repeats = 1;
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const XmCell& c = pat.cells[static_cast<size_t>(row) * channels + ch];
      if (c.effect == EffectSpeedTempo && c.parameter > 0 && c.parameter < 32) speed = c.parameter;
      if (c.effect == EffectSpeedTempo && c.parameter >= 32) tempo = c.parameter;
      if (c.effect == EffectPositionJump) jump = c.parameter;
      if (c.effect == EffectPatternBreak) breakRow = (c.parameter >> 4) * 10 + (c.parameter & 15);
      if (c.effect == EffectExtended && (c.parameter >> 4) == kXmPatternDelay) repeats = 1 + (c.parameter & 15);
    }
    onRow(p, row, speed, tempo, repeats);
    if (jump >= 0 || breakRow >= 0) {
      order = jump >= 0 ? static_cast<uint32_t>(jump) : order + 1;
      row = breakRow >= 0 ? static_cast<uint32_t>(breakRow) : 0;
    } else if (++row >= pat.rows) {
      ++order;
      row = 0;
    }
  }
}

// ---- pitch -----------------------------------------------------------------------------

// What the song does with one sample: how often it plays each note, and the sample
// offsets it starts it at.
struct SampleUse {
  uint32_t notes[NoteCount + 16] = {};  // arpeggios reach up to 15 semitones above
  uint32_t maxOffset = 0;
  std::string maxOffsetPlace;  // the first cell that starts it at maxOffset
  // The largest period portamento slides take its notes to, as its own points play them.
  // Slid down far enough, the player's step becomes 0 and the sample holds still, as in a
  // tracker; a resampled sample would still be playing there.
  int64_t lowestPitch = kLinearMinPeriod;
};

struct Candidate {
  uint32_t shift = 0;
  int32_t nudge = 0;
  double worstCents = 0;
};

double ErrorCents(uint32_t note, int32_t offset, uint32_t shift, int32_t nudge) {
  const double want = TrackerStep(note, offset) * static_cast<double>(1u << shift);
  const uint32_t got = PlayerStep(note, offset + static_cast<int32_t>(3072 * shift) + nudge, kLinearWideMinPeriod);
  return 1200.0 * std::log2(static_cast<double>(got) / want);
}

uint32_t HighestNote(const SampleUse& use) {
  for (uint32_t n = NoteCount + 15; n >= 1; --n) {
    if (use.notes[n - 1] != 0) return n;
  }
  return 0;
}

struct SampleRef {
  uint32_t instrument;
  uint32_t sample;
  bool operator<(const SampleRef& o) const {
    return instrument != o.instrument ? instrument < o.instrument : sample < o.sample;
  }
};

std::map<SampleRef, SampleUse> GatherSampleUse(const XmModule& xm) {
  std::map<SampleRef, SampleUse> uses;
  const uint32_t channels = xm.channelCount;
  std::vector<uint32_t> instrument(channels, 0), note(channels, 0), offset(channels, 0);
  std::vector<SampleUse*> current(channels, nullptr);
  // Portamento: the period each channel has slid to (as the sample's own points would
  // play it, within the player's limits), and each slide's memory.
  std::vector<int64_t> period(channels, 0);
  std::vector<std::array<uint32_t, 6>> memory(channels, std::array<uint32_t, 6>{});
  WalkSong(xm, [&](uint32_t p, uint32_t row, uint32_t speed, uint32_t, uint32_t repeats) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const XmCell& c = xm.patterns[p].cells[static_cast<size_t>(row) * channels + ch];
      if (c.instrument != 0) instrument[ch] = c.instrument;
      if (c.note >= 1 && c.note <= NoteCount) {
        const uint32_t i = instrument[ch];
        if (!IsTonePortamento(c) && i >= 1 && i <= xm.instruments.size()) {
          const XmInstrument& ins = xm.instruments[i - 1];
          const uint32_t s = ins.keyMap[c.note - 1];
          current[ch] = s < ins.samples.size() ? &uses[SampleRef{i - 1, s}] : nullptr;
          if (current[ch] != nullptr) {
            const XmSample& smp = ins.samples[s];
            period[ch] = (49 - static_cast<int64_t>(c.note)) * 256 - (smp.relativeNote * 256 + smp.fineTune * 2);
          }
        }
        note[ch] = c.note;
        if (current[ch] != nullptr) ++current[ch]->notes[c.note - 1];
      }
      SampleUse* use = current[ch];
      if (use == nullptr) continue;
      // Slides down and up on every tick but the row's first; fine and extra-fine slides
      // once. Slot: the slide's memory.
      const uint32_t x = c.parameter >> 4, y = c.parameter & 15;
      const int64_t ticks = static_cast<int64_t>(speed) * repeats - 1;
      auto slide = [&](uint32_t slot, uint32_t given, int64_t units) {
        if (given != 0) memory[ch][slot] = given;
        period[ch] = std::min<int64_t>(std::max<int64_t>(period[ch] + units * memory[ch][slot], kLinearMinPeriod),
                                       kLinearMaxPeriod);
      };
      if (c.effect == EffectPortamentoDown) slide(0, c.parameter, 16 * ticks);
      if (c.effect == EffectPortamentoUp) slide(1, c.parameter, -16 * ticks);
      if (c.effect == EffectExtended && x == 2) slide(2, y, 16);
      if (c.effect == EffectExtended && x == 1) slide(3, y, -16);
      if (c.effect == kXmExtraFinePortamento && x == 2) slide(4, y, 4);
      if (c.effect == kXmExtraFinePortamento && x == 1) slide(5, y, -4);
      use->lowestPitch = std::max(use->lowestPitch, period[ch]);
      if (c.effect == EffectArpeggio && c.parameter != 0 && note[ch] != 0) {
        ++use->notes[note[ch] + (c.parameter >> 4) - 1];
        ++use->notes[note[ch] + (c.parameter & 15) - 1];
      }
      if (c.effect == EffectSampleOffset) {
        if (c.parameter != 0) offset[ch] = c.parameter;
        if (offset[ch] > use->maxOffset) {
          use->maxOffset = offset[ch];
          use->maxOffsetPlace = Place(p, row, ch);
        }
      }
    }
  });
  return uses;
}

// A loop the converter can carry over: inside the sample, of a known type.
bool PlainLoop(const XmSample& s, uint32_t* type, uint32_t* start, uint32_t* end) {
  const uint32_t unit = (s.type & kXm16Bit) ? 2 : 1;
  const uint32_t length = static_cast<uint32_t>(s.points.size());
  *type = s.type & kXmLoopMask;
  *start = s.loopStartBytes / unit;
  const uint32_t loopLength = s.loopLengthBytes / unit;
  if (*type == 3 || (s.lengthBytes % unit) != 0) return false;
  if (*type == 0 || loopLength == 0) {
    *type = 0;
    *start = 0;
    *end = length;
    return true;
  }
  if (*start >= length || loopLength > length - *start) return false;
  *end = *start + loopLength;
  return true;
}

// The sample-offset command counts in 256 points of the sample as it was: on a resampled
// sample its parameter is scaled. 900 repeats the channel's last offset, which may have
// been scaled for another sample, so it is written out as the offset it repeats.
uint32_t ScaleSampleOffsets(const std::map<SampleRef, uint32_t>& shiftOf, XmModule* xm) {
  if (shiftOf.empty()) return 0;
  const uint32_t channels = xm->channelCount;
  std::vector<uint32_t> instrument(channels, 0), memory(channels, 0);
  std::vector<uint32_t> shift(channels, 0);
  std::map<const XmCell*, uint8_t> written;  // the parameter each rewritten cell had
  uint32_t scaled = 0;
  WalkSong(*xm, [&](uint32_t p, uint32_t row, uint32_t, uint32_t, uint32_t) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      XmCell& c = xm->patterns[p].cells[static_cast<size_t>(row) * channels + ch];
      if (c.instrument != 0) instrument[ch] = c.instrument;
      if (c.note >= 1 && c.note <= NoteCount && !IsTonePortamento(c) && instrument[ch] != 0 &&
          instrument[ch] <= xm->instruments.size()) {
        const XmInstrument& ins = xm->instruments[instrument[ch] - 1];
        const auto it = shiftOf.find(SampleRef{instrument[ch] - 1, ins.keyMap[c.note - 1]});
        shift[ch] = it == shiftOf.end() ? 0 : it->second;
      }
      if (c.effect != EffectSampleOffset) continue;
      const auto seen = written.find(&c);
      const uint8_t given = seen != written.end() ? seen->second : c.parameter;
      if (given != 0) memory[ch] = given;
      if (seen != written.end() || memory[ch] == 0) continue;
      written[&c] = given;
      const uint32_t value = std::min<uint32_t>(255, memory[ch] << shift[ch]);
      if (value != c.parameter) ++scaled;
      c.parameter = static_cast<uint8_t>(value);
    }
  });
  return scaled;
}

// Returns true when a retuned sample plays notes above the usual period limit.
bool Retune(const XmImportOptions& options, XmModule* xm, std::vector<std::string>* notes) {
  if ((xm->flags & 1) == 0) return false;  // Amiga periods: steps come from another formula
  const std::map<SampleRef, SampleUse> uses = GatherSampleUse(*xm);

  struct Plan {
    SampleRef ref;
    const SampleUse* use;
    int32_t offset;        // relative note and fine tune, 1/256 semitone
    bool needed;           // some note plays more than the tolerance off as it is
    uint32_t maxShift;     // the most resampling its notes, offsets and slides allow
    bool offsetBound;      // a larger shift would take a sample offset past 9FF
    uint64_t bytes;
    uint32_t shift = 0;
    Candidate pick;
    uint32_t wanted = 0;   // the smallest shift that reaches the target on its own
  };
  std::vector<Plan> plans;
  uint64_t totalBytes = 0;
  for (const XmInstrument& ins : xm->instruments) {
    for (const XmSample& s : ins.samples) totalBytes += s.points.size() * ((s.type & kXm16Bit) ? 2 : 1);
  }
  for (const auto& [ref, use] : uses) {
    const XmSample& s = xm->instruments[ref.instrument].samples[ref.sample];
    const int32_t offset = s.relativeNote * 256 + s.fineTune * 2;
    double worst = 0;
    for (uint32_t n = 1; n <= NoteCount; ++n) {
      if (use.notes[n - 1] != 0) worst = std::max(worst, std::fabs(ErrorCents(n, offset, 0, 0)));
    }
    uint32_t type = 0, start = 0, end = static_cast<uint32_t>(s.points.size());
    const bool resampleable = PlainLoop(s, &type, &start, &end) && !s.points.empty();
    Plan plan{ref, &use, offset, worst > kRetuneToleranceCents, 0, false,
              static_cast<uint64_t>(end) * ((s.type & kXm16Bit) ? 2 : 1), 0, {}, 0};
    for (uint32_t shift = 1; shift <= kMaxShortRetuneShift; ++shift) {
      if (!resampleable) break;
      if (shift > kMaxRetuneShift && (static_cast<uint64_t>(end) << shift) > kShortSamplePoints) break;
      if ((use.maxOffset << shift) > 255) {
        plan.offsetBound = true;
        break;
      }
      if (use.lowestPitch >= kSilentPeriod) break;
      if (s.relativeNote + 12 * static_cast<int32_t>(shift) > kMaxRelativeNote) break;
      if (static_cast<int32_t>(HighestNote(use)) + s.relativeNote + 12 * static_cast<int32_t>(shift) >
          kHighestRetunedNote) break;
      plan.maxShift = shift;
    }
    plans.push_back(plan);
  }

  auto WorstCents = [](const Plan& p, uint32_t shift, int32_t nudge) {
    double worst = 0;
    for (uint32_t note = 1; note <= NoteCount; ++note) {
      if (p.use->notes[note - 1] != 0) worst = std::max(worst, std::fabs(ErrorCents(note, p.offset, shift, nudge)));
    }
    return worst;
  };
  // The nudge that plays the members' notes closest to a tracker's pitch, weighted by how
  // often each is played (a note heard once should not pull all others off); ties go to
  // the smallest nudge.
  auto BestNudge = [](const std::vector<Plan*>& members, uint32_t shift) {
    int32_t best = 0;
    double bestSquares = 1e300;
    for (int32_t n = kNudgeLow; n <= kNudgeHigh; ++n) {
      double squares = 0;
      for (const Plan* p : members) {
        for (uint32_t note = 1; note <= NoteCount; ++note) {
          if (p->use->notes[note - 1] == 0) continue;
          const double e = ErrorCents(note, p->offset, shift, n);
          squares += p->use->notes[note - 1] * e * e;
        }
      }
      if (squares < bestSquares * (1 - 1e-9) ||
          (squares <= bestSquares * (1 + 1e-9) && std::abs(n) < std::abs(best))) {
        bestSquares = squares;
        best = n;
      }
    }
    return best;
  };
  // The smallest shift at which a sample alone would play within the target.
  for (Plan& p : plans) {
    p.wanted = p.maxShift;
    for (uint32_t shift = 0; shift <= p.maxShift; ++shift) {
      std::vector<Plan*> alone = {&p};
      if (WorstCents(p, shift, BestNudge(alone, shift)) <= kRetuneTargetCents) {
        p.wanted = shift;
        break;
      }
    }
  }

  // Samples of one fine tune play the same notes at the same pitch in a tracker, and
  // songs lean on it: unisons and octaves across channels and instruments. In the player
  // they stay exactly in tune only at the same steps, that is with the same resampling and
  // the same nudge. So a fine tune whose samples need retuning is retuned as a whole.
  auto tuning = [](const Plan& p) { return static_cast<uint32_t>(p.offset) & 255u; };
  std::set<uint32_t> retuned;
  for (const Plan& p : plans) {
    if (p.needed) retuned.insert(tuning(p));
  }
  if (retuned.empty()) return false;
  std::vector<Plan*> order;
  for (Plan& p : plans) {
    if (retuned.count(tuning(p)) != 0) order.push_back(&p);
  }
  // A fine tune is resampled as far as its neediest sample wants.
  std::map<uint32_t, uint32_t> groupShift;
  for (const Plan* p : order) {
    if (p->needed) groupShift[tuning(*p)] = std::max(groupShift[tuning(*p)], p->wanted);
  }
  // The growth budget goes one doubling at a time to all the samples of a fine tune, so
  // that they stay at equal steps as long as it lasts: at each doubling first to the ones
  // that need retuning, then to the ones that only follow their fine tune, the smallest
  // first.
  std::sort(order.begin(), order.end(), [](const Plan* a, const Plan* b) {
    if (a->needed != b->needed) return a->needed;
    return a->bytes < b->bytes;
  });
  const uint64_t budget = totalBytes * options.retuneGrowthPercent / 100;
  uint64_t grown = 0;
  for (uint32_t level = 1; level <= kMaxShortRetuneShift; ++level) {
    for (Plan* p : order) {
      if (p->shift + 1 != level || level > std::min(p->maxShift, groupShift[tuning(*p)])) continue;
      const uint64_t more = (p->bytes << level) - (p->bytes << p->shift);
      if (grown + more > budget) continue;
      grown += more;
      p->shift = level;
    }
  }
  uint32_t shortOfBudget = 0;
  for (const Plan* p : order) {
    if (p->needed && p->shift < p->wanted) ++shortOfBudget;
  }
  // One nudge for the samples of a fine tune at one shift, the best for all their notes.
  std::map<std::pair<uint32_t, uint32_t>, std::vector<Plan*>> together;
  for (Plan* p : order) together[{tuning(*p), p->shift}].push_back(p);
  for (auto& [key, members] : together) {
    const int32_t shared = key.second > 0 ? BestNudge(members, key.second) : 0;
    for (Plan* p : members) {
      // Left at its own points, a sample keeps its pitch where it was in tune, and gets a
      // nudge of its own where not: it cannot match the others exactly either way.
      const int32_t nudge = key.second > 0 ? shared : p->needed ? BestNudge({p}, 0) : 0;
      p->pick.shift = key.second;
      p->pick.nudge = nudge;
      p->pick.worstCents = WorstCents(*p, key.second, nudge);
    }
  }

  uint32_t resampled = 0, nudged = 0, stillOff = 0, offsetBound = 0;
  double worstLeft = 0, worstBound = 0;
  std::string firstOff, firstBound;
  std::map<SampleRef, uint32_t> shiftOf;
  bool wideRange = false;
  for (const Plan* plan : order) {
    const Candidate& pick = plan->pick;
    XmSample& s = xm->instruments[plan->ref.instrument].samples[plan->ref.sample];
    if (pick.shift > 0) {
      uint32_t type = 0, start = 0, end = 0;
      PlainLoop(s, &type, &start, &end);
      const uint32_t factor = 1u << pick.shift;
      const bool wide = (s.type & kXm16Bit) != 0;
      const uint32_t unit = wide ? 2 : 1;
      s.points = Upsample(s.points, type, start, end, factor, wide);
      s.lengthBytes = static_cast<uint32_t>(s.points.size()) * unit;
      s.loopStartBytes = start * factor * unit;
      s.loopLengthBytes = type == 0 ? 0 : (end - start) * factor * unit;
      s.relativeNote = static_cast<int8_t>(s.relativeNote + 12 * static_cast<int32_t>(pick.shift));
      wideRange |= static_cast<int32_t>(HighestNote(*plan->use)) + s.relativeNote > kHighestNote;
      shiftOf[plan->ref] = pick.shift;
      ++resampled;
    } else if (pick.nudge != 0) {
      ++nudged;
    }
    s.pitchNudge = static_cast<int16_t>(pick.nudge);
    if (pick.worstCents > kRetuneToleranceCents) {
      if (stillOff++ == 0) {
        firstOff = "instrument " + std::to_string(plan->ref.instrument + 1) + ", sample " +
                   std::to_string(plan->ref.sample);
      }
      worstLeft = std::max(worstLeft, pick.worstCents);
      // The sample offset command counts 256 points of the sample as it was; on 2^k
      // times the points it would have to count 256 * 2^k, and past 9FF it cannot.
      if (plan->offsetBound && pick.shift == plan->maxShift) {
        const SampleUse& use = *plan->use;
        if (offsetBound++ == 0) {
          char text[160];
          std::snprintf(text, sizeof text,
                        "%s: sample offset 9%02X keeps instrument %u, sample %u from being "
                        "resampled to larger steps",
                        use.maxOffsetPlace.c_str(), use.maxOffset, plan->ref.instrument + 1,
                        plan->ref.sample);
          firstBound = text;
        }
        worstBound = std::max(worstBound, pick.worstCents);
      }
    }
  }
  const uint32_t offsets = ScaleSampleOffsets(shiftOf, xm);
  std::string line = "converted: pitch of " + std::to_string(resampled + nudged) +
                     " samples, of fine tunes whose notes the player would play more than 5 "
                     "cents off (" + std::to_string(resampled) + " resampled to larger steps, " +
                     std::to_string(nudged) + " nudged in pitch only; samples of one fine tune "
                     "keep equal steps for equal notes); sample data " +
                     std::to_string(totalBytes) + " -> " + std::to_string(totalBytes + grown) +
                     " bytes";
  if (offsets != 0) line += "; " + std::to_string(offsets) + " sample offsets scaled with them";
  if (resampled + nudged != 0) notes->push_back(line);
  if (stillOff != 0) {
    char cents[16];
    std::snprintf(cents, sizeof cents, "%.1f", worstLeft);
    notes->push_back(firstOff + ": " + std::to_string(stillOff) +
                     " samples still play notes up to " + cents + " cents off a tracker's pitch" +
                     (shortOfBudget != 0 ? " (the growth cap stopped " + std::to_string(shortOfBudget) + ")" : "") +
                     "; tune the sample so the notes it plays have larger steps");
  }
  if (offsetBound != 0) {
    char cents[16];
    std::snprintf(cents, sizeof cents, "%.1f", worstBound);
    notes->push_back(firstBound + " (" + std::to_string(offsetBound) +
                     " samples in all); their notes play up to " + cents +
                     " cents off a tracker's pitch and drift against the song's ticks; start "
                     "such notes with smaller offsets or from a sample cut at the offset");
  }
  return wideRange;
}

// ---- vibrato and panning ---------------------------------------------------------------

// The player's vibrato position moves by 2x a tick where a tracker's moves by 4x. Up to
// speed 7 the speed is written doubled. Above it, a nibble cannot hold the double: there
// the cell runs the vibrato twice a tick instead, from its effect column and its volume
// column (B0), each at the tracker's speed and half the depth. The two steps sum to the
// tracker's vibrato, a quarter of a tick's movement ahead, 3 % shallower at speed 15.
// The player keeps one speed and one depth per channel for both columns; the song is
// walked in play order so that every cell finds them as it needs them, and cells that
// rely on them get them written out.
void ConvertVibrato(XmModule* xm, std::vector<std::string>* notes) {
  const XmModule song = *xm;
  const uint32_t channels = song.channelCount;
  struct Memory {
    uint32_t speed = 0, depth = 0;
  };
  std::vector<Memory> tracker(channels), player(channels);
  std::set<const XmCell*> seen;
  uint32_t doubled = 0, twice = 0, capped = 0, stuck = 0;
  std::string firstCapped, firstStuck;
  auto half = [](uint32_t depth) { return depth == 0 ? 0u : (depth + 1) / 2; };
  WalkSong(song, [&](uint32_t p, uint32_t row, uint32_t, uint32_t, uint32_t) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const size_t at = static_cast<size_t>(row) * channels + ch;
      const XmCell& c = song.patterns[p].cells[at];
      const uint32_t column = c.volume >> 4, y = c.volume & 15;
      const bool effect4 = c.effect == EffectVibrato, effect6 = c.effect == EffectVibratoVolumeSlide;
      const bool volumeSpeed = column == kVolumeVibratoSpeed, volumeVibrato = column == kVolumeVibrato;
      if (!effect4 && !effect6 && !volumeSpeed && !volumeVibrato) continue;
      Memory& t = tracker[ch];
      Memory& m = player[ch];
      // The tracker's speed and depth for this row: the volume column first, then the effect.
      if (volumeSpeed && y != 0) t.speed = y;
      if (volumeVibrato && y != 0) t.depth = y;
      if (effect4 && (c.parameter >> 4) != 0) t.speed = c.parameter >> 4;
      if (effect4 && (c.parameter & 15) != 0) t.depth = c.parameter & 15;
      XmCell& out = xm->patterns[p].cells[at];
      const bool first = seen.insert(&c).second;
      const bool fast = t.speed > 7;
      const Memory once{fast ? 15u : 2 * t.speed, t.depth};  // one step a tick
      const Memory split{t.speed, half(t.depth)};               // two steps a tick
      auto explicitly = [](const Memory& v) { return static_cast<uint8_t>((v.speed << 4) | v.depth); };
      const bool volumeFree = c.volume < 0x10 || volumeSpeed || volumeVibrato;
      const bool effectFree = c.effect == 0 && c.parameter == 0;
      if (!effect4 && !effect6 && !volumeVibrato) {
        // A speed alone: kept for the next vibrato, as one step or two will need it.
        const uint32_t speed = fast ? t.speed : 2 * t.speed;
        if (first && speed != 0) out.volume = static_cast<uint8_t>((kVolumeVibratoSpeed << 4) | speed);
        if (speed != 0) m.speed = speed;
        continue;
      }
      if (!first) {
        // Played again: the cell as written already; follow what it sets.
        if (out.effect == EffectVibrato && (out.parameter >> 4) != 0) m.speed = out.parameter >> 4;
        if (out.effect == EffectVibrato && (out.parameter & 15) != 0) m.depth = out.parameter & 15;
        if ((out.volume >> 4) == kVolumeVibrato && (out.volume & 15) != 0) m.depth = out.volume & 15;
        continue;
      }
      // A cell with vibrato in both columns runs it twice a tick in a tracker already; it
      // keeps both, each step at the doubled speed.
      const bool bothColumns = (effect4 || effect6) && volumeVibrato;
      if (fast && !bothColumns) {
        if (effect4 && volumeFree) {
          out.parameter = explicitly(split);
          out.volume = kVolumeVibrato << 4;
          m = split;
          ++twice;
          continue;
        }
        if (effect6 && volumeFree && m.speed == split.speed) {
          out.volume = static_cast<uint8_t>((kVolumeVibrato << 4) | split.depth);
          m.depth = split.depth;
          ++twice;
          continue;
        }
        if (volumeVibrato && effectFree) {
          out.effect = EffectVibrato;
          out.parameter = explicitly(split);
          out.volume = kVolumeVibrato << 4;
          m = split;
          ++twice;
          continue;
        }
      }
      // One step a tick, at twice the speed (15 at most).
      if (fast && capped++ == 0) firstCapped = Place(p, row, ch);
      if (effect4) {
        out.parameter = explicitly(once);
        m = once;
        ++doubled;
      } else if (volumeVibrato && effectFree) {
        out.volume = 0;
        out.effect = EffectVibrato;
        out.parameter = explicitly(once);
        m = once;
        ++doubled;
      } else if (effect6 && m.speed != once.speed && c.volume < 0x10) {
        out.volume = static_cast<uint8_t>((kVolumeVibratoSpeed << 4) | once.speed);
        m.speed = once.speed;
        ++doubled;
      } else if (m.speed != once.speed || m.depth != once.depth) {
        if (stuck++ == 0) firstStuck = Place(p, row, ch);
      }
    }
  });
  if (doubled + twice != 0) {
    notes->push_back("converted: vibrato in " + std::to_string(doubled + twice) +
                     " cells played at a tracker's speed (the player's runs at half of it): " +
                     std::to_string(doubled) + " with the speed doubled, " + std::to_string(twice) +
                     " above speed 7 run twice a tick at half the depth");
  }
  if (capped != 0) {
    notes->push_back(firstCapped + ": vibrato speed above 7 with no room to run it twice a tick; "
                     "set to 15, slower than in a tracker (" + std::to_string(capped) +
                     " cells in all)");
  }
  if (stuck != 0) {
    notes->push_back(firstStuck + ": vibrato that relies on an earlier speed or depth the "
                     "player holds otherwise, with no room to set them (" + std::to_string(stuck) +
                     " cells in all)");
  }
}

void FixPanning(XmModule* xm, std::vector<std::string>* notes) {
  uint32_t rounded = 0, moved = 0;
  for (XmPattern& pat : xm->patterns) {
    for (XmCell& c : pat.cells) {
      if (c.effect == EffectExtended && (c.parameter >> 4) == kXmSetPanningCoarse) {
        c.effect = EffectSetPanning;
        c.parameter = static_cast<uint8_t>(16 * (c.parameter & 15));
        ++moved;
      }
      if ((c.volume >> 4) != kVolumePanning) continue;
      const uint32_t y = c.volume & 15;
      if (c.effect == 0 && c.parameter == 0) {
        c.volume = 0;
        c.effect = EffectSetPanning;
        c.parameter = static_cast<uint8_t>(16 * y);
        ++moved;
      } else {
        const uint32_t nearest = (32 * y + 17) / 34;  // round(16y / 17)
        if (nearest != y) ++rounded;
        c.volume = static_cast<uint8_t>((kVolumePanning << 4) | nearest);
      }
    }
  }
  if (moved + rounded == 0) return;
  notes->push_back("converted: panning 16y of Cy and E8y written as 8xx in " + std::to_string(moved) +
                   " cells and rounded to the player's 17y steps in " + std::to_string(rounded));
}

// ---- note delay --------------------------------------------------------------------------

// A note delayed by EDy with an instrument starts in a tracker at the sample's default
// volume; the player's delayed note keeps the channel's volume. Where the cell's volume
// column is free it is given that default volume: the player sets it on the row's first
// tick, so the note starts at the tracker's volume (the note before it takes the new
// volume y ticks early).
void SetDelayedNoteVolume(XmModule* xm, std::vector<std::string>* notes) {
  uint32_t given = 0;
  for (XmPattern& pat : xm->patterns) {
    for (XmCell& c : pat.cells) {
      if (c.effect != EffectExtended || (c.parameter >> 4) != kXmNoteDelay || (c.parameter & 15) == 0) continue;
      if (c.note < 1 || c.note > NoteCount || c.instrument == 0 || c.instrument > xm->instruments.size()) continue;
      if (c.volume >= 0x10) continue;
      const XmInstrument& ins = xm->instruments[c.instrument - 1];
      const uint32_t s = ins.keyMap[c.note - 1];
      if (s >= ins.samples.size()) continue;
      c.volume = static_cast<uint8_t>(0x10 + std::min<uint32_t>(ins.samples[s].volume, 64));
      ++given;
    }
  }
  if (given == 0) return;
  notes->push_back("converted: " + std::to_string(given) +
                   " delayed notes (EDy) given their sample's volume in the volume column "
                   "(the player's delayed note keeps the channel's volume)");
}

// ---- note cut and sample offset ------------------------------------------------------------

// EC0 cuts the note on the row's first tick in a tracker; the player's note cut never acts
// on the tick the row is read. C00 sets the volume to 0 on that very tick, the same thing.
void CutAtOnce(XmModule* xm, std::vector<std::string>* notes) {
  uint32_t cuts = 0;
  for (XmPattern& pat : xm->patterns) {
    for (XmCell& c : pat.cells) {
      if (c.effect == EffectExtended && c.parameter == (kXmNoteCut << 4)) {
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
      if ((smp.type & kXmLoopMask) == 0 || smp.loopLengthBytes == 0) continue;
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
      if (c.effect == EffectExtended && (c.parameter >> 4) == 3 && (c.parameter & 15) != 0) kind = &glissando;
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
      if ((e->flags & 5) != 5 || e->pointCount > 12 || start >= end || end >= e->pointCount) continue;
      if ((e->flags & 2) != 0 && e->sustainPoint == end) continue;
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

// ---- tick timing -----------------------------------------------------------------------

// Length of one tick at a tempo: in the player in 1/256 frame, kept exact from tick to
// tick; in the reference players in whole output frames, rounded down.
double PlayerTickFrames(uint32_t tempo) { return (28224000u / tempo) / 256.0; }
double TrackerTickFrames(uint32_t tempo) { return static_cast<double>((OutputRate * 5u / 2u) / tempo); }

// The player's ticks are up to 0.13 % longer than a tracker's, so the song falls behind:
// 50 ms a minute at tempo 120, enough for every beat to land late and for two channels
// that meet again to meet in another phase. Rows are played one tempo step faster, with
// Fxx in a free effect column and the tempo set back on the next row, wherever the song
// has fallen behind by more than such a row makes up; the song then keeps a tracker's time
// to within a fraction of a row. A row gets the change only where every pass through it
// plays at the same tempo and nothing else sets the tempo or jumps there, so that patterns
// played from several places stay right.
void KeepTrackerTime(XmModule* xm, std::vector<std::string>* notes) {
  if (xm->tempo == 0) return;  // refused by the import itself
  // The song is walked as written; the rows changed are written into *xm.
  XmModule song = *xm;
  song.tempo = std::min<uint16_t>(song.tempo, 255);  // as the import sets it
  const uint32_t channels = song.channelCount;
  auto key = [](uint32_t p, uint32_t row) { return (static_cast<uint64_t>(p) << 32) | row; };
  auto cell = [&](uint32_t p, uint32_t row, uint32_t ch) -> const XmCell& {
    return song.patterns[p].cells[static_cast<size_t>(row) * channels + ch];
  };
  auto freeChannel = [&](uint32_t p, uint32_t row) -> int32_t {
    for (uint32_t ch = channels; ch-- > 0;) {
      const XmCell& c = cell(p, row, ch);
      if (c.effect == 0 && c.parameter == 0) return static_cast<int32_t>(ch);
    }
    return -1;
  };
  auto write = [&](uint32_t p, uint32_t row, uint32_t tempo) {
    XmCell& c = xm->patterns[p].cells[static_cast<size_t>(row) * channels +
                                      static_cast<uint32_t>(freeChannel(p, row))];
    c.effect = EffectSpeedTempo;
    c.parameter = static_cast<uint8_t>(tempo);
  };
  auto setsTempo = [&](uint32_t p, uint32_t row) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const XmCell& c = cell(p, row, ch);
      if (c.effect == EffectSpeedTempo && c.parameter >= 32) return true;
    }
    return false;
  };
  // Rows inside a pattern loop play more often than the walk counts; patterns with loops
  // are left alone.
  std::vector<bool> looped(song.patterns.size(), false);
  for (uint32_t p = 0; p < song.patterns.size(); ++p) {
    for (const XmCell& c : song.patterns[p].cells) {
      if (c.effect == EffectExtended && (c.parameter >> 4) == kXmPatternLoop && (c.parameter & 15) != 0) {
        looped[p] = true;
      }
    }
  }
  // The tempos each row is entered with, over the whole song.
  std::map<uint64_t, std::set<uint32_t>> entered;
  uint32_t tempo = song.tempo;
  WalkSong(song, [&](uint32_t p, uint32_t row, uint32_t, uint32_t after, uint32_t) {
    entered[key(p, row)].insert(tempo);
    tempo = after;
  });
  auto steady = [&](uint32_t p, uint32_t row, uint32_t t) {
    const auto it = entered.find(key(p, row));
    return it != entered.end() && it->second.size() == 1 && *it->second.begin() == t &&
           !setsTempo(p, row) && freeChannel(p, row) >= 0;
  };
  auto jumps = [&](uint32_t p, uint32_t row) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const XmCell& c = cell(p, row, ch);
      if (c.effect == EffectPositionJump || c.effect == EffectPatternBreak) return true;
    }
    return false;
  };

  enum Decision : uint8_t { kUndecided, kNormal, kFaster, kSetBack };
  std::map<uint64_t, Decision> decided;
  double behind = 0;  // frames the player is behind a tracker
  tempo = song.tempo;
  uint32_t faster = 0;
  WalkSong(song, [&](uint32_t p, uint32_t row, uint32_t speed, uint32_t after, uint32_t repeats) {
    const uint32_t entry = tempo;
    tempo = after;
    const double ticks = static_cast<double>(speed) * repeats;
    Decision& d = decided[key(p, row)];
    if (d == kUndecided) {
      d = kNormal;
      const XmPattern& pat = song.patterns[p];
      if (!looped[p] && after == entry && entry < 255 && row + 1 < pat.rows && !jumps(p, row) &&
          steady(p, row, entry) && steady(p, row + 1, entry) &&
          decided[key(p, row + 1)] == kUndecided) {
        const double normal = behind + ticks * (PlayerTickFrames(entry) - TrackerTickFrames(entry));
        const double fast = behind + ticks * (PlayerTickFrames(entry + 1) - TrackerTickFrames(entry));
        if (std::fabs(fast) < std::fabs(normal)) {
          d = kFaster;
          decided[key(p, row + 1)] = kSetBack;
          write(p, row, entry + 1);
          write(p, row + 1, entry);
          ++faster;
        }
      }
    }
    const uint32_t played = d == kFaster ? after + 1 : after;
    behind += ticks * (PlayerTickFrames(played) - TrackerTickFrames(after));
  });
  if (faster == 0) return;
  notes->push_back("converted: " + std::to_string(faster) +
                   " rows played one tempo step faster, with the tempo set back on the next "
                   "row, to keep a tracker's time (its ticks last whole output frames, the "
                   "player's are exact)");
}

// The player's arpeggio step runs on from tick to tick and row to row; a tracker's note is
// [0, x, y][tick in row mod 3]. Walking the song, the player's step at the start of each
// arpeggio row is known, so the cell's two offsets can be chosen to play, tick for tick,
// as many of the tracker's notes as the step allows: all of them where the row starts at
// step 0, and all but one tick at most speeds otherwise. What still differs is reported.
void ArrangeArpeggios(bool rewrite, XmModule* xm, std::vector<std::string>* notes) {
  const XmModule song = *xm;
  const uint32_t channels = song.channelCount;
  std::vector<uint32_t> step(channels, 0);
  std::map<const XmCell*, uint8_t> written;  // the parameter chosen on the first pass
  std::set<const XmCell*> differing;
  uint32_t changed = 0;
  std::string first;
  WalkSong(song, [&](uint32_t p, uint32_t row, uint32_t speed, uint32_t, uint32_t repeats) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const size_t at = static_cast<size_t>(row) * channels + ch;
      const XmCell& c = song.patterns[p].cells[at];
      const bool delayed = c.effect == EffectExtended && (c.parameter >> 4) == kXmNoteDelay;
      if (c.note >= 1 && c.note <= NoteCount && !IsTonePortamento(c) && !delayed) step[ch] = 0;
      if (c.effect != EffectArpeggio || c.parameter == 0) continue;
      const uint32_t ticks = speed * repeats;
      const uint32_t want[3] = {0u, static_cast<uint32_t>(c.parameter >> 4),
                                static_cast<uint32_t>(c.parameter & 15)};
      auto tracker = [&](uint32_t t) { return want[(t % speed) % 3]; };
      uint8_t parameter = c.parameter;
      const auto seen = written.find(&c);
      if (seen != written.end()) {
        parameter = seen->second;
      } else if (rewrite) {
        // For offsets 1 and 2, the value most of their ticks want (ties: the written one).
        uint32_t chosen[3] = {0, want[1], want[2]};
        for (uint32_t i = 1; i < 3; ++i) {
          uint32_t votes[16] = {};
          for (uint32_t t = 0; t < ticks; ++t) {
            if ((step[ch] + t) % 3 == i) ++votes[tracker(t)];
          }
          for (uint32_t v = 0; v < 16; ++v) {
            if (votes[v] > votes[chosen[i]]) chosen[i] = v;
          }
        }
        parameter = static_cast<uint8_t>((chosen[1] << 4) | chosen[2]);
        written[&c] = parameter;
        if (parameter != c.parameter) {
          ++changed;
          xm->patterns[p].cells[at].parameter = parameter;
        }
      }
      if (parameter == 0) continue;  // no arpeggio runs, and its step stands still
      const uint32_t have[3] = {0u, static_cast<uint32_t>(parameter >> 4),
                                static_cast<uint32_t>(parameter & 15)};
      bool differs = false;
      for (uint32_t t = 0; t < ticks; ++t) differs |= have[(step[ch] + t) % 3] != tracker(t);
      step[ch] = (step[ch] + ticks) % 3;
      if (differs && differing.insert(&xm->patterns[p].cells[at]).second && differing.size() == 1) {
        first = Place(p, row, ch);
      }
    }
  });
  if (changed != 0) {
    notes->push_back("converted: arpeggio offsets rewritten in " + std::to_string(changed) +
                     " cells so that each tick plays a tracker's arpeggio note where the "
                     "player's running arpeggio step allows");
  }
  if (differing.empty()) return;
  notes->push_back(first + ": arpeggio plays its notes in another order than in a tracker "
                   "at the song's speed (" + std::to_string(differing.size()) +
                   " cells in all); the player's arpeggio runs on across rows and only a new "
                   "note restarts it, so write it out as notes or use speeds that are "
                   "multiples of 3");
}

}  // namespace

uint32_t PlayerStep(uint32_t note, int32_t pitchOffset, int32_t minPeriod) {
  const uint16_t u16 = static_cast<uint16_t>(0x3000u - ((note - 1) * 256u + static_cast<uint32_t>(pitchOffset)));
  int32_t period = static_cast<int16_t>(u16);
  period = std::min(std::max(period, minPeriod), kLinearMaxPeriod);
  return static_cast<uint32_t>((static_cast<uint64_t>(PitchCurve(period)) * 14u) / 494u) & 0xFFFEu;
}

double TrackerStep(uint32_t note, int32_t pitchOffset) {
  // A tracker plays note 49 of a sample without relative note at 8363 Hz.
  const double semitones = static_cast<double>(note) - 49.0 + pitchOffset / 256.0;
  return 8363.0 * std::exp2(semitones / 12.0) * 1024.0 / OutputRate;
}

std::vector<int16_t> Upsample(const std::vector<int16_t>& points, uint32_t loopType,
                              uint32_t loopStart, uint32_t loopEnd, uint32_t factor, bool wide) {
  // The points as the player reads them: silence before the start, the loop repeated (or
  // mirrored) after its end, silence after an unlooped end.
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
  // Windowed sinc, 16 points either side, Blackman window; the cutoff just below the
  // source's Nyquist frequency keeps the ringing of sharp edges short.
  constexpr int32_t kHalf = 16;
  constexpr double kCutoff = 0.95;
  constexpr double kPi = 3.14159265358979323846;
  std::vector<double> kernel(static_cast<size_t>(factor) * 2 * kHalf);
  for (uint32_t phase = 0; phase < factor; ++phase) {
    const double frac = static_cast<double>(phase) / factor;
    for (int32_t k = -kHalf + 1; k <= kHalf; ++k) {
      const double t = k - frac;  // source point k relative to the output position
      const double x = kCutoff * t;
      const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
      const double w = 0.42 + 0.5 * std::cos(kPi * t / kHalf) + 0.08 * std::cos(2 * kPi * t / kHalf);
      kernel[phase * 2 * kHalf + (k + kHalf - 1)] = kCutoff * sinc * w;
    }
  }
  const double low = wide ? -32768 : -128, high = wide ? 32767 : 127;
  std::vector<int16_t> out(static_cast<size_t>(loopEnd) * factor);
  for (size_t j = 0; j < out.size(); ++j) {
    const int64_t base = static_cast<int64_t>(j / factor);
    const uint32_t phase = static_cast<uint32_t>(j % factor);
    const double* kr = &kernel[phase * 2 * kHalf];
    double sum = 0;
    if (phase == 0) {
      sum = at(base);  // the original points stay as they are
    } else {
      for (int32_t k = -kHalf + 1; k <= kHalf; ++k) sum += kr[k + kHalf - 1] * at(base + k);
    }
    out[j] = static_cast<int16_t>(std::lround(std::min(high, std::max(low, sum))));
  }
  return out;
}

int32_t ConvertForPlayer(const XmImportOptions& options, XmModule* xm, std::vector<std::string>* notes) {
  ArrangeArpeggios(options.arpeggio, xm, notes);
  WarnOffsetsPastTheEnd(*xm, notes);
  WarnOtherDifferences(*xm, notes);
  CutAtOnce(xm, notes);
  RekeyReleasedNotes(xm, notes);
  const bool wide = options.retune && Retune(options, xm, notes);
  if (options.vibratoSpeed) ConvertVibrato(xm, notes);
  if (options.panning) FixPanning(xm, notes);
  if (options.delayVolume) SetDelayedNoteVolume(xm, notes);
  if (options.envelopeLoops) MatchEnvelopeLoops(xm, notes);
  if (options.tickTiming) KeepTrackerTime(xm, notes);
  return wide ? kLinearWideMinPeriod : kLinearMinPeriod;
}


}  // namespace xmimport
