// Vibrato at a tracker's speed.
#include "music/import/conversions.h"

#include <set>

#include "music/import/song_walk.h"

namespace xmimport {

// The player's vibrato position moves by 2x a tick where a tracker's moves by 4x. Up to
// speed 7 the speed is written doubled. Above it, a nibble cannot hold the double: there
// the cell runs the vibrato twice a tick instead, from its effect column and its volume
// column (B0), each at the tracker's speed and half the depth. The two steps sum to the
// tracker's vibrato, a quarter of a tick's movement ahead, 3 % shallower at speed 15.
// Halving is exact for even depths only: both columns set the channel's one depth, in
// whole units, so an odd depth d runs either twice a tick at (d + 1) / 2, one deeper, or
// once a tick at speed 15, slower; whichever is the smaller part of the written value is
// taken, and the cells are named.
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
  uint32_t doubled = 0, twice = 0, capped = 0, stuck = 0, oddDeeper = 0, oddSlower = 0;
  std::string firstCapped, firstStuck, firstDeeper, firstSlower;
  auto half = [](uint32_t depth) { return depth == 0 ? 0u : (depth + 1) / 2; };
  WalkSong(song, [&](uint32_t p, uint32_t row, uint32_t, uint32_t, uint32_t) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const size_t at = static_cast<size_t>(row) * channels + ch;
      const XmCell& c = song.patterns[p].cells[at];
      const uint32_t column = c.volume >> 4, y = c.volume & 15;
      const bool effect4 = c.effect == EffectVibrato, effect6 = c.effect == EffectVibratoVolumeSlide;
      const bool volumeSpeed = column == VolumeColumnVibratoSpeed, volumeVibrato = column == VolumeColumnVibrato;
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
        if (first && speed != 0) out.volume = static_cast<uint8_t>((VolumeColumnVibratoSpeed << 4) | speed);
        if (speed != 0) m.speed = speed;
        continue;
      }
      if (!first) {
        // Played again: the cell as written already; follow what it sets.
        if (out.effect == EffectVibrato && (out.parameter >> 4) != 0) m.speed = out.parameter >> 4;
        if (out.effect == EffectVibrato && (out.parameter & 15) != 0) m.depth = out.parameter & 15;
        if ((out.volume >> 4) == VolumeColumnVibrato && (out.volume & 15) != 0) m.depth = out.volume & 15;
        continue;
      }
      // A cell with vibrato in both columns runs it twice a tick in a tracker already; it
      // keeps both, each step at the doubled speed.
      const bool bothColumns = (effect4 || effect6) && volumeVibrato;
      // An odd depth, halved, plays one deeper: 1 / d of it; once a tick at 15 plays at
      // 7.5 of the tracker's speed x: (x - 7.5) / x too slow.
      const bool odd = (t.depth & 1) != 0;
      const bool splitCloser = !odd || !fast || 1.0 / t.depth <= (t.speed - 7.5) / t.speed;
      auto twiceCounted = [&]() {
        if (!odd) {
          ++twice;
        } else if (oddDeeper++ == 0) {
          firstDeeper = Place(p, row, ch);
        }
      };
      if (fast && !bothColumns && splitCloser) {
        if (effect4 && volumeFree) {
          out.parameter = explicitly(split);
          out.volume = VolumeColumnVibrato << 4;
          m = split;
          twiceCounted();
          continue;
        }
        if (effect6 && volumeFree && m.speed == split.speed) {
          out.volume = static_cast<uint8_t>((VolumeColumnVibrato << 4) | split.depth);
          m.depth = split.depth;
          twiceCounted();
          continue;
        }
        if (volumeVibrato && effectFree) {
          out.effect = EffectVibrato;
          out.parameter = explicitly(split);
          out.volume = VolumeColumnVibrato << 4;
          m = split;
          twiceCounted();
          continue;
        }
      }
      // One step a tick, at twice the speed (15 at most).
      if (fast && !bothColumns && !splitCloser) {
        if (oddSlower++ == 0) firstSlower = Place(p, row, ch);
      } else if (fast && capped++ == 0) {
        firstCapped = Place(p, row, ch);
      }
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
        out.volume = static_cast<uint8_t>((VolumeColumnVibratoSpeed << 4) | once.speed);
        m.speed = once.speed;
        ++doubled;
      } else if (m.speed != once.speed || m.depth != once.depth) {
        if (stuck++ == 0) firstStuck = Place(p, row, ch);
      }
    }
  });
  if (doubled + twice + oddDeeper != 0) {
    notes->push_back("converted: vibrato in " + std::to_string(doubled + twice + oddDeeper) +
                     " cells played at a tracker's speed (the player's runs at half of it): " +
                     std::to_string(doubled) + " with the speed doubled, " + std::to_string(twice) +
                     " above speed 7 run twice a tick at half the depth" +
                     (oddDeeper != 0 ? ", " + std::to_string(oddDeeper) + " of odd depth at half of one deeper" : ""));
  }
  if (oddDeeper != 0) {
    notes->push_back(firstDeeper + ": vibrato above speed 7 of an odd depth runs twice a tick one "
                     "deeper than written (the player's depth is whole in both columns) (" +
                     std::to_string(oddDeeper) + " cells in all)");
  }
  if (oddSlower != 0) {
    notes->push_back(firstSlower + ": vibrato above speed 7 of an odd depth runs once a tick at "
                     "speed 15, slower than in a tracker, which comes closer than twice a tick one "
                     "deeper (" + std::to_string(oddSlower) + " cells in all)");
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

}  // namespace xmimport
