// Conversions that make the player sound like an XM tracker where it can, and the
// warnings where it cannot. The player itself is fixed; the differences dealt with here:
//
// Pitch: the player truncates a note's frequency step, so notes play flat by up to two
// units of the step. The image is marked for steps kept to 2^-32 point at a tracker's
// pitch; for an image without the mark, samples are resampled to larger steps and nudged
// in pitch, and slides down to where the step stands still are cut on the next row.
//
// Tick length: the player's ticks are exact to 1/256 frame, a tracker's whole frames. The
// image is marked to time its ticks in whole frames; for an image without the mark, rows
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
// Smaller ones: the value on the tick an envelope loops, EC0, and an instrument without a
// note after a key off. A delayed note's volume and a note that finds no sample are
// marked in the image's flags, for the player to play them as a tracker does. Tremor,
// glissando and sample offsets past the end of a looped sample are reported.
//
// Each conversion lives in a file of its own (conversions.h); this one runs them in an
// order where each finds the song as it needs it.
#include "music/import/xm_convert.h"

#include "music/import/conversions.h"
#include "music/player/module_format.h"

namespace xmimport {

HeaderNeeds ConvertForPlayer(const XmImportOptions& options, XmModule* xm, std::vector<std::string>* notes) {
  HeaderNeeds needs;
  ArrangeArpeggios(options.arpeggio, xm, notes);
  WarnOffsetsPastTheEnd(*xm, notes);
  WarnOtherDifferences(*xm, notes);
  CutAtOnce(xm, notes);
  RekeyReleasedNotes(xm, notes);
  // Marked for fine steps, the player plays every note at a tracker's pitch as it is.
  if (options.retune && options.fineSteps) needs.moduleFlags |= FineSteps;
  const bool wide = options.retune && !options.fineSteps && Retune(options, xm, notes);
  if (options.vibratoSpeed) ConvertVibrato(xm, notes);
  if (options.panning) FixPanning(xm, notes);
  if (options.envelopeLoops) MatchEnvelopeLoops(xm, notes);
  if (options.delayVolume) needs.moduleFlags |= StartDelayedNotesAsTrackers(*xm, notes);
  if (options.missingSamples) needs.moduleFlags |= StopAtMissingSamples(*xm, notes);
  needs.linearMinPeriod = wide ? LinearWideMinPeriod : LinearMinPeriod;
  if (options.tickTiming && options.wholeFrameTicks) {
    // The player times ticks as a tracker does: nothing to rewrite.
    needs.moduleFlags |= WholeFrameTicks;
  } else if (options.tickTiming) {
    KeepTrackerTime(xm, notes);
  }
  return needs;
}

}  // namespace xmimport
