// The sample encoder: signed 8-bit samples in, a subband stream out that the decoder turns
// back into the same number of samples, sample n on sample n.
//
// - Analysis: the transpose of the decoder's synthesis (the same window and cosine matrix,
//   scaled by the filter bank's energy), so synthesis after analysis is close to the
//   identity. The decoder emits 32N - 480 samples and drops the first 480 it forms, so the
//   input is preceded by 480 zero samples and followed by zeros up to a whole block.
// - The decoder truncates toward zero. The encoder aims at the middle of each sample's
//   truncation interval (v + 0.5 for positive v, v - 0.5 for negative, 0 for 0).
// - Classes: for each group of 16 blocks and each band, the class that minimises
//   squared error + lambda x bits, every value rounded to its nearest level (clipped at
//   the class's range). `quality` sets lambda; a size target searches lambda for the best
//   quality that fits. The plain choice (each band's smallest class that does not clip)
//   is kept for comparison.
// - The result is checked through the real decoder: the report's figures are measured on
//   what the show will play.
// Main thread (tools and the song's build step); not used by the show itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr double DefaultEncoderQuality = 50;

struct EncoderOptions {
  // 0..100, higher is better and larger: lambda = 2^((50 - quality) / 5) squared band
  // units per bit.
  double quality = DefaultEncoderQuality;
  // When above 0: the stream may be at most this fraction of the 8-bit PCM size (input
  // samples), and quality is ignored. Refused when even all-silent bands do not fit.
  double sizeFraction = 0;
  // Each band's smallest class that does not clip, instead of the size/error trade-off.
  bool plainClasses = false;
  // Passes that feed the decoded error back into the band values (classes kept).
  uint32_t refinePasses = 4;
  // Most blocks the stream may have (the module buffer's limit behind the stored part).
  uint32_t maxBlocks = 31812;
};

struct EncoderReport {
  uint32_t blocks = 0;
  size_t streamBytes = 0;
  double lambda = 0;
  double snrDb = 0;          // decoded against input over the input's length
  double signalEnergy = 0;   // sum of input squares
  double noiseEnergy = 0;    // sum of squared differences, decoded - input
  int32_t maxError = 0;      // largest |decoded - input|
  uint32_t classUse[8] = {};  // band-groups per class
};

// Encodes count samples. Returns true with the stream in *stream (and figures in *report,
// which may be null), or false with a one-line reason in *error.
bool EncodeSamples(const int8_t* samples, size_t count, const EncoderOptions& options, std::vector<uint8_t>* stream,
                  EncoderReport* report, std::string* error);

// Signal-to-noise ratio in dB from the two energies; 200 for no noise, 0 for no signal.
double SnrDb(double signalEnergy, double noiseEnergy);
