// A subband stream from a file: the validator must refuse it or make it safe to decode.
// An accepted stream is decoded into a buffer of exactly the size it announces, so that a
// write past it is caught, on the vector path and the plain path in turn.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "music/codec/sample_codec.h"
#include "music/player/module_format.h"
#include "support/vector_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  if (!ValidateSampleStream(data, size, BareStreamStoredBytes, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
    return 0;
  }
  // Decoded from a copy of exactly the given bytes: the validator promised they suffice.
  std::unique_ptr<uint8_t[]> stream(new uint8_t[size]);
  for (size_t i = 0; i < size; ++i) stream[i] = data[i];
  std::vector<int8_t> samples(DecodedSampleCount(ReadU32(data)));
  static std::unique_ptr<DecoderState> state(new DecoderState());
  SetVectorPath((size & 1) == 0);
  if (DecodeSamples(state.get(), stream.get(), samples.data()) != samples.size()) __builtin_trap();
  return 0;
}
