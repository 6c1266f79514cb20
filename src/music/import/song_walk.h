// What every conversion needs to read an XM song as it plays: the cells of one row, the
// sub-command of an E effect under the image's name for it, where a cell is (for
// warnings), and the walk through the song in play order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "music/import/xm_file.h"
#include "music/player/commands.h"
#include "music/player/module_format.h"

namespace xmimport {

inline std::string Place(uint32_t pattern, uint32_t row, uint32_t channel) {
  return PatternName(pattern) + ", " + RowName(row, channel);
}

// The image's effect for an XM cell's Exy (EffectNoteDelay for EDy, ...), or NoEffect.
inline uint8_t ExtendedCommand(const XmCell& c) {
  return c.effect == EffectExtended ? static_cast<uint8_t>(EffectExtendedBase + (c.parameter >> 4)) : NoEffect;
}

inline bool IsTonePortamento(const XmCell& c) {
  return c.effect == EffectTonePortamento || c.effect == EffectTonePortamentoVolumeSlide ||
         (c.volume >> 4) == VolumeColumnTonePortamento;
}

inline bool IsNote(uint32_t note) { return note >= 1 && note <= NoteCount; }

// A sample of the song: instrument index (0-based) and sample index within it.
struct SampleRef {
  uint32_t instrument;
  uint32_t sample;
  bool operator<(const SampleRef& o) const {
    return instrument != o.instrument ? instrument < o.instrument : sample < o.sample;
  }
};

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
      if (ExtendedCommand(c) == EffectPatternDelay) repeats = 1 + (c.parameter & 15);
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

}  // namespace xmimport
