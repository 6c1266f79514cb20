#include "solo.h"

#include <cstring>

#include "music/import/xm_file.h"
#include "music/player/module_format.h"
#include "music/player/validate.h"

namespace {

uint32_t Le(const std::vector<uint8_t>& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int b = bytes - 1; b >= 0; --b) v = v << 8 | d[at + b];
  return v;
}

// Commands that steer the whole song rather than their channel: position jump, pattern
// break, speed and tempo, global volume and its slide, pattern loop and pattern delay.
bool SteersSong(uint8_t effect, uint8_t parameter) {
  if (effect == 0xB || effect == 0xD || effect == 0xF || effect == 0x10 || effect == 0x11) return true;
  return effect == 0xE && ((parameter >> 4) == 6 || (parameter >> 4) == 0xE);
}

}  // namespace

bool MakeSolo(const std::vector<uint8_t>& in, const std::vector<uint32_t>& solo, std::vector<uint8_t>* out,
              std::string* error) {
  if (in.size() < 80 || std::memcmp(in.data(), "Extended Module: ", 17) != 0) {
    *error = "not an XM file";
    return false;
  }
  // The importer's reader checks every field and length the walk below relies on.
  xmimport::XmModule module;
  if (!xmimport::ReadXmFile(in.data(), in.size(), &module, error)) return false;
  const size_t headerEnd = 60 + static_cast<size_t>(Le(in, 60, 4));
  const uint32_t channels = Le(in, 68, 2), patterns = Le(in, 70, 2);
  std::vector<bool> sounds(channels, false);
  for (uint32_t ch : solo) {
    if (ch >= channels) {
      *error = "the song has only " + std::to_string(channels) + " channels";
      return false;
    }
    sounds[ch] = true;
  }
  if (headerEnd > in.size()) {
    *error = "short file";
    return false;
  }
  out->assign(in.begin(), in.begin() + static_cast<long>(headerEnd));
  size_t at = headerEnd;
  for (uint32_t p = 0; p < patterns; ++p) {
    if (at + 9 > in.size()) {
      *error = "pattern " + std::to_string(p) + " lies past the end of the file";
      return false;
    }
    const size_t headerLength = Le(in, at, 4);
    const uint32_t rows = Le(in, at + 5, 2), packed = Le(in, at + 7, 2);
    const size_t data = at + headerLength;
    // The packed size is rewritten at bytes 7 and 8 of the header copied below.
    if (headerLength < 9) {
      *error = "pattern " + std::to_string(p) + ": header length " + std::to_string(headerLength) +
               " is shorter than its 9 bytes of fields";
      return false;
    }
    if (headerLength > in.size() - at || packed > in.size() - data) {
      *error = "pattern " + std::to_string(p) + " lies past the end of the file";
      return false;
    }
    std::vector<uint8_t> cells;
    size_t i = data;
    const size_t end = data + packed;
    for (uint32_t cell = 0; packed != 0 && cell < rows * channels && i < end; ++cell) {
      uint8_t field[5] = {};
      const uint8_t first = in[i];
      const uint8_t flags = (first & 0x80) ? first : 0x1F;
      if (first & 0x80) ++i;
      for (int f = 0; f < 5; ++f) {
        if ((flags & (1 << f)) && i < end) field[f] = in[i++];
      }
      if (!sounds[cell % channels]) {
        const bool keep = SteersSong(field[3], field[4]);
        field[0] = field[1] = field[2] = 0;
        if (!keep) field[3] = field[4] = 0;
      }
      uint8_t present = 0x80;
      for (int f = 0; f < 5; ++f) present |= field[f] != 0 ? (1 << f) : 0;
      cells.push_back(present);
      for (int f = 0; f < 5; ++f) {
        if (field[f] != 0) cells.push_back(field[f]);
      }
    }
    if (cells.size() > 0xFFFF) {
      *error = "pattern " + std::to_string(p) + " grows too large";
      return false;
    }
    out->insert(out->end(), in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(data));
    (*out)[out->size() - headerLength + 7] = static_cast<uint8_t>(cells.size());
    (*out)[out->size() - headerLength + 8] = static_cast<uint8_t>(cells.size() >> 8);
    out->insert(out->end(), cells.begin(), cells.end());
    at = end;
  }
  out->insert(out->end(), in.begin() + static_cast<long>(at), in.end());
  return true;
}

// Silences every channel of a module image but the solo ones, in place: their notes and
// instruments become "none", so they never start a sample, while the commands that steer
// the whole song (speed, tempo, jumps, global volume) play on as in the whole song.
bool CutSolo(std::vector<uint8_t>* image, const std::vector<uint32_t>& solo, std::string* error) {
  if (!ValidateModule(image->data(), image->size(), error)) return false;
  uint8_t* m = image->data();
  const uint32_t channels = ReadU32(m + HeaderChannelCount);
  std::vector<bool> sounds(channels, false);
  for (uint32_t ch : solo) {
    if (ch >= channels) {
      *error = "the song has only " + std::to_string(channels) + " channels";
      return false;
    }
    sounds[ch] = true;
  }
  std::vector<bool> done(MaxPatterns, false);
  const uint32_t length = ReadU32(m + HeaderSongLength);
  for (uint32_t order = 0; order < length; ++order) {
    const uint32_t p = m[HeaderOrders + order];
    if (done[p]) continue;
    done[p] = true;
    const uint32_t at = ReadU32(m + HeaderPatternOffsets + 4 * p);
    const uint32_t rows = ReadU32(m + at + PatternRowCount);
    uint8_t* cell = m + at + PatternRows;
    for (uint32_t row = 0; row < rows; ++row) {
      while (const uint8_t flags = *cell++) {
        if ((flags & CellHasNote) != 0 && !sounds[flags & CellChannelMask]) cell[0] = cell[1] = 0;
        cell += ((flags & CellHasNote) ? 2 : 0) + ((flags & CellHasVolume) ? 1 : 0) + ((flags & CellHasEffect) ? 2 : 0);
      }
    }
  }
  return true;
}
