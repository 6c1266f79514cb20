// Where the player and an XM tracker play the same cells differently: what the importer
// rewrites in the read XM so that the song sounds as in the tracker, and what it can only
// report. Both work on the XM as read, before it is mapped onto the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/import/import_options.h"
#include "music/import/xm_file.h"

namespace xmimport {

// Period limits written into the header. Linear: six octaves above note 49 (period 0)
// down to eight octaves below it, the limits of the built-in song. Amiga: the same
// pitches on the Amiga scale (6848 / 64 and 6848 * 256), so both scales give the same
// range of frequency steps.
constexpr int32_t LinearMinPeriod = -18432;
constexpr int32_t LinearMaxPeriod = 24576;
// Retuning may resample a sample to play up to three octaves higher in the player's
// period range; where its notes then pass the limit above, the header gets this one: the
// highest period range whose frequency steps still fit 16 bits (note 149).
constexpr int32_t LinearWideMinPeriod = -25600;
constexpr int32_t AmigaMinPeriod = 107;
constexpr int32_t AmigaMaxPeriod = 1753088;

// What the converted song asks of the image's header.
struct HeaderNeeds {
  // The smallest period the header must allow on the linear scale (LinearMinPeriod, or
  // LinearWideMinPeriod for retuned samples).
  int32_t linearMinPeriod = LinearMinPeriod;
  // WholeFrameTicks where the song keeps a tracker's time that way, FineSteps where it
  // keeps a tracker's pitch that way; DelayedNoteVolume and MissingSampleStops where the
  // song has such notes.
  uint16_t moduleFlags = 0;
};

// Rewrites the module as the options ask; each conversion that changed anything appends
// one line with its count to *notes.
HeaderNeeds ConvertForPlayer(const XmImportOptions& options, XmModule* xm, std::vector<std::string>* notes);

// The frequency step (1/1024 point per output frame) at which the player plays a note
// 1..96 of a sample with the given pitch offset (1/256 semitone) on the linear scale, and
// the exact step a tracker would use. Exposed for the tests.
uint32_t PlayerStep(uint32_t note, int32_t pitchOffset, int32_t minPeriod = LinearMinPeriod);
double TrackerStep(uint32_t note, int32_t pitchOffset);

// Resamples points to factor times as many (a power of two), with the loop continued
// past its end as the player plays it. loopType: 0 none, 1 forward, 2 ping-pong.
std::vector<int16_t> Upsample(const std::vector<int16_t>& points, uint32_t loopType,
                              uint32_t loopStart, uint32_t loopEnd, uint32_t factor, bool wide);
// Upsample's packed form runs while VectorPath() is on (support/vector_path.h), on x86-64
// where the processor has AVX2; both forms give the same points.

}  // namespace xmimport
