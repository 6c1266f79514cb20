// ReadWavSamples: walks the RIFF chunks after the 12-byte file header until the data
// chunk, taking the format from the "fmt " chunk before it. Chunk lengths are checked in
// 64 bits against what is left of the file, so no length field can move the walk outside
// the data.
#include "music/codec/wav_reader.h"

#include <cstring>

#include "music/player/module_format.h"

namespace {

int Refuse(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return 0;
}

// A chunk id as text for messages: printable bytes kept, others shown as '?'.
std::string ChunkName(const uint8_t* id) {
  std::string name;
  for (int i = 0; i < 4; ++i) name += (id[i] >= 0x20 && id[i] < 0x7F) ? static_cast<char>(id[i]) : '?';
  return name;
}

}  // namespace

int IsWavFile(const uint8_t* data, size_t size) {
  return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0 ? 1 : 0;
}

int ReadWavSamples(const uint8_t* data, size_t size, std::vector<int8_t>* samples, std::string* error) {
  if (!IsWavFile(data, size)) return Refuse(error, "not a WAV file (\"RIFF\" ... \"WAVE\" missing)");
  uint64_t at = 12;
  uint32_t bits = 0;
  bool haveFormat = false;
  while (at + 8 <= size) {
    const uint8_t* id = data + at;
    const uint64_t length = ReadU32(data + at + 4);
    const uint8_t* body = data + at + 8;
    if (length > size - at - 8) return Refuse(error, "WAV chunk \"" + ChunkName(id) + "\" runs past the end");
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (length < 16) return Refuse(error, "WAV format chunk too short");
      const uint16_t format = ReadU16(body), channels = ReadU16(body + 2);
      bits = ReadU16(body + 14);
      if (format != 1) return Refuse(error, "WAV format " + std::to_string(format) + " is not PCM");
      if (channels != 1)
        return Refuse(error, "WAV file has " + std::to_string(channels) + " channels; only mono is taken");
      if (bits != 8 && bits != 16)
        return Refuse(error, "WAV file has " + std::to_string(bits) + "-bit samples; only 8 and 16 are taken");
      haveFormat = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      if (!haveFormat) return Refuse(error, "WAV data chunk before the format chunk");
      const uint64_t count = bits == 8 ? length : length / 2;
      if (count > MaxWavSamples)
        return Refuse(error, "WAV file has " + std::to_string(count) + " samples; at most " +
                                 std::to_string(MaxWavSamples) + " are taken");
      samples->clear();
      samples->reserve(static_cast<size_t>(count));
      if (bits == 8) {
        for (uint64_t i = 0; i < length; ++i) samples->push_back(static_cast<int8_t>(body[i] - 128));
      } else {
        for (uint64_t i = 0; i + 1 < length; i += 2) {
          // Rounded to the nearest 8-bit point; the top of the range stays at 127.
          const int32_t v = (ReadI16(body + i) + 128) >> 8;
          samples->push_back(static_cast<int8_t>(v > 127 ? 127 : v));
        }
      }
      return 1;
    }
    at += 8 + length + (length & 1);
  }
  return Refuse(error, haveFormat ? "WAV file has no data chunk" : "WAV file has no format chunk");
}
