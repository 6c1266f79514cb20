// Any WAV file a player may write, as the comparison's mono mix at 44 100 Hz: PCM of 8, 16,
// 24 or 32 bits and floating point of 32 or 64, any number of channels, at any rate. The
// channels are averaged at the file's own rate and the mix resampled through FFmpeg's
// libswresample. Values are in 16-bit units (full scale 32 768), whatever the file's own
// format, so that a 16-bit file at 44 100 Hz reads exactly as its points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t CompareRate = 44100;

// False with a one-line reason in *error (the file's name is not in it).
bool ReadAnyWavMono(const uint8_t* data, size_t size, std::vector<double>* mono, std::string* error);
