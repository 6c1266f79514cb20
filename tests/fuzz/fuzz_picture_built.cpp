// picture-pack's PNG reading on PNG files made from the fuzzer's bytes: the bytes choose the
// size, colour type, depth, interlacing, palette and pixels of a well-formed file (and
// where it is cut short), so the fuzzing reaches the checks of our own code around libpng
// instead of stopping at the checksums of random bytes. Refused with one line or packed.
#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/picture_source.h"

namespace {

// The fuzzer's bytes, taken one at a time (0 once they run out).
struct Bytes {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t Next() { return at < size ? data[at++] : 0; }
};

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void Flush(png_structp) {}
[[noreturn]] void Quiet(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

// A PNG of the chosen kind; false when libpng refuses the combination.
bool MakePng(Bytes* in, std::vector<uint8_t>* out) {
  const uint8_t shape = in->Next();
  // Mostly the right size, sometimes one pixel off or far off.
  const png_uint_32 width = (shape & 3) == 0 ? 1 + in->Next() : (shape & 3) == 1 ? 321 : 320;
  const png_uint_32 height = (shape & 12) == 0 ? 1 + in->Next() : (shape & 12) == 4 ? 239 : 240;
  static const int Types[] = {PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_PALETTE,
                              PNG_COLOR_TYPE_GRAY,    PNG_COLOR_TYPE_RGB,     PNG_COLOR_TYPE_GRAY_ALPHA,
                              PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_PALETTE};
  const int type = Types[(shape >> 4) & 7];
  const uint8_t choice = in->Next();
  static const int PaletteDepths[] = {1, 2, 4, 8};
  const int depth = type == PNG_COLOR_TYPE_PALETTE || type == PNG_COLOR_TYPE_GRAY ? PaletteDepths[choice & 3] : 8;
  const int interlace = (choice & 4) != 0 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
  // Everything that owns memory is made before setjmp: libpng's errors jump past destructors.
  const int channels = type == PNG_COLOR_TYPE_RGB ? 3 : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
  std::vector<uint8_t> row((static_cast<size_t>(width) * channels * depth + 7) / 8);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Quiet, QuietWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, out, Append, Flush);
  // Indices past the palette are written too: the reader is to meet them.
  png_set_check_for_invalid_index(png, 0);
  png_set_IHDR(png, info, width, height, depth, type, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[256] = {};
    const int entries = 1 + in->Next() % (1 << depth);
    for (int i = 0; i < entries; ++i) palette[i] = {in->Next(), in->Next(), in->Next()};
    png_set_PLTE(png, info, palette, entries);
  }
  if ((choice & 8) != 0) {
    png_text text = {};
    text.compression = (choice & 16) != 0 ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Comment");
    text.text = const_cast<char*>("made by the fuzzer");
    png_set_text(png, info, &text, 1);
  }
  png_write_info(png, info);
  const int passes = interlace == PNG_INTERLACE_ADAM7 ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) {
      // A row of the fuzzer's bytes, or (once they run out) of zeros: index 0 everywhere.
      for (uint8_t& b : row) b = in->Next();
      png_write_row(png, row.data());
    }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Bytes in{data + 2, size - 2};
  std::vector<uint8_t> file;
  if (!MakePng(&in, &file)) return 0;
  // Now and then cut short, or one byte changed, where the first two bytes say.
  const size_t where = (static_cast<size_t>(data[0]) << 8 | data[1]) % (file.size() + 1);
  if ((data[0] & 0xC0) == 0x40) file.resize(where);
  if ((data[0] & 0xC0) == 0x80 && where < file.size()) file[where] ^= data[1] | 1;
  std::vector<uint8_t> packed;
  std::string error;
  const int32_t bits = static_cast<int32_t>(data[1] % 3);
  if (!PackPicturePngBytes(file.data(), file.size(), "fuzz.png", bits, &packed, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
    return 0;
  }
  if (packed.size() != 9600 && packed.size() != 19200) __builtin_trap();
  return 0;
}
