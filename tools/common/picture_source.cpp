#include "common/picture_source.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/files.h"
#include "visual/pictures.h"

namespace {
constexpr int32_t SourceWidth = 320;
constexpr int32_t SourceHeight = 240;

struct ReadState {
  std::string message;
};

void OnPngError(png_structp png, png_const_charp text) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  state->message = text ? text : "unreadable PNG";
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The PNG bytes being decoded and how far libpng has read them.
struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (length > reader->size - reader->at) png_error(png, "file ends early");
  std::memcpy(out, reader->data + reader->at, length);
  reader->at += length;
}

// Decodes the whole file into one index byte per pixel. Returns false with a reason.
bool ReadIndexedPng(const uint8_t* data, size_t size, int32_t* depth, std::vector<uint8_t>* indices,
                    std::string* reason) {
  MemoryReader reader{data, size, 0};
  ReadState state;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
  if (!png) {
    *reason = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  volatile bool ok = false;  // set between setjmp and a possible longjmp
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &reader, ReadFromMemory);
    // Ancillary chunks are never used: the memory one of them may take when libpng
    // decompresses or keeps it is bounded, and so is the number kept.
    png_set_chunk_malloc_max(png, MaxPictureChunkBytes);
    png_set_chunk_cache_max(png, 64);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    *depth = png_get_bit_depth(png, info);
    if (colourType != PNG_COLOR_TYPE_PALETTE) {
      *reason = "not an indexed PNG (colour type " + std::to_string(colourType) + ", need 3)";
    } else if (width != SourceWidth || height != SourceHeight) {
      *reason = "size " + std::to_string(width) + "x" + std::to_string(height) +
                ", need 320x240";
    } else {
      png_set_packing(png);  // one byte per pixel, the index unchanged
      png_set_interlace_handling(png);
      png_read_update_info(png, info);
      indices->assign(static_cast<size_t>(SourceWidth) * SourceHeight, 0);
      rows.resize(SourceHeight);
      for (int32_t y = 0; y < SourceHeight; ++y) rows[y] = indices->data() + y * SourceWidth;
      png_read_image(png, rows.data());
      png_read_end(png, nullptr);
      ok = true;
    }
  } else {
    *reason = info ? "broken PNG: " + state.message : "out of memory";
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  return ok;
}
}  // namespace

bool PackPicturePng(const std::string& path, int32_t bits, std::vector<uint8_t>* packed,
                    std::string* error) {
  // The whole path as given: a bare file name leaves the user guessing which folder's
  // copy was meant.
  auto fail = [&](const std::string& reason) {
    *error = Printable(path) + ": " + reason;
    return false;
  };
  if (bits != 0 && bits != 1 && bits != 2) return fail("bits per pixel must be 1 or 2");
  // The size is checked before the file is read (common/files.h).
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, MaxPictureFileBytes, "a 320x240 picture", &bytes, error)) return false;
  return PackPicturePngBytes(bytes.data(), bytes.size(), path, bits, packed, error);
}

bool PackPicturePngBytes(const uint8_t* data, size_t size, const std::string& name, int32_t bits,
                         std::vector<uint8_t>* packed, std::string* error) {
  auto fail = [&](const std::string& reason) {
    *error = Printable(name) + ": " + reason;
    return false;
  };
  if (bits != 0 && bits != 1 && bits != 2) return fail("bits per pixel must be 1 or 2");
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return fail("not a PNG file");
  if (size > MaxPictureFileBytes)
    return fail("larger than " + std::to_string(MaxPictureFileBytes >> 20) +
                " MiB, far beyond a 320x240 picture");

  // Every chunk up to IEND must lie inside the file before libpng sees it: libpng makes
  // room for a chunk's declared length before it reads the chunk, so a 2 KB file whose
  // length field says 200 MB took that much memory (found by fuzzing built pictures).
  for (size_t at = 8;;) {
    if (size - at < 12) return fail("broken PNG: the file ends inside a chunk header");
    const uint32_t length = uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
    if (length > size - at - 12) return fail("broken PNG: a chunk runs past the end of the file");
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
    at += 12 + static_cast<size_t>(length);
  }

  int32_t depth = 0;
  std::vector<uint8_t> indices;
  std::string reason;
  if (!ReadIndexedPng(data, size, &depth, &indices, &reason)) return fail(reason);

  if (bits == 0) {
    if (depth != 1 && depth != 2)
      return fail("bit depth " + std::to_string(depth) +
                  ": give the block's bits per pixel (--bits 1 or 2)");
    bits = depth;
  } else if ((depth == 1 || depth == 2) && depth != bits) {
    return fail("bit depth " + std::to_string(depth) + ", the block needs " +
                std::to_string(bits) + (bits == 1 ? " bit" : " bits") + " per pixel");
  }
  const uint32_t limit = 1u << bits;
  for (size_t n = 0; n < indices.size(); ++n) {
    if (indices[n] >= limit) {
      return fail("pixel (" + std::to_string(n % SourceWidth) + ", " +
                  std::to_string(n / SourceWidth) + ") has index " + std::to_string(indices[n]) +
                  ", a " + std::to_string(bits) + "-bit block holds indices below " +
                  std::to_string(limit));
    }
  }

  const int32_t perByte = 8 / bits;
  packed->assign(indices.size() / perByte, 0);
  for (size_t n = 0; n < indices.size(); ++n) {
    // The lowest bits of a byte hold its leftmost pixel.
    (*packed)[n / perByte] |= static_cast<uint8_t>(indices[n] << (bits * (n % perByte)));
  }
  return true;
}

std::string PictureSourceName(int32_t block) {
  char name[32];
  std::snprintf(name, sizeof name, "picture-%02d.png", block);
  return name;
}

bool LoadPictureBlocks(const std::string& dir, std::vector<std::vector<uint8_t>>* blocks,
                       std::string* error) {
  blocks->assign(PictureBlockCount, {});
  for (int32_t b = 1; b <= PictureBlockCount; ++b) {
    const std::string path = dir + "/" + PictureSourceName(b);
    if (!PackPicturePng(path, PictureBlockBits(b), &(*blocks)[b - 1], error)) return false;
  }
  return true;
}

std::string PictureBlockSource(const std::vector<uint8_t>& packed, const std::string& symbol,
                               const std::string& sourceName) {
  std::string out;
  out += "// Generated by picture-pack from content/pictures/" + sourceName +
         "; do not edit.\n// Regenerate with tools/pack-pictures.sh.\n";
  out += "#include \"data/picture_blocks.h\"\n\n";
  out += "const uint8_t " + symbol + "[" + std::to_string(packed.size()) + "] = {\n";
  char hex[8];
  for (size_t i = 0; i < packed.size(); ++i) {
    if (i % 16 == 0) out += "   ";
    std::snprintf(hex, sizeof hex, " 0x%02X,", packed[i]);
    out += hex;
    if (i % 16 == 15 || i + 1 == packed.size()) out += "\n";
  }
  out += "};\n";
  return out;
}
