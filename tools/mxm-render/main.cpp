// mxm-render: renders a module image file to a 44 100 Hz 16-bit stereo WAV file with the
// player's own render loop (requests of 1 102 frames, clipped as the sound output clips),
// and optionally writes a per-tick trace of every channel.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/numbers.h"
#include "common/tool.h"
#include "common/wav.h"
#include "show/builtin_song.h"
#include "music/import/xm_import.h"
#include "music/output/offline_render.h"
#include "music/output/sound_output.h"
#include "music/player/player.h"

const char* const ToolName = "mxm-render";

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
    "  --help           show this text\n"
    "\n"
    "Files: INPUT of at most 256 MiB, refused larger before it is read. The WAV file and the\n"
    "trace appear together, whole, or not at all, and never over INPUT; a device is written\n"
    "in place; - is standard output.\n";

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

}  // namespace

int main(int argc, char** argv) {
  const char* input = nullptr;
  const char* outPath = nullptr;
  const char* tracePath = nullptr;
  bool builtin = false;
  double seconds = 180;
  uint32_t startOrder = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (IsHelp(arg)) {
      return ShowUsage(Usage);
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
        // Up to about 6 hours: the WAV data size has to stay within 32 bits.
        if (!ParseDecimal(value, 0, 24000, &seconds))
          return Fail(std::string("--seconds wants a number of seconds from 0 to 24000, not \"") + value + "\"");
      } else if (!ParseWhole<uint32_t>(value, 0, UINT32_MAX, &startOrder)) {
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
  if (tracePath != nullptr && SameOutput(outPath, tracePath))
    return Fail("--out and --trace name the same file, " + Printable(tracePath));

  std::vector<uint8_t> image;
  uint8_t* module = nullptr;
  std::string error;
  if (builtin) {
    // The show's own song is trusted data, played as the show plays it.
    module = BuiltinModuleImage();
    input = "the built-in song";
  } else {
    if (!ReadWholeFile(input, MaxModuleFileBytes, "a module image or an XM song", &image, &error))
      return Fail(error);
    if (IsXmFile(image.data(), image.size())) {
      // A tracker file goes through the importer first; what it cannot carry over is said.
      std::vector<uint8_t> imported;
      std::vector<std::string> warnings;
      if (!ImportXm(image.data(), image.size(), &imported, &warnings, &error))
        return Fail(Printable(input) + ": " + error);
      for (const std::string& warning : warnings)
        Say(Printable(input) + ": warning: " + warning);
      image.swap(imported);
    } else if (!HasModuleMagic(image.data(), image.size())) {
      // Said plainly, rather than the first complaint about a module header it does not have.
      return Fail(Printable(input) + ": neither a module image nor an XM file");
    }
    if (!PrepareModuleImage(image, Printable(input).c_str(), &error)) return Fail(error);
    module = image.data();
  }
  std::unique_ptr<PlayerState> state(new PlayerState());
  if (!LoadModule(state.get(), module)) return Fail(Printable(input) + ": not a module image");

  // Both files all or nothing: a failed render leaves neither half written, nor one
  // without the other.
  std::vector<std::string> inputs;
  if (!builtin) inputs.push_back(input);
  Trace trace;
  OutputFile traceFile;
  if (tracePath != nullptr) {
    if (!traceFile.Open(tracePath, inputs)) return Fail(traceFile.Error());
    trace.file = traceFile.Stream();
    state->tickObserver = WriteTraceLines;
    state->tickObserverContext = &trace;
  }
  const uint64_t frames = static_cast<uint64_t>(std::llround(seconds * OutputRate));
  WavWriter wav;
  if (!wav.Open(outPath, OutputRate, 2, 16, static_cast<uint32_t>(frames * 4), inputs)) return Fail(wav.Error());

  StartSong(startOrder);
  std::vector<uint8_t> pcm(4 * ChunkFrames);
  bool written = true;
  for (uint64_t done = 0; done < frames && written;) {
    const uint32_t n = static_cast<uint32_t>(frames - done < ChunkFrames ? frames - done : ChunkFrames);
    RenderClippedFrames(pcm.data(), n);
    written = wav.Write(pcm.data(), 4 * static_cast<size_t>(n));
    done += n;
  }
  StopSong();
  if (!written || !wav.Complete()) return Fail(wav.Error());
  if (tracePath == nullptr) {
    if (!wav.File().Commit()) return Fail(wav.Error());
  } else if (!CommitAll({&wav.File(), &traceFile}, &error)) {
    return Fail(error);
  }
  return 0;
}
