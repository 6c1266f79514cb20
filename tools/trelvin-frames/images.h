// Image output for trelvin-frames: RGB PNG and raw word files, and the storyboard's contact
// sheet with its digit labels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/files.h"

// An image of 0x00RRGGBB words (the top byte is kept for raw output).
struct WordImage {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> words;
};

// Both write beside the target and rename, so a failed write leaves no half file.
bool WritePngRgb(const std::string& path, const WordImage& image, OutputFile* file, std::string* error);
bool WriteRawWords(const std::string& path, const WordImage& image, OutputFile* file, std::string* error);

// Collects labelled thumbnails, a fixed number per row, and writes them as one PNG.
class ContactSheet {
 public:
  static constexpr int32_t ThumbWidth = 160, ThumbHeight = 120;
  static constexpr int32_t Columns = 8;
  // Scales image down to a thumbnail by averaging boxes of whole pixels.
  void Add(const WordImage& image, int32_t time);
  bool Write(const std::string& path, OutputFile* file, std::string* error) const;
  size_t size() const { return thumbs_.size(); }

 private:
  struct Thumb {
    WordImage image;
    int32_t time;
  };
  std::vector<Thumb> thumbs_;
};
