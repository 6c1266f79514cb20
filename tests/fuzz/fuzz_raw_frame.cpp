// trelvin-flashcheck's raw frame reader on arbitrary bytes: a file of another size than a
// 640x480 or 320x240 frame is refused with one line; a frame comes back as its words.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("fuzz-frame", 0);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  std::vector<uint32_t> words;
  int32_t w = 0, h = 0;
  std::string error;
  if (flashcheck::ReadRawFrame("/proc/self/fd/" + std::to_string(fd), &words, &w, &h, &error)) {
    if (words.size() != static_cast<size_t>(w) * h || 4 * words.size() != size) __builtin_trap();
    for (size_t i = 0; i < words.size(); i += 997)
      if (words[i] != (uint32_t{data[4 * i]} | uint32_t{data[4 * i + 1]} << 8 | uint32_t{data[4 * i + 2]} << 16))
        __builtin_trap();
  } else if (error.empty() || error.find('\n') != std::string::npos) {
    __builtin_trap();
  }
  close(fd);
  return 0;
}
