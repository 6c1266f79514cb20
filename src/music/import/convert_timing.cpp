// Tempo steps that keep a tracker's time in an image that keeps exact ticks.
#include "music/import/conversions.h"

#include <cmath>
#include <map>
#include <set>

#include "music/import/song_walk.h"
#include "music/player/mixer.h"

namespace xmimport {

namespace {

// Length of one tick at a tempo in frames: the player's exact one, and a tracker's whole
// frames, rounded down.
double PlayerTickFrames(uint32_t tempo) { return TickLength(tempo, 0) / 256.0; }
double TrackerTickFrames(uint32_t tempo) { return TickLength(tempo, WholeFrameTicks) / 256.0; }

}  // namespace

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
      if (ExtendedCommand(c) == EffectPatternLoop && (c.parameter & 15) != 0) {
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

  enum Decision : uint8_t { Undecided, AsWritten, Faster, SetBack };
  std::map<uint64_t, Decision> decided;
  double behind = 0;  // frames the player is behind a tracker
  tempo = song.tempo;
  uint32_t faster = 0;
  WalkSong(song, [&](uint32_t p, uint32_t row, uint32_t speed, uint32_t after, uint32_t repeats) {
    const uint32_t entry = tempo;
    tempo = after;
    const double ticks = static_cast<double>(speed) * repeats;
    Decision& d = decided[key(p, row)];
    if (d == Undecided) {
      d = AsWritten;
      const XmPattern& pat = song.patterns[p];
      if (!looped[p] && after == entry && entry < 255 && row + 1 < pat.rows && !jumps(p, row) &&
          steady(p, row, entry) && steady(p, row + 1, entry) &&
          decided[key(p, row + 1)] == Undecided) {
        const double normal = behind + ticks * (PlayerTickFrames(entry) - TrackerTickFrames(entry));
        const double fast = behind + ticks * (PlayerTickFrames(entry + 1) - TrackerTickFrames(entry));
        if (std::fabs(fast) < std::fabs(normal)) {
          d = Faster;
          decided[key(p, row + 1)] = SetBack;
          write(p, row, entry + 1);
          write(p, row + 1, entry);
          ++faster;
        }
      }
    }
    const uint32_t played = d == Faster ? after + 1 : after;
    behind += ticks * (PlayerTickFrames(played) - TrackerTickFrames(after));
  });
  if (faster == 0) return;
  notes->push_back("converted: " + std::to_string(faster) +
                   " rows played one tempo step faster, with the tempo set back on the next "
                   "row, to keep a tracker's time (its ticks last whole output frames, the "
                   "player's are exact)");
}

}  // namespace xmimport
