// Picture sources: indexed PNG files (colour type 3, 320x240) packed into the blocks the
// show embeds. The palette index of a pixel is its stored value; the PNG's own colours are
// only for viewing, since the show's palettes decide what a stored value becomes.
//
// Accepted bit depths: 1 for a 1-bit block and 2 for a 2-bit block; depth 4 or 8 for
// either, as long as every index fits the block (< 2 or < 4), because many editors save
// indexed pictures at 8 bits whatever their palette size. A depth-1 file is never taken
// for a 2-bit block, nor a depth-2 file for a 1-bit block: that mismatch is a mistake.
//
// Part of the tools' library, the one place that links libpng for reading: the show itself
// never reads a picture file, so its own libraries stay free of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A picture file is at most this large (a 320x240 indexed PNG takes a few kilobytes even
// uncompressed); larger files are refused unread to the end.
constexpr size_t MaxPictureFileBytes = size_t{4} << 20;
// The most memory libpng may take for one ancillary chunk (text, profile) it reads.
constexpr size_t MaxPictureChunkBytes = size_t{1} << 20;

// Reads the PNG at path and packs it at bits per pixel (1 or 2; 0 takes the file's depth,
// which must then be 1 or 2). On failure returns false and a one-line reason in error,
// beginning with the path as given.
bool PackPicturePng(const std::string& path, int32_t bits, std::vector<uint8_t>* packed,
                    std::string* error);

// The same for the PNG file's bytes in data[0..size), named `name` in messages.
bool PackPicturePngBytes(const uint8_t* data, size_t size, const std::string& name, int32_t bits,
                         std::vector<uint8_t>* packed, std::string* error);

// Packs all thirteen blocks from dir/picture-01.png .. dir/picture-13.png, each at the
// depth the catalogue gives it. blocks[b - 1] receives block b.
bool LoadPictureBlocks(const std::string& dir, std::vector<std::vector<uint8_t>>* blocks,
                       std::string* error);

// The file name of block b's source: "picture-01.png" .. "picture-13.png".
std::string PictureSourceName(int32_t block);

// C++ source defining `const uint8_t symbol[size]` with the packed bytes.
std::string PictureBlockSource(const std::vector<uint8_t>& packed, const std::string& symbol,
                               const std::string& sourceName);
