// xm-compare's WAV reader on arbitrary bytes (any format, rate and channel count it takes,
// resampled through libswresample): no overread, no crash, and what it refuses gets one
// line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "any_wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<double> mono;
  std::string error;
  if (!ReadAnyWavMono(data, size, &mono, &error) && (error.empty() || error.find('\n') != std::string::npos))
    __builtin_trap();
  return 0;
}
