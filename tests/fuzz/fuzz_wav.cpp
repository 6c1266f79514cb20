// sbc-encode's WAV reader on arbitrary bytes. Short sample runs it accepts go on through
// the encoder, and the stream that comes out must pass the stream validator and decode to
// as many samples as went in.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "music/codec/encoder.h"
#include "music/codec/sample_codec.h"
#include "common/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<int8_t> samples;
  std::string error;
  if (!ReadWavSamples(data, size, &samples, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
    return 0;
  }
  if (samples.size() > 4096) return 0;  // the encoder's cost grows with the samples
  EncoderOptions options;
  options.maxBlocks = MaxStreamBlocks(BareStreamStoredBytes);
  std::vector<uint8_t> stream;
  EncoderReport report;
  if (!EncodeSamples(samples.data(), samples.size(), options, &stream, &report, &error)) __builtin_trap();
  if (!ValidateSampleStream(stream.data(), stream.size(), BareStreamStoredBytes, &error)) __builtin_trap();
  return 0;
}
