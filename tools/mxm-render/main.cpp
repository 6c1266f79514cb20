// mxm-render: renders a module image file to a 44 100 Hz 16-bit stereo WAV file with the
// player's own render loop (requests of 1 102 frames, clipped as the sound output clips),
// and optionally writes a per-tick trace of every channel.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "show/builtin_song.h"
#include "music/import/xm_import.h"
#include "music/output/offline_render.h"
#include "music/output/sound_output.h"
#include "music/player/player.h"

namespace {

// Frames written per file write: whole requests, so the song is cut as in one long render.
constexpr uint32_t ChunkFrames = 32 * OfflineRequestFrames;

const char* const Usage =
    "usage: mxm-render INPUT --out FILE.wav [--seconds S] [--start-order K] [--trace FILE]\n"
    "\n"
    "Renders a module image (\"MXM\") or a tracker XM file (through the importer) to a\n"
    "44 100 Hz 16-bit stereo WAV file.\n"
    "\n"
    "  INPUT            a module image file with its sample data in place, an XM file,\n"
    "                   or --builtin\n"
    "                   for the show's own song\n"
    "  --out FILE.wav   the WAV file to write\n"
    "  --seconds S      length of the rendering in seconds (default 180)\n"
    "  --start-order K  order position to start the song at (default 0)\n"
    "  --trace FILE     write one line per channel per tick, after the tick's channel\n"
    "                   update: tick order row t ch active frequencyStep mixVolume\n"
    "                   mixPanning period\n"
    "  --help           show this text\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "mxm-render: %s\n", message.c_str());
  return 1;
}

struct Trace {
  std::FILE* file = nullptr;
  uint64_t tick = 0;
};

void WriteTraceLines(void* context) {
  Trace* trace = static_cast<Trace*>(context);
  const PlayerState* s = Player;
  for (uint32_t c = 0; c < s->header.channelCount; ++c) {
    const ChannelRecord& ch = s->channels[c];
    std::fprintf(trace->file, "%llu %u %u %u %u %u %u %u %u %d\n", static_cast<unsigned long long>(trace->tick),
                 s->orderPosition, s->row, s->tick, c, ch.active, ch.frequencyStep, ch.mixVolume, ch.mixPanning,
                 ch.tickPeriod);
  }
  ++trace->tick;
}

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

// The 44-byte header of a PCM WAV file: 44 100 Hz, 16 bits, 2 channels.
void MakeWavHeader(uint8_t* h, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  PutU32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutU32(h + 16, 16);
  PutU16(h + 20, 1);  // PCM
  PutU16(h + 22, 2);
  PutU32(h + 24, OutputRate);
  PutU32(h + 28, OutputRate * 4);
  PutU16(h + 32, 4);
  PutU16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  PutU32(h + 40, dataBytes);
}

bool ParseUnsigned(const char* text, uint64_t limit, uint64_t* value) {
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || v > limit) return false;
  *value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* input = nullptr;
  const char* outPath = nullptr;
  const char* tracePath = nullptr;
  bool builtin = false;
  double seconds = 180;
  uint64_t startOrder = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    } else if (arg == "--builtin") {
      builtin = true;
    } else if (arg == "--out" || arg == "--trace" || arg == "--seconds" || arg == "--start-order") {
      if (!hasValue) return Fail(arg + " needs a value (see --help)");
      const char* value = argv[++i];
      if (arg == "--out") {
        outPath = value;
      } else if (arg == "--trace") {
        tracePath = value;
      } else if (arg == "--seconds") {
        char* end = nullptr;
        seconds = std::strtod(value, &end);
        // Up to about 6 hours: the WAV data size has to stay within 32 bits.
        if (end == value || *end != '\0' || !(seconds >= 0) || seconds > 24000)
          return Fail(std::string("--seconds wants a number of seconds from 0 to 24000, not \"") + value + "\"");
      } else if (!ParseUnsigned(value, UINT32_MAX, &startOrder)) {
        return Fail(std::string("--start-order wants an order position 0..4294967295, not \"") + value + "\"");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Fail("unknown option " + arg + " (see --help)");
    } else if (input == nullptr) {
      input = argv[i];
    } else {
      return Fail("more than one input file given (see --help)");
    }
  }
  if (builtin && input != nullptr) return Fail("give either an input file or --builtin, not both");
  if (!builtin && input == nullptr) return Fail("no input file given (see --help)");
  if (outPath == nullptr) return Fail("no output file given: --out FILE.wav (see --help)");

  std::vector<uint8_t> image;
  uint8_t* module = nullptr;
  std::string error;
  if (builtin) {
    // The show's own song is trusted data, played as the show plays it.
    module = BuiltinModuleImage();
    input = "the built-in song";
  } else {
    if (!ReadFileBytes(input, image, &error)) return Fail(error);
    if (IsXmFile(image.data(), image.size())) {
      // A tracker file goes through the importer first; what it cannot carry over is said.
      std::vector<uint8_t> imported;
      std::vector<std::string> warnings;
      if (!ImportXm(image.data(), image.size(), &imported, &warnings, &error))
        return Fail(std::string(input) + ": " + error);
      for (const std::string& warning : warnings)
        std::fprintf(stderr, "mxm-render: %s: warning: %s\n", input, warning.c_str());
      image.swap(imported);
    } else if (!HasModuleMagic(image.data(), image.size())) {
      // Said plainly, rather than the first complaint about a module header it does not have.
      return Fail(std::string(input) + ": neither a module image nor an XM file");
    }
    if (!PrepareModuleImage(image, input, &error)) return Fail(error);
    module = image.data();
  }
  std::unique_ptr<PlayerState> state(new PlayerState());
  if (!LoadModule(state.get(), module)) return Fail(std::string(input) + ": not a module image");

  Trace trace;
  if (tracePath != nullptr) {
    trace.file = std::fopen(tracePath, "w");
    if (trace.file == nullptr) return Fail(std::string("cannot write ") + tracePath);
    state->tickObserver = WriteTraceLines;
    state->tickObserverContext = &trace;
  }
  std::FILE* out = std::fopen(outPath, "wb");
  if (out == nullptr) return Fail(std::string("cannot write ") + outPath);

  const uint64_t frames = static_cast<uint64_t>(std::llround(seconds * OutputRate));
  uint8_t header[44];
  MakeWavHeader(header, static_cast<uint32_t>(frames * 4));
  bool written = std::fwrite(header, 1, sizeof header, out) == sizeof header;

  StartSong(static_cast<uint32_t>(startOrder));
  std::vector<uint8_t> pcm(4 * ChunkFrames);
  for (uint64_t done = 0; done < frames && written;) {
    const uint32_t n = static_cast<uint32_t>(frames - done < ChunkFrames ? frames - done : ChunkFrames);
    RenderClippedFrames(pcm.data(), n);
    written = std::fwrite(pcm.data(), 1, 4 * static_cast<size_t>(n), out) == 4 * static_cast<size_t>(n);
    done += n;
  }
  StopSong();
  if (std::fclose(out) != 0) written = false;
  if (!written) return Fail(std::string("cannot write ") + outPath);
  if (trace.file != nullptr && (std::ferror(trace.file) || std::fclose(trace.file) != 0))
    return Fail(std::string("cannot write ") + tracePath);
  return 0;
}
