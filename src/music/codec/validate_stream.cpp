// ValidateSampleStream: walks a stream read from a file exactly as the decoder will, group
// by group and band by band, so that the decoder never reads past the data it was given.
// The show's embedded stream is trusted and skips this.
#include <string>

#include "music/codec/sample_codec.h"
#include "music/player/module_format.h"

namespace {

bool Refuse(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

}  // namespace

bool ValidateSampleStream(const uint8_t* stream, size_t size, size_t storedBytes, std::string* error) {
  if (size < 4)
    return Refuse(error, "stream ends inside BlockCount (" + std::to_string(size) + " of 4 bytes)");
  const uint32_t n = ReadU32(stream);
  if (n < MinStreamBlocks)
    return Refuse(error, "BlockCount " + std::to_string(n) + " is below 15, the blocks the decoder drops");
  const uint32_t limit = MaxStreamBlocks(storedBytes);
  if (n > limit)
    return Refuse(error, "BlockCount " + std::to_string(n) + " is above " + std::to_string(limit) +
                             ", the most whose samples fit the 1 MiB module buffer");
  size_t at = 4;
  for (uint32_t first = 0, group = 0; first < n; first += GroupBlocks, ++group) {
    const uint32_t g = n - first < GroupBlocks ? n - first : GroupBlocks;
    const std::string where = "group " + std::to_string(group) + " (blocks " + std::to_string(first) + ".." +
                              std::to_string(first + g - 1) + ")";
    if (size - at < GroupMaskBytes) return Refuse(error, "stream ends inside the class masks of " + where);
    const uint32_t mask2 = ReadU32(stream + at), mask1 = ReadU32(stream + at + 4), mask0 = ReadU32(stream + at + 8);
    at += GroupMaskBytes;
    for (uint32_t b = 0; b < BandCount; ++b) {
      const uint32_t cls = (((mask2 >> b) & 1) << 2) | (((mask1 >> b) & 1) << 1) | ((mask0 >> b) & 1);
      const size_t bytes = (g * ClassBits[cls] + 7) / 8;
      if (size - at < bytes)
        return Refuse(error, "stream ends inside the codes of band " + std::to_string(b) + " in " + where);
      at += bytes;
    }
  }
  return true;
}
