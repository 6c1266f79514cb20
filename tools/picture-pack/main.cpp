// picture-pack: turns an indexed 320x240 PNG into a packed picture block, or into the
// C++ source that embeds one. Exit 0 on success, 1 with a one-line error otherwise.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/picture_source.h"
#include "common/options.h"
#include "common/tool.h"

const char* const ToolName = "picture-pack";

namespace {
constexpr const char* Usage =
    "usage: picture-pack [--bits 1|2] [--cpp SYMBOL] IN.png OUT\n"
    "\n"
    "Packs an indexed PNG (colour type 3, 320x240, palette index = stored value) into a\n"
    "picture block: 1 bit per pixel (9 600 bytes) or 2 bits per pixel (19 200 bytes),\n"
    "row-major, the leftmost pixel in the lowest bits of each byte.\n"
    "\n"
    "  --bits N      the block's bits per pixel. Without it the PNG's bit depth decides\n"
    "                and must be 1 or 2. With it, depth 4 or 8 is accepted too when every\n"
    "                index fits (< 2 or < 4); depth 1 or 2 must equal N.\n"
    "  --cpp SYMBOL  write C++ source defining `const uint8_t SYMBOL[]` instead of the raw\n"
    "                block (the form committed in src/data, see tools/pack-pictures.sh).\n"
    "  --help        show this text.\n"
    "\n"
    "Files: IN.png of at most 4 MiB, refused larger before it is read. OUT appears whole or\n"
    "not at all and never over IN.png; a device is written in place; - is standard output.\n";

// The symbol goes into generated source, so only ASCII letters, digits and underscores pass, with
// no digit in front: "pic_1" is taken, "1pic" and the empty string are not.
bool ValidSymbol(const std::string& symbol) {
  if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9')) return false;
  for (char c : symbol) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  // Stays 0 without --bits, which tells PackPicturePng to take the file's own depth.
  int32_t bits = 0;
  std::string symbol;
  OptionParser options(Usage);
  std::string bitsWord;
  options.Choice("bits", {"1", "2"}, &bitsWord);
  // symbol is set only after the check, and an empty value fails it, so a non-empty symbol later
  // means that --cpp was given.
  options.Custom("cpp", [&symbol](const std::string& value, std::string* error) {
    if (!ValidSymbol(value)) {
      *error = "--cpp wants a C++ identifier, not \"" + Printable(value) + "\"";
      return false;
    }
    symbol = value;
    return true;
  });
  // A code of 0 or more ends the run with that exit code; a negative one means carry on.
  if (const int code = options.Parse(argc, argv); code >= 0) return code;
  // The accepted words are single digits, so the first character is the whole number: '2' - '0' is
  // 2.
  if (!bitsWord.empty()) bits = bitsWord[0] - '0';
  const std::vector<std::string>& files = options.Operands();
  if (files.size() != 2) return Fail("need IN.png and OUT (see --help)");

  std::vector<uint8_t> packed;
  std::string error;
  // Packing finishes before OUT is touched, so a refused picture leaves an existing OUT as it was.
  if (!PackPicturePng(files[0], bits, &packed, &error)) return Fail(error);

  if (symbol.empty()) {
    // The input path goes along so that the write can refuse to replace it.
    if (!WriteWholeFile(files[1], packed, &error, {files[0]})) return Fail(error);
  } else {
    // Only the last path component is passed on, so the source text does not depend on the
    // directory the tool was given: art/picture-01.png becomes picture-01.png, and a path without
    // a slash is used whole.
    const size_t slash = files[0].find_last_of('/');
    const std::string name = slash == std::string::npos ? files[0] : files[0].substr(slash + 1);
    const std::string source = PictureBlockSource(packed, symbol, name);
    if (!WriteWholeFile(files[1], source.data(), source.size(), &error, {files[0]})) return Fail(error);
  }
  return 0;
}
