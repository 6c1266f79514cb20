// The song's build step: a module image with its sample data in place (as the importer
// writes it: header, instruments, patterns, then the sample region, every sample 8-bit)
// becomes the two pieces the show embeds. The stored part is the image up to and
// including the first two bytes of the sample region, which must both be 0; the stream
// holds the rest of the sample region, so that BuildModuleImage puts decoded byte n at
// image offset (stored size + n). Main thread (tools).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/codec/encoder.h"

// Bytes of the sample region kept in the stored part.
constexpr size_t StoredSampleBytes = 2;

// Splits and encodes. options.maxBlocks is replaced by what fits behind the stored part.
// Checks that the result assembles into an image that validates. Returns true, or false with a
// one-line reason in *error. report may be null.
bool PackModuleImage(const uint8_t* image, size_t size, EncoderOptions options, std::vector<uint8_t>* stored,
                    std::vector<uint8_t>* stream, EncoderReport* report, std::string* error);
