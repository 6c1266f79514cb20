// Reading the samples of a WAV file for the encoder: mono PCM, 8-bit unsigned or 16-bit
// signed, returned as signed 8-bit points. The file is untrusted: every chunk length is
// checked against the data, and a file is refused with a one-line reason.
// Main thread (tools).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most sample points one WAV file may give the encoder: 64 times what fits the show's
// 1 MiB module buffer, so that the encoder can still name the file as too long instead of
// being handed an unbounded amount of work.
constexpr size_t MaxWavSamples = size_t{64} << 20;

// 1 when data starts like a RIFF/WAVE file ("RIFF", four bytes, "WAVE"), else 0.
int IsWavFile(const uint8_t* data, size_t size);

// Reads the samples of the mono PCM WAV file in data[0..size): 8-bit points become
// value - 128, 16-bit points are rounded to the nearest 8-bit point (127 at the top).
// Returns 1 with the points in *samples, or 0 with a one-line reason in *error.
int ReadWavSamples(const uint8_t* data, size_t size, std::vector<int8_t>* samples, std::string* error);
