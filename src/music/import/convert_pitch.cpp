// Retuning: samples the player would play audibly off a tracker's pitch are resampled and
// nudged.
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
#include "music/import/conversions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "music/import/song_walk.h"
#include "music/import/xm_convert.h"
#include "music/player/mixer.h"
#include "music/player/pitch.h"

namespace xmimport {

namespace {

constexpr uint32_t MaxRetuneShift = 3;     // at most 8 times the points
// A short sample (a single cycle of a chip waveform, held for whole notes) may go on to 64
// times its points while it stays within ShortSamplePoints: it costs little, and such
// tones are where a cent shows most, in how they beat against each other.
constexpr uint32_t MaxShortRetuneShift = 6;
constexpr uint64_t ShortSamplePoints = 4096;
// A sample whose notes all play within RetuneToleranceCents of the target is left as it
// is; one that is retuned is brought within RetuneTargetCents where the growth cap lets
// it: notes that sound together (chords, unisons in two channels) beat against each
// other, and a few cents already change how fast.
constexpr double RetuneToleranceCents = 5.0;
constexpr double RetuneTargetCents = 1.0;
constexpr int32_t NudgeLow = -8;           // 1/256 semitone
constexpr int32_t NudgeHigh = 24;
// The highest note (with the sample's relative note) within the player's period limits:
// the usual one, and the wide one a retuned song gets.
constexpr int32_t NoteLimit = 49 - LinearMinPeriod / 256;
constexpr int32_t RetunedNoteLimit = 49 - LinearWideMinPeriod / 256;
constexpr int32_t MaxRelativeNote = 95;
// From this linear period on the player's frequency step is 0 (PitchCurve 70 or less): the
// sample stands still.
constexpr int64_t SilentPeriod = 20161;

// What the song does with one sample: how often it plays each note, and the sample
// offsets it starts it at.
struct SampleUse {
  uint32_t notes[NoteCount + 16] = {};  // arpeggios reach up to 15 semitones above
  uint32_t maxOffset = 0;
  std::string maxOffsetPlace;  // the first cell that starts it at maxOffset
  // The largest period portamento slides take its notes to, as its own points play them.
  // Slid down far enough, the player's step becomes 0 and the sample holds still, as in a
  // tracker; a resampled sample would still be playing there.
  int64_t lowestPitch = LinearMinPeriod;
};

struct Candidate {
  uint32_t shift = 0;
  int32_t nudge = 0;
  double worstCents = 0;
};

double ErrorCents(uint32_t note, int32_t offset, uint32_t shift, int32_t nudge) {
  const double want = TrackerStep(note, offset) * static_cast<double>(1u << shift);
  const uint32_t got = PlayerStep(note, offset + static_cast<int32_t>(3072 * shift) + nudge, LinearWideMinPeriod);
  return 1200.0 * std::log2(static_cast<double>(got) / want);
}

uint32_t HighestNote(const SampleUse& use) {
  for (uint32_t n = NoteCount + 15; n >= 1; --n) {
    if (use.notes[n - 1] != 0) return n;
  }
  return 0;
}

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
        period[ch] = std::min<int64_t>(std::max<int64_t>(period[ch] + units * memory[ch][slot], LinearMinPeriod),
                                       LinearMaxPeriod);
      };
      if (c.effect == EffectPortamentoDown) slide(0, c.parameter, 16 * ticks);
      if (c.effect == EffectPortamentoUp) slide(1, c.parameter, -16 * ticks);
      if (ExtendedCommand(c) == EffectFinePortamentoDown) slide(2, y, 16);
      if (ExtendedCommand(c) == EffectFinePortamentoUp) slide(3, y, -16);
      if (c.effect == EffectExtraFinePortamento && x == XmExtraFineDown) slide(4, y, 4);
      if (c.effect == EffectExtraFinePortamento && x == XmExtraFineUp) slide(5, y, -4);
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
  const uint32_t unit = (s.type & XmSample16Bit) ? 2 : 1;
  const uint32_t length = static_cast<uint32_t>(s.points.size());
  *type = s.type & XmLoopMask;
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

}  // namespace

// Returns true when a retuned sample plays notes above the usual period limit.
bool Retune(const XmImportOptions& options, XmModule* xm, std::vector<std::string>* notes) {
  if ((xm->flags & XmLinearFrequencies) == 0) return false;  // Amiga periods: steps come from another formula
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
    for (const XmSample& s : ins.samples) totalBytes += s.points.size() * ((s.type & XmSample16Bit) ? 2 : 1);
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
    Plan plan{ref, &use, offset, worst > RetuneToleranceCents, 0, false,
              static_cast<uint64_t>(end) * ((s.type & XmSample16Bit) ? 2 : 1), 0, {}, 0};
    for (uint32_t shift = 1; shift <= MaxShortRetuneShift; ++shift) {
      if (!resampleable) break;
      if (shift > MaxRetuneShift && (static_cast<uint64_t>(end) << shift) > ShortSamplePoints) break;
      if ((use.maxOffset << shift) > 255) {
        plan.offsetBound = true;
        break;
      }
      if (use.lowestPitch >= SilentPeriod) break;
      if (s.relativeNote + 12 * static_cast<int32_t>(shift) > MaxRelativeNote) break;
      if (static_cast<int32_t>(HighestNote(use)) + s.relativeNote + 12 * static_cast<int32_t>(shift) >
          RetunedNoteLimit) break;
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
    for (int32_t n = NudgeLow; n <= NudgeHigh; ++n) {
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
      if (WorstCents(p, shift, BestNudge(alone, shift)) <= RetuneTargetCents) {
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
  for (uint32_t level = 1; level <= MaxShortRetuneShift; ++level) {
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
      const bool wide = (s.type & XmSample16Bit) != 0;
      const uint32_t unit = wide ? 2 : 1;
      s.points = Upsample(s.points, type, start, end, factor, wide);
      s.lengthBytes = static_cast<uint32_t>(s.points.size()) * unit;
      s.loopStartBytes = start * factor * unit;
      s.loopLengthBytes = type == 0 ? 0 : (end - start) * factor * unit;
      s.relativeNote = static_cast<int8_t>(s.relativeNote + 12 * static_cast<int32_t>(pick.shift));
      wideRange |= static_cast<int32_t>(HighestNote(*plan->use)) + s.relativeNote > NoteLimit;
      shiftOf[plan->ref] = pick.shift;
      ++resampled;
    } else if (pick.nudge != 0) {
      ++nudged;
    }
    s.pitchNudge = static_cast<int16_t>(pick.nudge);
    if (pick.worstCents > RetuneToleranceCents) {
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

uint32_t PlayerStep(uint32_t note, int32_t pitchOffset, int32_t minPeriod) {
  return PeriodToStepOn(true, ClampPeriodTo(NotePeriodOn(true, note, pitchOffset), minPeriod, LinearMaxPeriod));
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
  constexpr int32_t Half = 16;
  constexpr double Cutoff = 0.95;
  constexpr double Pi = 3.14159265358979323846;
  std::vector<double> kernel(static_cast<size_t>(factor) * 2 * Half);
  for (uint32_t phase = 0; phase < factor; ++phase) {
    const double frac = static_cast<double>(phase) / factor;
    for (int32_t k = -Half + 1; k <= Half; ++k) {
      const double t = k - frac;  // source point k relative to the output position
      const double x = Cutoff * t;
      const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(Pi * x) / (Pi * x);
      const double w = 0.42 + 0.5 * std::cos(Pi * t / Half) + 0.08 * std::cos(2 * Pi * t / Half);
      kernel[phase * 2 * Half + (k + Half - 1)] = Cutoff * sinc * w;
    }
  }
  const double low = wide ? -32768 : -128, high = wide ? 32767 : 127;
  std::vector<int16_t> out(static_cast<size_t>(loopEnd) * factor);
  for (size_t j = 0; j < out.size(); ++j) {
    const int64_t base = static_cast<int64_t>(j / factor);
    const uint32_t phase = static_cast<uint32_t>(j % factor);
    const double* kr = &kernel[phase * 2 * Half];
    double sum = 0;
    if (phase == 0) {
      sum = at(base);  // the original points stay as they are
    } else {
      for (int32_t k = -Half + 1; k <= Half; ++k) sum += kr[k + Half - 1] * at(base + k);
    }
    out[j] = static_cast<int16_t>(std::lround(std::min(high, std::max(low, sum))));
  }
  return out;
}

}  // namespace xmimport
