// picture-pack's PNG reading on arbitrary bytes: refused with one line or packed, never
// reading outside the data or taking unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/picture_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> packed;
  std::string error;
  const int32_t bits = static_cast<int32_t>(size % 3);  // the file's depth, 1 or 2
  if (!PackPicturePngBytes(data, size, "fuzz.png", bits, &packed, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
    return 0;
  }
  // 320 x 240 pixels at 1 or 2 bits.
  if (packed.size() != 9600 && packed.size() != 19200) __builtin_trap();
  return 0;
}
