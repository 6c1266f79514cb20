// xm-compare's two readers on arbitrary bytes: --make-solo's XM walk and --solo's cut of a
// module image. Each refuses with one line or gives a file its next reader takes: the solo
// copy of a song is a song the importer reads, the cut image one the validator passes, and
// a refused image is left as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/import/xm_file.h"
#include "music/player/validate.h"
#include "solo.h"

namespace {
void Refused(const std::string& error) {
  if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> in(data, data + size);
  // A channel or two, taken from the size so that every input keeps its own.
  std::vector<uint32_t> solo = {static_cast<uint32_t>(size % 5)};
  if (size % 3 == 0) solo.push_back(static_cast<uint32_t>(size % 7));
  std::vector<uint8_t> out;
  std::string error;
  if (MakeSolo(in, solo, &out, &error)) {
    xmimport::XmModule module;
    if (!xmimport::ReadXmFile(out.data(), out.size(), &module, &error)) __builtin_trap();
  } else {
    Refused(error);
  }
  std::vector<uint8_t> image = in;
  error.clear();
  if (CutSolo(&image, solo, &error)) {
    if (image.size() != in.size() || !ValidateModule(image.data(), image.size(), &error)) __builtin_trap();
  } else {
    Refused(error);
    if (image != in) __builtin_trap();
  }
  return 0;
}
