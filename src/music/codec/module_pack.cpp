// PackModuleImage: checks that the image has the layout the split relies on, encodes the
// sample region behind its first two bytes, and assembles the result exactly as the show
// will (stored part, then the decoded stream) to validate it before handing it out.
#include "music/codec/module_pack.h"

#include <memory>

#include "music/codec/sample_codec.h"
#include "music/player/module_format.h"
#include "music/player/validate.h"

namespace {

bool Refuse(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

// Everything the player reads as structure must lie before the sample region, and every
// sample block inside it; and the lossy code is for 8-bit points only.
bool CheckLayout(const uint8_t* image, size_t size, std::string* error) {
  const uint32_t region = ReadU32(image + HeaderSampleDataOffset);
  if (ReadU16(image + HeaderModuleFlags) & DeltaCodedSamples)
    return Refuse(error, "the sample data is delta-coded; the codec needs plain 8-bit points");
  if (region < ModuleHeaderBytes || region > size)
    return Refuse(error, "sampleDataOffset " + std::to_string(region) + " is not between the header and the image end");
  const uint32_t instruments = ReadU32(image + HeaderInstrumentCount);
  for (uint32_t k = 0; k < instruments; ++k) {
    const uint32_t at = ReadU32(image + HeaderInstrumentOffsets + 4 * k);
    const uint32_t samples = ReadU32(image + at + InstrumentSampleCount);
    if (at + InstrumentFixedBytes + SampleHeaderBytes * uint64_t{samples} > region)
      return Refuse(error, "instrument " + std::to_string(k + 1) + " lies inside the sample region");
    for (uint32_t s = 0; s < samples; ++s) {
      const uint8_t* header = image + at + InstrumentFixedBytes + SampleHeaderBytes * s;
      if (header[SampleFlagsByte] & Sample16Bit)
        return Refuse(error, "instrument " + std::to_string(k + 1) + " sample " + std::to_string(s) +
                                 " has 16-bit points; the codec stores 8-bit points only");
      const uint32_t block = ReadU32(image + HeaderSampleOffsets + 4 * ReadU16(header + SampleIndex));
      if (block < region)
        return Refuse(error, "instrument " + std::to_string(k + 1) + " sample " + std::to_string(s) +
                                 " lies before the sample region");
    }
  }
  for (uint32_t p = 0; p < MaxPatterns; ++p) {
    const uint32_t at = ReadU32(image + HeaderPatternOffsets + 4 * p);
    if (at >= region) return Refuse(error, "pattern " + std::to_string(p) + " lies inside the sample region");
  }
  return true;
}

}  // namespace

bool PackModuleImage(const uint8_t* image, size_t size, EncoderOptions options, std::vector<uint8_t>* stored,
                    std::vector<uint8_t>* stream, EncoderReport* report, std::string* error) {
  std::string reason;
  if (!ValidateModule(image, size, &reason)) return Refuse(error, reason);
  if (!CheckLayout(image, size, error)) return false;
  const size_t region = ReadU32(image + HeaderSampleDataOffset);
  // The first two bytes of the region travel in the stored part, exactly. A song without
  // sample data gets two zero bytes there, as the zero-filled buffer would hold anyway.
  stored->assign(image, image + region);
  for (size_t i = 0; i < StoredSampleBytes; ++i) stored->push_back(region + i < size ? image[region + i] : 0);
  if ((*stored)[region] != 0 || (*stored)[region + 1] != 0)
    return Refuse(error, "the sample region must begin with two zero bytes, not " + std::to_string((*stored)[region]) +
                             " and " + std::to_string((*stored)[region + 1]) +
                             ": start the first sample with two silent points");
  const size_t begin = std::min(size, region + StoredSampleBytes);
  options.maxBlocks = MaxStreamBlocks(stored->size());
  if (!EncodeSamples(reinterpret_cast<const int8_t*>(image + begin), size - begin, options, stream, report, error))
    return false;

  // Assemble as the show does and check what the player will get.
  const uint32_t blocks = ReadU32(stream->data());
  std::vector<uint8_t> assembled(*stored);
  assembled.resize(stored->size() + DecodedSampleCount(blocks));
  std::unique_ptr<DecoderState> state(new DecoderState());
  DecodeSamples(state.get(), stream->data(), reinterpret_cast<int8_t*>(assembled.data() + stored->size()));
  if (assembled.size() > ModuleImageBytes) return Refuse(error, "the assembled image is larger than 1 MiB");
  if (!ValidateModule(assembled.data(), assembled.size(), &reason))
    return Refuse(error, "the assembled image does not validate: " + reason);
  return true;
}
