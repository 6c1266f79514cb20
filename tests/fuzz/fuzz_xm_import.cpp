// The XM importer on arbitrary bytes: it must refuse or convert without reading outside the
// file, and whatever it writes must be an image the validator accepts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/import/xm_import.h"
#include "music/player/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image;
  std::vector<std::string> warnings;
  std::string error;
  // The conversions change which code runs; the input's length picks a set of them.
  XmImportOptions options;
  options.retune = (size & 1) == 0;
  options.vibratoSpeed = (size & 2) == 0;
  options.panning = (size & 4) == 0;
  if (!ImportXm(data, size, options, &image, &warnings, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();  // one line, always
    return 0;
  }
  if (!ValidateModule(image.data(), image.size(), &error)) __builtin_trap();
  return 0;
}
