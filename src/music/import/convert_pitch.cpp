// Retuning by resampling, for an image not marked FineSteps (the importer's default marks
// it, and then nothing here is needed): samples the player would play audibly off a
// tracker's pitch are resampled and nudged.
//
// The player keeps a note's frequency step to 2/1024 point per frame, truncated, so a note
// plays flat by up to two units of its step: 17 cents at note 49 of a sample without
// relative note, twice that an octave lower. A sample resampled to 2^k times its points
// plays the same notes with 2^k times the step and 1/2^k the error; its relative note
// rises by 12k to keep the pitch. The step of each note is known exactly (the player's own
// arithmetic), so a small nudge of the pitch offset also centres what error is left on the
// notes played. Samples of one fine tune are resampled and nudged alike, so that equal
// notes keep equal steps.
//
// An error in pitch is also an error in position: a note held for 30 s at 1.7 cents flat
// is 29 ms behind where a tracker has it, and a sample kept sounding for a minute under
// tone portamento drifts as far. Unisons and octaves of one sample, and loops against the
// song's rows, then sound apart. So retuning weighs how long each note sounds: it aims for
// every sounding of a sample (from its start to its end, across portamento to other notes)
// to drift less than a millisecond, under a tenth of the 10 ms in which a listener hears
// two onsets as one and less than a cycle of anything below 1 kHz, besides the cents the
// notes are off.
//
// Work comes in steps: plan what each sample may become (its use over the song, how far it
// may be resampled), budget the growth of the sample data, nudge each group of samples,
// apply the choice to the song, and report.
#include "music/import/conversions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "support/wide_vectors.h"

#include "music/import/song_walk.h"
#include "music/import/xm_convert.h"
#include "music/player/mixer.h"
#include "music/player/pitch.h"

namespace xmimport {

namespace {

// At most 32 times the points: chords and unisons that hold a note for seconds beat at the
// difference of their steps, and the step's resolution keeps falling with each doubling up
// to there (measured on real songs: a sixth doubling brought nothing more).
constexpr uint32_t MaxRetuneShift = 5;
// A short sample (a single cycle of a chip waveform, held for whole notes) may go on to 64
// times its points while it stays within ShortSamplePoints: it costs little, and such
// tones are where a cent shows most, in how they beat against each other.
constexpr uint32_t MaxShortRetuneShift = 6;
constexpr uint64_t ShortSamplePoints = 4096;
constexpr uint64_t SmallSongGrowthBytes = 256 << 10;
// Whatever the percentage, the retuned sample data stays within 64 MB, so that the
// importer's memory and the image stay bounded for the largest songs it reads.
constexpr uint64_t MaxRetunedSampleBytes = uint64_t{64} << 20;
// A sample whose notes all play within RetuneToleranceCents of the target, and drift less
// than AudibleDriftSeconds over each sounding, is left as it is; one that is retuned is
// brought within RetuneTargetCents and that drift where the growth cap lets it: notes that
// sound together (chords, unisons in two channels) beat against each other, and a few
// cents already change how fast.
constexpr double RetuneToleranceCents = 5.0;
constexpr double RetuneTargetCents = 1.0;
constexpr double AudibleDriftSeconds = 0.001;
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
constexpr uint32_t NoteSlots = NoteCount + 16;  // arpeggios reach up to 15 semitones above

// The step the player plays a note at (96 and the arpeggio's 15 above) on the song's scale.
uint32_t StepOnScale(bool linear, uint32_t note, int32_t pitchOffset) {
  if (linear) return PlayerStep(note, pitchOffset, LinearWideMinPeriod);
  return PeriodToStepOn(false, ClampPeriodTo(NotePeriodOn(false, note, pitchOffset), AmigaMinPeriod, AmigaMaxPeriod));
}

// ---- the sample's use over the song ------------------------------------------------------

// One sounding of a sample, from the note that starts it to its end (the next note, a
// cut, a key off without fade, its last point): the seconds it spends on each note, in
// order; tone portamento moves it on to another note without a new start.
struct Sounding {
  std::vector<std::pair<uint32_t, double>> parts;  // note (1-based), seconds
};

// What the song does with one sample.
struct SampleUse {
  uint32_t starts[NoteSlots] = {};  // how often each note is played
  double seconds[NoteSlots] = {};   // and for how long in all
  std::vector<Sounding> soundings;
  uint32_t maxOffset = 0;
  std::string maxOffsetPlace;  // the first cell that starts it at maxOffset
  // Slides, tone portamento or vibrato on the Amiga scale: their steps are periods, which
  // halve with each doubling of the points, so a resampled sample would slide twice as
  // far. The first cell is named.
  std::string amigaSlidePlace;
  // Portamento taking a note down toward where the player's step is 0: there the player
  // holds the sample still on one point (and clicks when the note ends), or plays on at
  // the lowest period, where a tracker cuts the note. Which row that is depends on how
  // far the sample is resampled (each doubling moves the player's standstill an octave
  // down), so every row a sounding slides on past SilentPeriod is kept: the cell of the
  // row after it, where the note would be silenced (unless a new note starts there), the
  // period reached, and which note's sounding it is.
  struct Cell {
    uint32_t pattern, row, channel;
    int64_t period;
    uint64_t start;
  };
  std::vector<Cell> standstills;
};

uint32_t HighestNote(const SampleUse& use) {
  for (uint32_t n = NoteSlots; n >= 1; --n) {
    if (use.starts[n - 1] != 0) return n;
  }
  return 0;
}

// Seconds one row lasts, at a tracker's tick length.
double RowSeconds(uint32_t speed, uint32_t tempo, uint32_t repeats) {
  return static_cast<double>(speed) * repeats * (TickLength(tempo, WholeFrameTicks) / 256.0) / OutputRate;
}

// Walks the song and gathers each sample's notes, how long they sound, and what limits
// its resampling.
std::map<SampleRef, SampleUse> GatherSampleUse(const XmModule& xm) {
  const bool linear = (xm.flags & XmLinearFrequencies) != 0;
  std::map<SampleRef, SampleUse> uses;
  const uint32_t channels = xm.channelCount;
  struct Channel {
    uint32_t instrument = 0, note = 0, offset = 0;
    SampleUse* use = nullptr;
    const XmInstrument* instrumentPlayed = nullptr;  // of the sample sounding
    const XmSample* sample = nullptr;
    int64_t sounding = -1;          // the sounding going on (in use->soundings), if any
    double pointsLeft = 0;          // of an unlooped sample
    double releaseLeft = -1;        // seconds of fade left after a key off; -1 while held
    // Portamento: the period the channel has slid to (as the sample's own points would
    // play it, on the linear scale), and each slide's memory.
    int64_t period = 0;
    bool stood = false;
    int64_t slidTo = -1;  // on the row before, past SilentPeriod: the period reached
    uint64_t start = 0;   // which note started the sounding
    std::array<uint32_t, 6> memory{};
  };
  std::vector<Channel> state(channels);
  uint64_t starts = 0;
  auto end = [&](Channel& ch) { ch.sounding = -1; };
  // Moves a sounding on by the seconds given at its current note; ends it where an
  // unlooped sample runs out or a released note has faded.
  auto sound = [&](Channel& ch, uint32_t note, double seconds) {
    if (ch.sounding < 0 || seconds <= 0) return;
    const int32_t offset = ch.sample->relativeNote * 256 + ch.sample->fineTune * 2;
    if (ch.pointsLeft >= 0) {
      const double rate = TrackerStep(note, offset) * OutputRate / 1024.0;  // points a second
      if (rate * seconds >= ch.pointsLeft) {
        seconds = ch.pointsLeft / rate;
        ch.pointsLeft = 0;
      } else {
        ch.pointsLeft -= rate * seconds;
      }
    }
    if (ch.releaseLeft >= 0) {
      seconds = std::min(seconds, ch.releaseLeft);
      ch.releaseLeft -= seconds;
    }
    auto& parts = ch.use->soundings[static_cast<size_t>(ch.sounding)].parts;
    if (!parts.empty() && parts.back().first == note) {
      parts.back().second += seconds;
    } else {
      parts.emplace_back(note, seconds);
    }
    ch.use->seconds[note - 1] += seconds;
    if (ch.pointsLeft == 0 || ch.releaseLeft == 0) end(ch);
  };
  WalkSong(xm, [&](uint32_t p, uint32_t row, uint32_t speed, uint32_t tempo, uint32_t repeats) {
    const double rowSeconds = RowSeconds(speed, tempo, repeats);
    for (uint32_t c = 0; c < channels; ++c) {
      Channel& ch = state[c];
      const XmCell& cell = xm.patterns[p].cells[static_cast<size_t>(row) * channels + c];
      if (cell.instrument != 0) ch.instrument = cell.instrument;
      if (cell.effect == EffectSampleOffset && cell.parameter != 0) ch.offset = cell.parameter;
      const bool portamento = IsTonePortamento(cell);
      if (ch.slidTo >= 0 && ch.use != nullptr && !(IsNote(cell.note) && !portamento)) {
        ch.use->standstills.push_back({p, row, c, ch.slidTo, ch.start});
      }
      ch.slidTo = -1;
      if (IsNote(cell.note) && !portamento) {
        end(ch);
        ch.use = nullptr;
        const uint32_t i = ch.instrument;
        if (i >= 1 && i <= xm.instruments.size()) {
          const XmInstrument& ins = xm.instruments[i - 1];
          const uint32_t s = ins.keyMap[cell.note - 1];
          if (s < ins.samples.size()) {
            ch.use = &uses[SampleRef{i - 1, s}];
            ch.instrumentPlayed = &ins;
            ch.sample = &ins.samples[s];
            ch.period = (49 - static_cast<int64_t>(cell.note)) * 256 - (ch.sample->relativeNote * 256 + ch.sample->fineTune * 2);
            ch.stood = false;
            ch.start = ++starts;
            ch.sounding = static_cast<int64_t>(ch.use->soundings.size());
            ch.use->soundings.emplace_back();
            const bool looped = (ch.sample->type & XmLoopMask) != 0 && ch.sample->loopLengthBytes != 0;
            const double start = cell.effect == EffectSampleOffset ? ch.offset * 256.0 : 0.0;
            ch.pointsLeft = looped ? -1 : std::max(0.0, static_cast<double>(ch.sample->points.size()) - start);
            ch.releaseLeft = -1;
          }
        }
      }
      // A note reached by tone portamento plays on the sample too.
      if (IsNote(cell.note) && ch.use != nullptr) ++ch.use->starts[cell.note - 1];
      if (IsNote(cell.note)) ch.note = cell.note;
      SampleUse* use = ch.use;
      if (use == nullptr) continue;
      const bool keyOff = cell.note == NoteCount + 1 || cell.effect == EffectKeyOff;
      if (keyOff && ch.sounding >= 0 && ch.releaseLeft < 0) {
        // Without a volume envelope a key off silences at once; with one the note fades
        // out over 32768 / fadeout ticks (never, without fadeout).
        // The channel's instrument number may since name another instrument, or none.
        const XmInstrument& ins = *ch.instrumentPlayed;
        const bool envelope = (ins.volumeEnvelope.flags & XmEnvelopeOn) != 0;
        if (!envelope) {
          end(ch);
        } else if (ins.fadeout != 0) {
          ch.releaseLeft = (32768.0 / ins.fadeout) * (TickLength(tempo, WholeFrameTicks) / 256.0) / OutputRate;
        }
      }
      if (ExtendedCommand(cell) == EffectNoteCut) {
        const uint32_t at = std::min<uint32_t>(cell.parameter & 15, speed);
        sound(ch, ch.note, rowSeconds * at / (speed * repeats));
        end(ch);
        continue;
      }
      // Arpeggio plays a third of the row on each of its notes.
      if (cell.effect == EffectArpeggio && cell.parameter != 0 && ch.note != 0) {
        const uint32_t x = cell.parameter >> 4, y = cell.parameter & 15;
        ++use->starts[ch.note + x - 1];
        ++use->starts[ch.note + y - 1];
        for (uint32_t n : {ch.note, ch.note + x, ch.note + y}) sound(ch, n, rowSeconds / 3);
      } else {
        sound(ch, ch.note, rowSeconds);
      }
      const uint32_t x = cell.parameter >> 4, y = cell.parameter & 15;
      const bool volumeVibrato = (cell.volume >> 4) == VolumeColumnVibrato || (cell.volume >> 4) == VolumeColumnVibratoSpeed;
      const bool slides = cell.effect == EffectPortamentoDown || cell.effect == EffectPortamentoUp ||
                          ExtendedCommand(cell) == EffectFinePortamentoDown ||
                          ExtendedCommand(cell) == EffectFinePortamentoUp || cell.effect == EffectExtraFinePortamento;
      if (!linear && use->amigaSlidePlace.empty() &&
          (slides || portamento || cell.effect == EffectVibrato || cell.effect == EffectVibratoVolumeSlide || volumeVibrato)) {
        use->amigaSlidePlace = Place(p, row, c);
      }
      // Slides down and up on every tick but the row's first; fine and extra-fine slides
      // once. Slot: the slide's memory.
      const int64_t ticks = static_cast<int64_t>(speed) * repeats - 1;
      auto slide = [&](uint32_t slot, uint32_t given, int64_t units) {
        if (given != 0) ch.memory[slot] = given;
        ch.period = std::min<int64_t>(std::max<int64_t>(ch.period + units * ch.memory[slot], LinearMinPeriod),
                                      LinearMaxPeriod);
      };
      const int64_t before = ch.period;
      if (cell.effect == EffectPortamentoDown) slide(0, cell.parameter, 16 * ticks);
      if (cell.effect == EffectPortamentoUp) slide(1, cell.parameter, -16 * ticks);
      if (ExtendedCommand(cell) == EffectFinePortamentoDown) slide(2, y, 16);
      if (ExtendedCommand(cell) == EffectFinePortamentoUp) slide(3, y, -16);
      if (cell.effect == EffectExtraFinePortamento && x == XmExtraFineDown) slide(4, y, 4);
      if (cell.effect == EffectExtraFinePortamento && x == XmExtraFineUp) slide(5, y, -4);
      const bool slid = ch.period > before;
      if (linear && ch.period >= SilentPeriod && slid) ch.slidTo = ch.period;
      if (linear && ch.period >= SilentPeriod && !ch.stood) {
        ch.stood = true;
        end(ch);
      }
      if (cell.effect == EffectSampleOffset) {
        if (ch.offset > use->maxOffset) {
          use->maxOffset = ch.offset;
          use->maxOffsetPlace = Place(p, row, c);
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

// ---- plan ---------------------------------------------------------------------------------

struct Plan {
  SampleRef ref;
  const SampleUse* use;
  bool linear;
  int32_t offset;        // relative note and fine tune, 1/256 semitone
  uint64_t bytes;        // its points up to the loop end, as they are
  bool needed = false;   // some note plays audibly off, or drifts audibly, as it is
  uint32_t maxShift = 0;     // the most resampling its notes, offsets and slides allow
  bool offsetBound = false;  // a larger shift would take a sample offset past 9FF
  uint32_t wanted = 0;   // the smallest shift that reaches the target on its own
  uint32_t shift = 0;    // what the budget gives it
  int32_t nudge = 0;
  uint32_t Tuning() const { return static_cast<uint32_t>(offset) & 255u; }
};

double ErrorCents(const Plan& p, uint32_t note, uint32_t shift, int32_t nudge) {
  const double want = TrackerStep(note, p.offset) * static_cast<double>(1u << shift);
  const uint32_t got = StepOnScale(p.linear, note, p.offset + static_cast<int32_t>(3072 * shift) + nudge);
  return 1200.0 * std::log2(static_cast<double>(got) / want);
}

// How far a sample plays off a tracker at a shift and nudge: the worst note in cents, and
// the worst sounding's drift in seconds of the sample's own time.
struct Miss {
  double cents = 0;
  double drift = 0;
  bool Within(double centsLimit, double driftLimit) const { return cents <= centsLimit && drift <= driftLimit; }
};

Miss MissOf(const Plan& p, uint32_t shift, int32_t nudge) {
  Miss m;
  double ratio[NoteSlots] = {};
  for (uint32_t note = 1; note <= NoteSlots; ++note) {
    if (p.use->starts[note - 1] == 0 && p.use->seconds[note - 1] == 0) continue;
    const double e = ErrorCents(p, note, shift, nudge);
    m.cents = std::max(m.cents, std::fabs(e));
    ratio[note - 1] = std::exp2(e / 1200.0) - 1.0;
  }
  for (const Sounding& s : p.use->soundings) {
    double drift = 0;
    for (const auto& [note, seconds] : s.parts) drift += seconds * ratio[note - 1];
    m.drift = std::max(m.drift, std::fabs(drift));
  }
  return m;
}

// What each sample the song plays may become.
std::vector<Plan> PlanSamples(const XmModule& xm, const std::map<SampleRef, SampleUse>& uses) {
  const bool linear = (xm.flags & XmLinearFrequencies) != 0;
  std::vector<Plan> plans;
  for (const auto& [ref, use] : uses) {
    const XmSample& s = xm.instruments[ref.instrument].samples[ref.sample];
    uint32_t type = 0, start = 0, end = static_cast<uint32_t>(s.points.size());
    const bool resampleable = PlainLoop(s, &type, &start, &end) && !s.points.empty();
    Plan plan{ref, &use, linear, s.relativeNote * 256 + s.fineTune * 2,
              static_cast<uint64_t>(end) * ((s.type & XmSample16Bit) ? 2 : 1)};
    plan.needed = !MissOf(plan, 0, 0).Within(RetuneToleranceCents, AudibleDriftSeconds);
    const int32_t highest = static_cast<int32_t>(HighestNote(use));
    for (uint32_t shift = 1; shift <= MaxShortRetuneShift; ++shift) {
      if (!resampleable || !use.amigaSlidePlace.empty()) break;
      if (shift > MaxRetuneShift && (static_cast<uint64_t>(end) << shift) > ShortSamplePoints) break;
      if ((use.maxOffset << shift) > 255) {
        plan.offsetBound = true;
        break;
      }
      if (s.relativeNote + 12 * static_cast<int32_t>(shift) > MaxRelativeNote) break;
      const int32_t top = highest + s.relativeNote + 12 * static_cast<int32_t>(shift);
      if (linear && top > RetunedNoteLimit) break;
      // On the Amiga scale the period range stays; the highest note must stay within it.
      if (!linear && NotePeriodOn(false, static_cast<uint32_t>(highest), plan.offset + static_cast<int32_t>(3072 * shift)) <=
                         AmigaMinPeriod) break;
      plan.maxShift = shift;
    }
    plans.push_back(plan);
  }
  return plans;
}

// ---- nudge ---------------------------------------------------------------------------------

// The nudge that plays the members' notes closest to a tracker's pitch, each weighted by
// how long it sounds over the song (a note heard once for a moment should not pull the
// others off; one held for a minute drifts by its error all that time); ties go to the
// smallest nudge.
int32_t BestNudge(const std::vector<Plan*>& members, uint32_t shift) {
  int32_t best = 0;
  double bestSquares = 1e300;
  for (int32_t n = NudgeLow; n <= NudgeHigh; ++n) {
    double squares = 0;
    for (const Plan* p : members) {
      for (uint32_t note = 1; note <= NoteSlots; ++note) {
        const double weight = p->use->seconds[note - 1] + 0.01 * p->use->starts[note - 1];
        if (weight == 0) continue;
        const double e = ErrorCents(*p, note, shift, n);
        squares += weight * e * e;
      }
    }
    if (squares < bestSquares * (1 - 1e-9) || (squares <= bestSquares * (1 + 1e-9) && std::abs(n) < std::abs(best))) {
      bestSquares = squares;
      best = n;
    }
  }
  return best;
}

// ---- budget --------------------------------------------------------------------------------

// Samples of one fine tune play the same notes at the same pitch in a tracker, and songs
// lean on it: unisons and octaves across channels and instruments. In the player they stay
// exactly in tune only at the same steps, that is with the same resampling and the same
// nudge. So a fine tune whose samples need retuning is retuned as a whole, as far as its
// neediest sample wants. The growth budget goes one doubling at a time to all the samples
// of a fine tune, so that they stay at equal steps as long as it lasts: at each doubling
// first to the ones that need retuning, then to the ones that only follow their fine tune,
// the smallest first. Returns the samples retuned, in that order, and the bytes added.
std::vector<Plan*> Budget(std::vector<Plan>& plans, uint64_t budget, uint64_t* grown) {
  // The smallest shift at which a sample alone plays within the target; where none does,
  // the one that comes closest (more points are not always closer: on the Amiga scale the
  // period halves with each doubling and rounds more coarsely).
  for (Plan& p : plans) {
    p.wanted = 0;
    double closest = 1e300;
    for (uint32_t shift = 0; shift <= p.maxShift; ++shift) {
      const Miss miss = MissOf(p, shift, BestNudge({&p}, shift));
      if (miss.Within(RetuneTargetCents, AudibleDriftSeconds)) {
        p.wanted = shift;
        break;
      }
      const double score = std::max(miss.cents / RetuneTargetCents, miss.drift / AudibleDriftSeconds);
      if (score < closest) {
        closest = score;
        p.wanted = shift;
      }
    }
  }
  std::set<uint32_t> retuned;
  for (const Plan& p : plans) {
    if (p.needed) retuned.insert(p.Tuning());
  }
  std::vector<Plan*> order;
  for (Plan& p : plans) {
    if (retuned.count(p.Tuning()) != 0) order.push_back(&p);
  }
  std::map<uint32_t, uint32_t> groupShift;
  for (const Plan* p : order) {
    if (p->needed) groupShift[p->Tuning()] = std::max(groupShift[p->Tuning()], p->wanted);
  }
  std::sort(order.begin(), order.end(), [](const Plan* a, const Plan* b) {
    if (a->needed != b->needed) return a->needed;
    return a->bytes < b->bytes;
  });
  *grown = 0;
  for (uint32_t level = 1; level <= MaxShortRetuneShift; ++level) {
    for (Plan* p : order) {
      if (p->shift + 1 != level || level > std::min(p->maxShift, groupShift[p->Tuning()])) continue;
      const uint64_t more = (p->bytes << level) - (p->bytes << p->shift);
      if (*grown + more > budget) continue;
      *grown += more;
      p->shift = level;
    }
  }
  // One nudge for the samples of a fine tune at one shift, the best for all their notes.
  // Left at its own points, a sample keeps its pitch where it was in tune, and gets a nudge
  // of its own where not: it cannot match the others exactly either way.
  std::map<std::pair<uint32_t, uint32_t>, std::vector<Plan*>> together;
  for (Plan* p : order) together[{p->Tuning(), p->shift}].push_back(p);
  for (auto& [key, members] : together) {
    const int32_t shared = key.second > 0 ? BestNudge(members, key.second) : 0;
    for (Plan* p : members) p->nudge = key.second > 0 ? shared : p->needed ? BestNudge({p}, 0) : 0;
  }
  return order;
}

std::string Decimal(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

std::string SampleName(const SampleRef& ref) {
  return "instrument " + std::to_string(ref.instrument + 1) + ", sample " + std::to_string(ref.sample);
}

// ---- apply ---------------------------------------------------------------------------------

// A note slid down to a standstill is silenced on the next row with volume 0 in a free
// volume column, as a tracker cuts it; otherwise the cell is named. Returns the count.
// The standstill is where the player's step for the sample as resampled becomes 0, or the
// lowest period, where a tracker cuts, if that comes first: a sample resampled twice or
// more plays on to there.
struct Standstills {
  uint32_t silenced = 0, stuck = 0;
  std::string firstStuck;
};

Standstills SilenceStandstills(const std::vector<Plan>& plans, XmModule* xm) {
  Standstills out;
  std::set<const XmCell*> done;
  for (const Plan& p : plans) {
    // The player plays the resampled points shift octaves and the nudge higher.
    const int64_t standstill = std::min<int64_t>(SilentPeriod + 3072 * static_cast<int64_t>(p.shift) + p.nudge, LinearMaxPeriod);
    std::set<uint64_t> cut;
    for (const SampleUse::Cell& at : p.use->standstills) {
      if (at.period < standstill || !cut.insert(at.start).second) continue;
      XmCell& c = xm->patterns[at.pattern].cells[static_cast<size_t>(at.row) * xm->channelCount + at.channel];
      if (!done.insert(&c).second) continue;
      if (c.volume < 0x10) {
        c.volume = 0x10;  // volume 0
        ++out.silenced;
      } else if (out.stuck++ == 0) {
        out.firstStuck = Place(at.pattern, at.row, at.channel) + ": " + SampleName(p.ref) +
                         " slides down past the lowest pitch the player plays on the row before and " +
                         (standstill == LinearMaxPeriod ? "sounds on at that pitch" : "holds on one point") +
                         " where a tracker cuts it; the volume column is taken, so the cut cannot be written";
      }
    }
  }
  return out;
}

// Resamples and nudges the samples as planned. Returns true when a resampled sample plays
// notes above the usual period limit.
bool Apply(const std::vector<Plan*>& order, XmModule* xm, std::map<SampleRef, uint32_t>* shiftOf) {
  bool wideRange = false;
  for (const Plan* plan : order) {
    XmSample& s = xm->instruments[plan->ref.instrument].samples[plan->ref.sample];
    if (plan->shift > 0) {
      uint32_t type = 0, start = 0, end = 0;
      PlainLoop(s, &type, &start, &end);
      const uint32_t factor = 1u << plan->shift;
      const bool wide = (s.type & XmSample16Bit) != 0;
      const uint32_t unit = wide ? 2 : 1;
      s.points = Upsample(s.points, type, start, end, factor, wide);
      s.lengthBytes = static_cast<uint32_t>(s.points.size()) * unit;
      s.loopStartBytes = start * factor * unit;
      s.loopLengthBytes = type == 0 ? 0 : (end - start) * factor * unit;
      s.relativeNote = static_cast<int8_t>(s.relativeNote + 12 * static_cast<int32_t>(plan->shift));
      wideRange |= plan->linear && static_cast<int32_t>(HighestNote(*plan->use)) + s.relativeNote > NoteLimit;
      (*shiftOf)[plan->ref] = plan->shift;
    }
    s.pitchNudge = static_cast<int16_t>(plan->nudge);
  }
  return wideRange;
}

// ---- report --------------------------------------------------------------------------------

void Report(const std::vector<Plan>& plans, const std::vector<Plan*>& order, uint64_t totalBytes, uint64_t grown,
            uint32_t offsets, const Standstills& standstills, std::vector<std::string>* notes) {
  uint32_t resampled = 0, nudged = 0, stillOff = 0, shortOfBudget = 0, offsetBound = 0;
  Miss worstLeft, worstBound;
  std::string firstOff, firstBound;
  for (const Plan* plan : order) {
    if (plan->shift > 0) {
      ++resampled;
    } else if (plan->nudge != 0) {
      ++nudged;
    }
    if (plan->needed && plan->shift < plan->wanted) ++shortOfBudget;
    const Miss left = MissOf(*plan, plan->shift, plan->nudge);
    if (left.Within(RetuneToleranceCents, AudibleDriftSeconds)) continue;
    if (stillOff++ == 0) firstOff = SampleName(plan->ref);
    worstLeft.cents = std::max(worstLeft.cents, left.cents);
    worstLeft.drift = std::max(worstLeft.drift, left.drift);
    // The sample offset command counts 256 points of the sample as it was; on 2^k times
    // the points it would have to count 256 * 2^k, and past 9FF it cannot.
    if (plan->offsetBound && plan->shift == plan->maxShift) {
      if (offsetBound++ == 0) {
        char text[160];
        std::snprintf(text, sizeof text, "%s: sample offset 9%02X keeps %s from being stored at a higher rate",
                      plan->use->maxOffsetPlace.c_str(), plan->use->maxOffset, SampleName(plan->ref).c_str());
        firstBound = text;
      }
      worstBound.cents = std::max(worstBound.cents, left.cents);
      worstBound.drift = std::max(worstBound.drift, left.drift);
    }
  }
  std::string line = "converted: " + Count(resampled + nudged, "sample") +
                     " retuned that the player would play out of tune (notes more than 5 cents off "
                     "a tracker's pitch, or drifting more than 1 ms over a note): " +
                     std::to_string(resampled) + " stored at a higher rate, " + std::to_string(nudged) +
                     " moved in fine pitch only; samples of one fine tune are retuned alike, so that "
                     "equal notes stay in tune with each other; sample data " + std::to_string(totalBytes) +
                     " -> " + std::to_string(totalBytes + grown) + " bytes";
  if (offsets != 0) line += "; " + Count(offsets, "sample offset") + " (9xx) scaled with them";
  if (resampled + nudged != 0) notes->push_back(line);
  auto how = [](const Miss& m) {
    return "notes up to " + Decimal(m.cents) + " cents off a tracker's pitch, drifting up to " +
           Decimal(m.drift * 1000) + " ms over a note";
  };
  if (stillOff != 0) {
    // Named by the first; the count says how many more there are.
    notes->push_back(firstOff + (stillOff == 1 ? " still plays " : " and " + Count(stillOff - 1, "other sample") +
                                                                    " still play ") +
                     how(worstLeft) +
                     (shortOfBudget != 0 ? " (the growth limit, --retune-growth, held back " +
                                               std::to_string(shortOfBudget) + ")"
                                         : "") +
                     "; stored at a higher rate (resampled up in the tracker, its relative note "
                     "lowered to match) such a sample plays closer");
  }
  if (offsetBound != 0) {
    notes->push_back(firstBound + " (" + Count(offsetBound, "sample") + " in all); they play " +
                     how(worstBound) + "; start such notes with smaller offsets or from a sample cut at the offset");
  }
  // What the plan could not resample for other reasons than offsets or the budget.
  uint32_t amiga = 0;
  std::string firstAmiga;
  for (const Plan& p : plans) {
    if (!p.use->amigaSlidePlace.empty() && p.needed && amiga++ == 0) {
      firstAmiga = p.use->amigaSlidePlace + ": a slide or vibrato on the Amiga period scale keeps " +
                   SampleName(p.ref) + " from being stored at a higher rate (its slides would go twice as far)";
    }
  }
  if (amiga != 0) notes->push_back(firstAmiga + " (" + Count(amiga, "sample") + " in all)");
  if (standstills.silenced != 0) {
    notes->push_back("converted: " + Count(standstills.silenced, "note") +
                     " cut on the next row (volume 0) after sliding down past the lowest pitch the "
                     "player plays, as a tracker cuts them");
  }
  if (standstills.stuck != 0) {
    notes->push_back(standstills.firstStuck + " (" + Count(standstills.stuck, "cell") + " in all)");
  }
}

}  // namespace

bool Retune(const XmImportOptions& options, XmModule* xm, std::vector<std::string>* notes) {
  if (xm->tempo == 0 || xm->speed == 0) return false;  // refused by the import itself
  const std::map<SampleRef, SampleUse> uses = GatherSampleUse(*xm);
  std::vector<Plan> plans = PlanSamples(*xm, uses);
  uint64_t totalBytes = 0;
  for (const XmInstrument& ins : xm->instruments) {
    for (const XmSample& s : ins.samples) totalBytes += s.points.size() * ((s.type & XmSample16Bit) ? 2 : 1);
  }
  uint64_t grown = 0;
  // A song of a few small samples (chip tunes: single cycles of a waveform) may grow to a
  // quarter of a megabyte whatever its percentage, which costs nothing worth saving.
  uint64_t budget = options.retuneGrowthPercent == 0
                        ? 0
                        : std::max<uint64_t>(totalBytes * options.retuneGrowthPercent / 100, SmallSongGrowthBytes);
  budget = std::min(budget, MaxRetunedSampleBytes - std::min(totalBytes, MaxRetunedSampleBytes));
  const std::vector<Plan*> order = Budget(plans, budget, &grown);
  std::map<SampleRef, uint32_t> shiftOf;
  const bool wideRange = Apply(order, xm, &shiftOf);
  const uint32_t offsets = ScaleSampleOffsets(shiftOf, xm);
  const Standstills standstills = SilenceStandstills(plans, xm);
  Report(plans, order, totalBytes, grown, offsets, standstills, notes);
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

namespace {

constexpr int32_t UpsampleHalf = 16;  // taps either side
constexpr int32_t UpsampleTaps = 2 * UpsampleHalf;
constexpr uint32_t PhaseTile = 16;  // phases summed in one pass over the taps

// std::lround's rounding (halves away from zero) of the sum clipped to low..high, exact:
// the clipped sum's whole part and its remainder are both exact in a double.
inline int16_t ClipAndRound(double sum, double low, double high) {
  const double v = std::min(high, std::max(low, sum));
  int32_t whole = static_cast<int32_t>(v);
  const double rest = v - whole;
  if (rest >= 0.5) ++whole;
  if (rest <= -0.5) --whole;
  return static_cast<int16_t>(whole);
}

// The output points of source points first..end - 1 (factor each). read[e] is source point
// e - Half + 1 as played; kernel row k holds tap k of every phase, `stride` (a multiple of
// PhaseTile) apart, the padding's taps 0. Every sum adds its taps in order from tap 0, so
// the two forms below give the same points.
void UpsamplePoints(const double* read, const double* kernel, uint32_t stride, uint32_t factor, size_t first,
                    size_t end, double low, double high, int16_t* out) {
  constexpr uint32_t Tile = 8;
  for (size_t base = first; base < end; base += 2) {
    const bool pair = base + 1 < end;
    for (uint32_t phase0 = 0; phase0 < factor; phase0 += Tile) {
      double sums[2][Tile] = {};
      const double* r = read + base;
      for (int32_t k = 0; k < UpsampleTaps; ++k) {
        const double* taps = kernel + static_cast<size_t>(k) * stride + phase0;
        const double x0 = r[k], x1 = r[k + 1];
        for (uint32_t i = 0; i < Tile; ++i) {
          sums[0][i] += taps[i] * x0;
          sums[1][i] += taps[i] * x1;
        }
      }
      for (uint32_t b = 0; b < (pair ? 2u : 1u); ++b) {
        int16_t* o = out + (base + b) * factor;
        for (uint32_t i = 0; i < Tile && phase0 + i < factor; ++i) o[phase0 + i] = ClipAndRound(sums[b][i], low, high);
      }
    }
  }
}

#if TRELVIN_PACKED_WIDE
// Four phases a register, sixteen for two source points in eight registers. Multiplies and
// adds stay separate (no fused forms), as in the plain form.
TRELVIN_WIDE_TARGET void UpsamplePointsAvx2(const double* read, const double* kernel, uint32_t stride,
                                                       uint32_t factor, size_t first, size_t end, double low,
                                                       double high, int16_t* out) {
  const simde__m256d lowV = simde_mm256_set1_pd(low), highV = simde_mm256_set1_pd(high);
  const simde__m256d one = simde_mm256_set1_pd(1.0), half = simde_mm256_set1_pd(0.5), minusHalf = simde_mm256_set1_pd(-0.5);
  for (size_t base = first; base + 1 < end; base += 2) {
    for (uint32_t phase0 = 0; phase0 < factor; phase0 += PhaseTile) {
      simde__m256d s0[4], s1[4];
      for (int i = 0; i < 4; ++i) s0[i] = s1[i] = simde_mm256_setzero_pd();
      const double* r = read + base;
      for (int32_t k = 0; k < UpsampleTaps; ++k) {
        const double* taps = kernel + static_cast<size_t>(k) * stride + phase0;
        const simde__m256d x0 = simde_mm256_broadcast_sd(r + k), x1 = simde_mm256_broadcast_sd(r + k + 1);
        for (int i = 0; i < 4; ++i) {
          const simde__m256d t = simde_mm256_loadu_pd(taps + 4 * i);
          s0[i] = simde_mm256_add_pd(s0[i], simde_mm256_mul_pd(t, x0));
          s1[i] = simde_mm256_add_pd(s1[i], simde_mm256_mul_pd(t, x1));
        }
      }
      for (int b = 0; b < 2; ++b) {
        int16_t* o = out + (base + b) * factor + phase0;
        alignas(16) int32_t words[PhaseTile];
        for (int i = 0; i < 4; ++i) {
          // ClipAndRound four at a time; max and min give their second operand where the
          // first is not a number, so such a sum becomes low there as here.
          const simde__m256d v = simde_mm256_min_pd(simde_mm256_max_pd(b == 0 ? s0[i] : s1[i], lowV), highV);
          const simde__m256d whole = simde_mm256_round_pd(v, SIMDE_MM_FROUND_TO_ZERO | SIMDE_MM_FROUND_NO_EXC);
          const simde__m256d rest = simde_mm256_sub_pd(v, whole);
          const simde__m256d up = simde_mm256_and_pd(simde_mm256_cmp_pd(rest, half, SIMDE_CMP_GE_OQ), one);
          const simde__m256d down = simde_mm256_and_pd(simde_mm256_cmp_pd(rest, minusHalf, SIMDE_CMP_LE_OQ), one);
          simde_mm_store_si128(reinterpret_cast<simde__m128i*>(words + 4 * i),
                          simde_mm256_cvttpd_epi32(simde_mm256_sub_pd(simde_mm256_add_pd(whole, up), down)));
        }
        const uint32_t n = factor - phase0 < PhaseTile ? factor - phase0 : PhaseTile;
        for (uint32_t i = 0; i < n; ++i) o[i] = static_cast<int16_t>(words[i]);
      }
    }
  }
  // An odd count leaves the last source point to the plain form.
  if ((end - first) % 2 == 1) UpsamplePoints(read, kernel, stride, factor, end - 1, end, low, high, out);
}

#endif

}  // namespace

std::vector<int16_t> Upsample(const std::vector<int16_t>& points, uint32_t loopType,
                              uint32_t loopStart, uint32_t loopEnd, uint32_t factor, bool wide) {
  // Windowed sinc, 16 points either side, Blackman window; the cutoff just below the
  // source's Nyquist frequency keeps the ringing of sharp edges short.
  constexpr int32_t Half = UpsampleHalf;
  constexpr double Cutoff = 0.95;
  constexpr double Pi = 3.14159265358979323846;
  // The points as the player reads them, once, from Half - 1 before the start to Half + 1
  // past the end: silence before the start, the loop repeated (or mirrored) after its end,
  // silence after an unlooped end. The sums then read them without a test.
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
  std::vector<double> read(static_cast<size_t>(loopEnd) + UpsampleTaps + 1);
  for (size_t e = 0; e < read.size(); ++e) read[e] = at(static_cast<int64_t>(e) - (Half - 1));
  // Tap k (source point base - Half + 1 + k) of every phase side by side, in rows padded to
  // whole tiles of phases.
  const uint32_t stride = (factor + PhaseTile - 1) / PhaseTile * PhaseTile;
  std::vector<double> kernel(static_cast<size_t>(stride) * UpsampleTaps, 0.0);
  for (uint32_t phase = 0; phase < factor; ++phase) {
    const double frac = static_cast<double>(phase) / factor;
    for (int32_t k = -Half + 1; k <= Half; ++k) {
      const double t = k - frac;  // source point k relative to the output position
      const double x = Cutoff * t;
      const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(Pi * x) / (Pi * x);
      const double w = 0.42 + 0.5 * std::cos(Pi * t / Half) + 0.08 * std::cos(2 * Pi * t / Half);
      kernel[static_cast<size_t>(k + Half - 1) * stride + phase] = Cutoff * sinc * w;
    }
  }
  const double low = wide ? -32768 : -128, high = wide ? 32767 : 127;
  std::vector<int16_t> out(static_cast<size_t>(loopEnd) * factor);
#if TRELVIN_PACKED_WIDE
  if (VectorPath() && WideVectors()) {
    UpsamplePointsAvx2(read.data(), kernel.data(), stride, factor, 0, loopEnd, low, high, out.data());
  } else {
    UpsamplePoints(read.data(), kernel.data(), stride, factor, 0, loopEnd, low, high, out.data());
  }
#else
  UpsamplePoints(read.data(), kernel.data(), stride, factor, 0, loopEnd, low, high, out.data());
#endif
  // The original points stay as they are (phase 0's sum was only the tile's company).
  for (size_t base = 0; base < loopEnd; ++base) out[base * factor] = ClipAndRound(read[base + Half - 1], low, high);
  return out;
}

}  // namespace xmimport
