// The readers of trelvin-flashcheck's inputs: video files through the FFmpeg libraries,
// and folders of raw frames as trelvin-frames --raw writes them. Both take outside files:
// a picture too large to analyse in bounded memory is refused, with the limit named,
// before a frame of it is decoded or read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace flashcheck {

// The largest picture analysed. The analysis keeps about 106 bytes for each pixel of the
// picture (its state per pixel and the windows' sums), so this bounds a run near 470 MB
// with the decoder's own frames; it is 2560x1600, far beyond the show's 640x480.
constexpr int64_t MaxPixels = int64_t{2560} * 1600;

// The raw frames trelvin-frames writes: 640x480 or 320x240 words 0x00RRGGBB, little-endian.
constexpr uint64_t MaxRawFrameBytes = uint64_t{640} * 480 * 4;

// True when a width x height picture can be analysed; otherwise false with a one-line
// message naming the input and the limit.
bool PictureFits(int64_t width, int64_t height, const std::string& name, std::string* error);

// Takes each frame (time in ms, words 0x00RRGGBB row-major, size); false with *error set
// stops the reading.
using FrameSink = std::function<bool(int64_t ms, const uint32_t* pixels, int32_t width, int32_t height,
                                     std::string* error)>;

// One raw frame file into *words, with its size; false with a one-line message.
bool ReadRawFrame(const std::string& path, std::vector<uint32_t>* words, int32_t* width, int32_t* height,
                  std::string* error);

// Every frame-<ms>.bin of a folder, in time order. *expectedMs (where given) is set to how
// long the input lasts before the first frame is handed on, for the progress line.
bool ReadRawFolder(const std::string& folder, const FrameSink& sink, std::string* error,
                   int64_t* expectedMs = nullptr);

// Every frame of the best video stream of a file, each at its own time; *expectedMs as
// above, 0 where the file does not say.
bool ReadVideo(const std::string& path, const FrameSink& sink, std::string* error, int64_t* expectedMs = nullptr);

}  // namespace flashcheck
