// sbc-decode: decodes a subband sample stream with the show's own decoder and writes its
// 32N - 480 signed 8-bit samples as raw bytes or as a mono 8-bit WAV file. The stream is
// validated in full first; a bad one gets a one-line reason and exit code 1.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "music/codec/sample_codec.h"
#include "music/player/validate.h"

namespace {

const char* const Usage =
    "usage: sbc-decode STREAM --out FILE.raw|FILE.wav [--rate HZ]\n"
    "\n"
    "Decodes a subband sample stream into signed 8-bit samples (32 per block, less the\n"
    "480 the decoder drops at the start).\n"
    "\n"
    "  STREAM         the stream file\n"
    "  --out FILE     where to write: a name ending in .wav gets a mono 8-bit WAV file,\n"
    "                 any other name the raw signed bytes\n"
    "  --rate HZ      sample rate written into the WAV header (default 8363)\n"
    "  --help         show this text\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "sbc-decode: %s\n", message.c_str());
  return 1;
}

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

// The 44-byte header of a mono 8-bit PCM WAV file. 8-bit WAV data is unsigned.
void MakeWavHeader(uint8_t* h, uint32_t rate, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  PutU32(h + 4, 36 + dataBytes + (dataBytes & 1));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutU32(h + 16, 16);
  PutU16(h + 20, 1);  // PCM
  PutU16(h + 22, 1);  // mono
  PutU32(h + 24, rate);
  PutU32(h + 28, rate);
  PutU16(h + 32, 1);
  PutU16(h + 34, 8);
  std::memcpy(h + 36, "data", 4);
  PutU32(h + 40, dataBytes);
}

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* input = nullptr;
  const char* outPath = nullptr;
  uint32_t rate = 8363;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    } else if (arg == "--out" || arg == "--rate") {
      if (i + 1 >= argc) return Fail(arg + " needs a value (see --help)");
      const char* value = argv[++i];
      if (arg == "--out") {
        outPath = value;
      } else {
        errno = 0;
        char* end = nullptr;
        const unsigned long long v = std::strtoull(value, &end, 10);
        if (*value < '0' || *value > '9' || errno != 0 || *end != '\0' || v < 1 || v > 1000000)
          return Fail(std::string("--rate wants a sample rate from 1 to 1000000 Hz, not \"") + value + "\"");
        rate = static_cast<uint32_t>(v);
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Fail("unknown option " + arg + " (see --help)");
    } else if (input == nullptr) {
      input = argv[i];
    } else {
      return Fail("more than one input file given (see --help)");
    }
  }
  if (input == nullptr) return Fail("no stream file given (see --help)");
  if (outPath == nullptr) return Fail("no output file given: --out FILE.raw|FILE.wav (see --help)");

  std::vector<uint8_t> stream;
  std::string error;
  if (!ReadFileBytes(input, stream, &error)) return Fail(error);
  if (!ValidateSampleStream(stream.data(), stream.size(), BareStreamStoredBytes, &error))
    return Fail(std::string(input) + ": " + error);

  const uint32_t blocks = static_cast<uint32_t>(stream[0]) | (static_cast<uint32_t>(stream[1]) << 8) |
                          (static_cast<uint32_t>(stream[2]) << 16) | (static_cast<uint32_t>(stream[3]) << 24);
  std::vector<int8_t> samples(DecodedSampleCount(blocks));
  std::unique_ptr<DecoderState> state(new DecoderState());
  DecodeSamples(state.get(), stream.data(), samples.data());

  std::FILE* out = std::fopen(outPath, "wb");
  if (out == nullptr) return Fail(std::string("cannot write ") + outPath);
  bool written = true;
  if (EndsWith(outPath, ".wav")) {
    uint8_t header[44];
    MakeWavHeader(header, rate, static_cast<uint32_t>(samples.size()));
    std::vector<uint8_t> data(samples.size() + (samples.size() & 1), 0);  // RIFF pads to even sizes
    for (size_t i = 0; i < samples.size(); ++i) data[i] = static_cast<uint8_t>(samples[i] + 128);
    written = std::fwrite(header, 1, sizeof header, out) == sizeof header &&
              std::fwrite(data.data(), 1, data.size(), out) == data.size();
  } else {
    written = std::fwrite(samples.data(), 1, samples.size(), out) == samples.size();
  }
  if (std::fclose(out) != 0) written = false;
  if (!written) return Fail(std::string("cannot write ") + outPath);
  return 0;
}
