/*
 * Turns images of 32-bit words into RGB PNG files, raw word files and one labelled contact sheet.
 * The PNG and raw writers each pass a callback to a shared helper, which opens the caller's
 * OutputFile, runs the callback on its stream and finishes it, so failures at each of these steps
 * come back the same way. The sheet keeps only reduced thumbnails as images are added; it lays
 * them out when it is written and then takes the same PNG path.
 */
#include "images.h"

#include <png.h>

#include <cerrno>
#include <cstdio>

#include "common/files.h"

namespace {
// Writes through the tools' all-or-nothing file, which the caller puts in place with the
// run's other outputs.
template <typename Writer>
bool WriteAside(const std::string& path, OutputFile* file, std::string* error, Writer write) {
  if (!file->Open(path)) {
    if (error != nullptr) *error = file->Error();
    return false;
  }
  // Cleared so that a writer failing without a system error does not report a stale value left by
  // earlier work.
  errno = 0;
  // A failed writer does not return early: the failure is recorded and Finish still runs, so its
  // result alone decides what the caller sees.
  if (!write(file->Stream())) file->Failed(errno);  // the reason the stream's last write gave
  if (file->Finish()) return true;
  if (error != nullptr) *error = file->Error();
  return false;
}

// libpng requires that its error handler never return; the jump lands in the setjmp branch of
// WritePngStream.
[[noreturn]] void QuietPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietPngWarning(png_structp, png_const_charp) {}

bool WritePngStream(FILE* file, const WordImage& image) {
  // libpng's own messages would add lines of their own; the failure is reported once.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietPngError, QuietPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // Built before setjmp, so that a jump back passes over no constructor or destructor and the
  // buffer is freed by the normal return.
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
  // A libpng error further down resumes here with a nonzero value, so this one branch also cleans
  // up after failures in the header, the rows or the end of the image.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 3);  // frames by the hundred: speed over the last byte
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint32_t* src = image.words.data() + static_cast<size_t>(y) * image.width;
    for (int32_t x = 0; x < image.width; ++x) {
      // The casts keep the low 8 bits, so the top byte of the word is dropped: 0x00F0A030 gives
      // the bytes 240, 160, 48.
      row[3 * x + 0] = static_cast<uint8_t>(src[x] >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// 3x5 digits, bit 2 is the left column.
constexpr uint8_t DigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Digits advance by 4 * scale, three columns and one blank: at scale 2 the number 4000 is 30
// pixels wide and 10 high. The value must not be negative, as a minus sign has no row in the
// table.
void DrawNumber(WordImage* sheet, int32_t x0, int32_t y0, int32_t value, int32_t scale,
                uint32_t colour) {
  const std::string text = std::to_string(value);
  for (size_t n = 0; n < text.size(); ++n) {
    const int32_t digit = text[n] - '0';
    for (int32_t r = 0; r < 5; ++r)
      for (int32_t c = 0; c < 3; ++c) {
        if (!((DigitRows[digit][r] >> (2 - c)) & 1)) continue;
        for (int32_t dy = 0; dy < scale; ++dy)
          for (int32_t dx = 0; dx < scale; ++dx) {
            const int32_t x = x0 + static_cast<int32_t>(n) * 4 * scale + c * scale + dx;
            const int32_t y = y0 + r * scale + dy;
            // Pixels outside the sheet are skipped one by one, so a number may overlap an edge.
            if (x >= 0 && x < sheet->width && y >= 0 && y < sheet->height)
              sheet->words[static_cast<size_t>(y) * sheet->width + x] = colour;
          }
      }
  }
}
}  // namespace

bool WritePngRgb(const std::string& path, const WordImage& image, OutputFile* out, std::string* error) {
  return WriteAside(path, out, error, [&](FILE* file) { return WritePngStream(file, image); });
}

bool WriteRawWords(const std::string& path, const WordImage& image, OutputFile* out, std::string* error) {
  return WriteAside(path, out, error, [&](FILE* file) {
    std::vector<uint8_t> bytes(image.words.size() * 4);
    // Shifting the bytes out lowest first makes the file little-endian on any host: 0x00112233 is
    // written as 33 22 11 00.
    for (size_t i = 0; i < image.words.size(); ++i)
      for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(image.words[i] >> (8 * b));
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  });
}

void ContactSheet::Add(const WordImage& image, int32_t time) {
  Thumb thumb{{ThumbWidth, ThumbHeight, std::vector<uint32_t>(ThumbWidth * ThumbHeight)}, time};
  // Box size in whole pixels: 4x4 for a 640x480 image, 2x2 for 320x240. The image must be at least
  // one thumbnail in size, or the box is empty and the division below has a zero divisor; a
  // remainder at the right or bottom is left out.
  const int32_t bx = image.width / ThumbWidth, by = image.height / ThumbHeight;
  for (int32_t y = 0; y < ThumbHeight; ++y)
    for (int32_t x = 0; x < ThumbWidth; ++x) {
      // Each channel is summed apart, so that no carry runs into its neighbour.
      uint32_t sum[3] = {0, 0, 0};
      for (int32_t dy = 0; dy < by; ++dy)
        for (int32_t dx = 0; dx < bx; ++dx) {
          const uint32_t w = image.words[static_cast<size_t>(y * by + dy) * image.width + x * bx + dx];
          sum[0] += (w >> 16) & 255;
          sum[1] += (w >> 8) & 255;
          sum[2] += w & 255;
        }
      const uint32_t n = static_cast<uint32_t>(bx * by);
      thumb.image.words[y * ThumbWidth + x] = (sum[0] / n) << 16 | (sum[1] / n) << 8 | sum[2] / n;
    }
  thumbs_.push_back(std::move(thumb));
}

bool ContactSheet::Write(const std::string& path, OutputFile* file, std::string* error) const {
  constexpr int32_t Gap = 6, Label = 16, Scale = 2;
  const int32_t count = static_cast<int32_t>(thumbs_.size());
  const int32_t columns = count < Columns ? count : Columns;
  // Rounds up so that a partly filled last row gets its space: 46 thumbnails make (46 + 7) / 8 = 6
  // rows, and a sheet of 1334 by 858 pixels.
  const int32_t rows = (count + Columns - 1) / Columns;
  WordImage sheet;
  sheet.width = Gap + columns * (ThumbWidth + Gap);
  sheet.height = Gap + rows * (ThumbHeight + Label + Gap);
  sheet.words.assign(static_cast<size_t>(sheet.width) * sheet.height, 0x00303030u);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x0 = Gap + (i % Columns) * (ThumbWidth + Gap);
    const int32_t y0 = Gap + (i / Columns) * (ThumbHeight + Label + Gap);
    const WordImage& thumb = thumbs_[i].image;
    for (int32_t y = 0; y < ThumbHeight; ++y)
      for (int32_t x = 0; x < ThumbWidth; ++x)
        sheet.words[static_cast<size_t>(y0 + y) * sheet.width + x0 + x] =
            thumb.words[y * ThumbWidth + x];
    // The label starts 3 pixels below the thumbnail and is 10 high, which fits the 16-pixel strip;
    // even a ten-digit time is 78 pixels wide, within the thumbnail's 160.
    DrawNumber(&sheet, x0, y0 + ThumbHeight + 3, thumbs_[i].time, Scale, 0x00F0F0F0u);
  }
  return WritePngRgb(path, sheet, file, error);
}
