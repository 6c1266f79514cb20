// sbc-decode: decodes a subband sample stream with the show's own decoder and writes its
// 32N - 480 signed 8-bit samples as raw bytes or as a mono 8-bit WAV file. The stream is
// validated in full first; a bad one gets a one-line reason and exit code 1.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/options.h"
#include "common/tool.h"
#include "common/wav.h"
#include "music/codec/sample_codec.h"
#include "music/player/validate.h"

// Runs in one straight line: parse the options, read the stream into memory, validate it, size the
// output from the block count in its first four bytes, decode it in one call and write the result.
// DecodeSamples is handed bare pointers without lengths, so it depends on the validation and the
// buffer sizing that come before it. No output is opened until decoding is done.
const char* const ToolName = "sbc-decode";

namespace {

const char* const Usage =
    "usage: sbc-decode STREAM --out FILE.raw|FILE.wav [--rate HZ]\n"
    "\n"
    "Decodes a subband sample stream into signed 8-bit samples (32 per block, less the\n"
    "480 the decoder drops at the start).\n"
    "\n"
    "  STREAM         the stream file (- for standard input)\n"
    "  --out FILE     where to write: a name ending in .wav gets a mono 8-bit WAV file,\n"
    "                 any other name the raw signed bytes (- for standard output)\n"
    "  --rate HZ      sample rate written into the WAV header (default 8363)\n"
    "  --help         show this text\n"
    "\n"
    "Files: STREAM of at most 64 MiB, refused larger before it is read. The output appears\n"
    "whole or not at all and never over STREAM; a device is written in place; --out - writes\n"
    "the raw samples to standard output.\n";

// Only s is folded to lower case, so suffix must be passed in lower case: "A.WAV" matches ".wav",
// but no name would match ".WAV".
bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  // Without this check s.size() - n would wrap around for a short name such as "-" (1 - 4).
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string outPath;
  uint32_t rate = 8363;
  OptionParser options(Usage);
  options.Text("out", &outPath);
  options.Whole<uint32_t>("rate", 1, 1000000, "a sample rate in Hz", &rate);
  // A negative code means the run goes on; 0 or more is the exit code to leave with.
  if (const int code = options.Parse(argc, argv); code >= 0) return code;
  if (options.Operands().size() > 1) return Fail("more than one input file given (see --help)");
  const char* input = options.Operands().empty() ? nullptr : options.Operands()[0].c_str();
  if (input == nullptr) return Fail("no stream file given (see --help)");
  if (!options.Given("out")) return Fail("no output file given: --out FILE.raw|FILE.wav (see --help)");

  std::vector<uint8_t> stream;
  std::string error;
  if (!ReadWholeFile(input, MaxStreamFileBytes, "a subband stream", &stream, &error)) return Fail(error);
  if (!ValidateSampleStream(stream.data(), stream.size(), BareStreamStoredBytes, &error))
    return Fail(Printable(input) + ": " + error);

  // The count is stored low byte first: 10 01 00 00 (hex) gives 272 blocks, so 32 * 272 - 480 =
  // 8224 samples. Each byte is widened to unsigned before its shift, since a promoted int would
  // overflow at << 24 from 0x80 up.
  const uint32_t blocks = static_cast<uint32_t>(stream[0]) | (static_cast<uint32_t>(stream[1]) << 8) |
                          (static_cast<uint32_t>(stream[2]) << 16) | (static_cast<uint32_t>(stream[3]) << 24);
  std::vector<int8_t> samples(DecodedSampleCount(blocks));
  std::unique_ptr<DecoderState> state(new DecoderState());
  DecodeSamples(state.get(), stream.data(), samples.data());

  bool written = false;
  if (EndsWith(outPath, ".wav")) {
    // 8-bit WAV data is unsigned.
    std::vector<uint8_t> data(samples.size());
    // The sum is taken in int, so -128, 0 and 127 become 0, 128 and 255 without wrapping.
    for (size_t i = 0; i < samples.size(); ++i) data[i] = static_cast<uint8_t>(samples[i] + 128);
    WavWriter wav;
    // Commit runs only after Open and Write have both succeeded.
    written = wav.Open(outPath, rate, 1, 8, static_cast<uint32_t>(data.size()), {input}) &&
              wav.Write(data.data(), data.size()) && wav.Commit();
    if (!written) error = wav.Error();
  } else {
    written = WriteWholeFile(outPath, samples.data(), samples.size(), &error, {input});
  }
  if (!written) return Fail(error);
  return 0;
}
