// Arpeggio offsets for the player's running arpeggio step.
#include "music/import/conversions.h"

#include <map>
#include <set>

#include "music/import/song_walk.h"

namespace xmimport {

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
      const bool delayed = ExtendedCommand(c) == EffectNoteDelay;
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
    notes->push_back("converted: arpeggios rewritten in " + Count(changed, "cell") +
                     " so that each tick plays the note a tracker plays, where the player's "
                     "arpeggio (which runs on across rows) allows");
  }
  if (differing.empty()) return;
  notes->push_back(first + ": arpeggio plays its notes in another order than in a tracker "
                   "at the song's speed (" + std::to_string(differing.size()) +
                   " cells in all); the player's arpeggio runs on across rows and only a new "
                   "note restarts it, so write it out as notes or use speeds that are "
                   "multiples of 3");
}

}  // namespace xmimport
