// What the importer may change in a song, and how its report marks what it changed; read
// by the importer's entry and by each conversion.
#pragma once

#include <cstdint>
#include <string_view>

// What the importer changes so that the song sounds in the player as in a tracker. All on
// by default; each can be turned off where a song was written for the player as it is.
struct XmImportOptions {
  // The player truncates a note's frequency step to 2/1024 point per frame, so low notes
  // play audibly flat. With fineSteps the samples stay as they are and the image is
  // marked (FineSteps) for the player to keep its steps to 2^-32 point, at a tracker's
  // pitch. Without it, samples whose notes would play audibly flat get their data
  // resampled to a power-of-two multiple of its rate (and their relative note raised to
  // match), so that their steps are large enough for the truncation not to matter; the
  // other samples of their fine tune follow, so that equal notes keep equal steps.
  bool retune = true;
  bool fineSteps = true;
  // The most retuning may add to the song's sample data, in percent of its size before
  // (3100 lets every sample grow 32-fold, the most retuning does), or 256 KB where that is
  // more; 0 lets nothing grow. The retuned data stays within 64 MB in any case.
  uint32_t retuneGrowthPercent = 3100;
  // The player's vibrato runs at half a tracker's speed: speeds up to 7 are doubled, faster
  // vibratos run twice a tick at half the depth.
  bool vibratoSpeed = true;
  // Panning in the volume column (Cy) and E8y set 17 * y in the player, 16 * y in a
  // tracker: mapped to the nearest the player can do, or to an exact 8xx.
  bool panning = true;
  // The reference players' ticks last whole output frames, the player's are exact to
  // 1/256 frame. The image is marked to time its ticks in whole frames too; with
  // wholeFrameTicks off, occasional rows are played one tempo step faster instead, so that
  // an image the player times exactly keeps their time.
  bool tickTiming = true;
  bool wholeFrameTicks = true;
  // A delayed note (EDy) with an instrument starts at the sample's volume in a tracker and
  // keeps the channel's in the player: the image is marked for the tracker's way.
  bool delayVolume = true;
  // A note that finds no sample stops the channel in a tracker and leaves the sounding
  // sample playing in the player: the image is marked for the tracker's way.
  bool missingSamples = true;
  // The player's arpeggio step runs on across rows; a tracker's starts each row afresh:
  // arpeggio offsets are rewritten to play the tracker's notes where the step allows.
  bool arpeggio = true;
  // A tracker's envelope shows its loop start's value on the tick it loops, the player the
  // loop end's: loop ends are given the start's value.
  bool envelopeLoops = true;
};

// Lines of the warnings that begin with ConvertedMark say what was converted so that the
// song sounds as in a tracker; the others say what will still sound different. The tools
// print the first kind as notes and the second as warnings.
constexpr std::string_view ConvertedMark = "converted: ";
