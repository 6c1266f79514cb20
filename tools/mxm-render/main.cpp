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
#include "common/import_report.h"
#include "common/mapped_file.h"
#include "common/options.h"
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
    "usage: mxm-render INPUT --out FILE.wav [--loops N | --seconds S] [--start-order K]\n"
    "                  [--trace FILE]\n"
    "\n"
    "Renders a module image (\"MXM\") or a tracker XM file (through the importer) to a\n"
    "44 100 Hz 16-bit stereo WAV file, by default up to where the song would repeat: the\n"
    "first return to an order position already played (a jump back, or the end of the\n"
    "order list). One line on standard error then gives the length rendered, the peak and\n"
    "the number of samples at the clip limit.\n"
    "\n"
    "  INPUT            a module image file with its sample data in place, an XM file\n"
    "                   (- for standard input), or --builtin for the show's own song\n"
    "  --out FILE.wav   the WAV file to write (- for standard output)\n"
    "  --loops N        play the song N times (1 to 100; default 1), each time up to where\n"
    "                   it would repeat\n"
    "  --seconds S      render exactly S seconds (0 to 24000) instead\n"
    "  --start-order K  order position to start the song at (default 0)\n"
    "  --trace FILE     write one line per channel per tick, after the tick's channel\n"
    "                   update: tick order row t ch active frequencyStep mixVolume\n"
    "                   mixPanning period\n"
    "  --help           show this text\n"
    "\n"
    "Files: INPUT of at most 256 MiB, refused larger before it is read. The WAV file and the\n"
    "trace appear together, whole, or not at all, and never over INPUT; a device is written\n"
    "in place; - is standard output.\n";

// Up to about 6 hours: the WAV data size has to stay within 32 bits.
constexpr double MaxSeconds = 24000;
// ClipSamples' limits, +-32 500: a sample there was most likely cut.
constexpr int32_t ClipLimit = 32500;
constexpr uint64_t MaxFrames = static_cast<uint64_t>(MaxSeconds) * OutputRate;

// Where the song returns to an order position it has already played, found by playing it:
// on every tick that decodes a row the order position and row are compared with the last
// decoded row's. Entering another position seen before is a return (a jump back, or the end
// of the order list leading to the restart position); so is a row that does not move on in
// the same position where no pattern loop asked for it (a jump or break onto the position
// itself, as the show's own song ends, holding its last row). Each return
// ends one loop; the next loop counts positions afresh from there.
struct RepeatWatch {
  std::vector<bool> played;
  uint32_t lastOrder = 0, lastRow = 0;
  uint64_t requestStart = 0;  // frames before the current request
  uint32_t loopsLeft = 0;
  uint64_t end = 0;           // the frame where the last loop ends, once found
  bool started = false;
  bool found = false;
};

void WatchRepeats(void* context) {
  RepeatWatch* w = static_cast<RepeatWatch*>(context);
  const PlayerState* s = Player;
  if (w->found || s->newRow == 0) return;
  bool returned = false;
  if (!w->started) {
    w->started = true;  // the song's first row
  } else if (s->orderPosition != w->lastOrder) {
    returned = w->played[s->orderPosition];
  } else if (s->row <= w->lastRow) {
    returned = true;
    for (uint32_t c = 0; c < s->header.channelCount; ++c)
      if (s->channels[c].loopCount != 0) returned = false;  // an E6y loop
  }
  w->lastOrder = s->orderPosition;
  w->lastRow = s->row;
  if (returned) {
    if (--w->loopsLeft == 0) {
      w->end = w->requestStart + (OfflineRequestFrames - s->framesToRender);
      w->found = true;
      return;
    }
    w->played.assign(w->played.size(), false);
  }
  w->played[s->orderPosition] = true;
}

// The song's length in frames for `loops` loops from startOrder, played in a state of its
// own; false when it does not repeat within MaxFrames.
bool FindSongLength(uint8_t* module, uint32_t startOrder, uint32_t loops, uint64_t* frames) {
  std::unique_ptr<PlayerState> state(new PlayerState());
  if (!LoadModule(state.get(), module)) return false;
  RepeatWatch watch;
  watch.played.assign(state->header.songLength, false);
  watch.played[startOrder] = true;
  watch.lastOrder = startOrder;
  watch.loopsLeft = loops;
  state->tickObserver = WatchRepeats;
  state->tickObserverContext = &watch;
  StartSong(startOrder);
  std::vector<uint8_t> pcm(4 * OfflineRequestFrames);
  // One request a call, so that the watch knows the frame each tick starts at.
  while (!watch.found && watch.requestStart < MaxFrames) {
    RenderClippedFrames(pcm.data(), OfflineRequestFrames);
    watch.requestStart += OfflineRequestFrames;
  }
  StopSong();
  *frames = watch.end;
  return watch.found && watch.end <= MaxFrames;
}

std::string MinutesAndSeconds(uint64_t frames) {
  const double seconds = static_cast<double>(frames) / OutputRate;
  const int minutes = static_cast<int>(seconds / 60);
  char text[64];
  std::snprintf(text, sizeof text, "%d:%06.3f", minutes, seconds - 60.0 * minutes);
  return text;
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

}  // namespace

int main(int argc, char** argv) {
  std::string outPath, tracePath;
  bool builtin = false;
  double seconds = 0;
  uint32_t loops = 1;
  uint32_t startOrder = 0;
  OptionParser options(Usage);
  options.Flag("builtin", &builtin);
  options.Text("out", &outPath);
  options.Text("trace", &tracePath);
  options.Decimal("seconds", 0, MaxSeconds, "a number of seconds", &seconds);
  options.Whole<uint32_t>("loops", 1, 100, "a number of loops", &loops);
  options.Whole<uint32_t>("start-order", 0, MaxOrders - 1, "an order position", &startOrder);
  if (const int code = options.Parse(argc, argv); code >= 0) return code;
  const std::vector<std::string>& operands = options.Operands();
  if (operands.size() > 1) return Fail("more than one input file given (see --help)");
  if (builtin && !operands.empty()) return Fail("give either an input file or --builtin, not both");
  if (!builtin && operands.empty()) return Fail("no input file given (see --help)");
  if (!options.Given("out")) return Fail("no output file given: --out FILE.wav (see --help)");
  if (options.Given("loops") && options.Given("seconds")) return Fail("give either --loops or --seconds, not both");
  std::string input = builtin ? "" : operands[0];
  if (!tracePath.empty() && SameOutput(outPath, tracePath))
    return Fail("--out and --trace name the same file, " + Printable(tracePath));

  // A module image file plays from its mapping; an XM file's image is the importer's.
  MappedFile file;
  std::vector<uint8_t> image;
  uint8_t* module = nullptr;
  std::string error;
  if (builtin) {
    // The show's own song is trusted data, played as the show plays it.
    module = BuiltinModuleImage();
    input = "the built-in song";
  } else {
    if (!file.Open(input, "a module image or an XM song", &error)) return Fail(error);
    if (IsXmFile(file.data(), file.size())) {
      // A tracker file goes through the importer first; what it cannot carry over is said.
      std::vector<std::string> warnings;
      if (!ImportXm(file.data(), file.size(), &image, &warnings, &error))
        return Fail(Printable(input) + ": " + error);
      SayImportMessages(Printable(input) + ": ", warnings, false);
      if (!PrepareModuleImage(image, Printable(input).c_str(), &error)) return Fail(error);
      module = image.data();
    } else if (!HasModuleMagic(file.data(), file.size())) {
      // Said plainly, rather than the first complaint about a module header it does not have.
      return Fail(Printable(input) + ": neither a module image nor an XM file");
    } else {
      // The file's padding is already behind it.
      std::string reason;
      if (!ValidateModule(file.data(), file.size(), &reason)) return Fail(Printable(input) + ": " + reason);
      module = file.data();
    }
  }
  std::unique_ptr<PlayerState> state(new PlayerState());
  if (!LoadModule(state.get(), module)) return Fail(Printable(input) + ": not a module image");
  const uint32_t songLength = state->header.songLength;
  if (startOrder >= songLength)
    return Fail("--start-order " + std::to_string(startOrder) + ": the song's order list has positions 0 to " +
                std::to_string(songLength - 1));

  uint64_t frames = 0;
  if (options.Given("seconds")) {
    frames = static_cast<uint64_t>(std::llround(seconds * OutputRate));
  } else {
    if (!FindSongLength(module, startOrder, loops, &frames))
      return Fail(Printable(input) + ": the song does not repeat within " +
                  std::to_string(static_cast<int>(MaxSeconds)) + " s; give --seconds");
    Player = state.get();  // the watch played in a state of its own
  }

  // Both files all or nothing: a failed render leaves neither half written, nor one
  // without the other.
  std::vector<std::string> inputs;
  if (!builtin) inputs.push_back(input);
  Trace trace;
  OutputFile traceFile;
  if (!tracePath.empty()) {
    if (!traceFile.Open(tracePath, inputs)) return Fail(traceFile.Error());
    trace.file = traceFile.Stream();
    state->tickObserver = WriteTraceLines;
    state->tickObserverContext = &trace;
  }
  WavWriter wav;
  if (!wav.Open(outPath, OutputRate, 2, 16, static_cast<uint32_t>(frames * 4), inputs)) return Fail(wav.Error());

  StartSong(startOrder);
  std::vector<uint8_t> pcm(4 * ChunkFrames);
  bool written = true;
  int32_t peak = 0;
  uint64_t clipped = 0;
  for (uint64_t done = 0; done < frames && written;) {
    const uint32_t n = static_cast<uint32_t>(frames - done < ChunkFrames ? frames - done : ChunkFrames);
    RenderClippedFrames(pcm.data(), n);
    for (uint32_t i = 0; i < 2 * n; ++i) {
      const int16_t v = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
      const int32_t a = v < 0 ? -static_cast<int32_t>(v) : v;
      if (a > peak) peak = a;
      if (a >= ClipLimit) ++clipped;
    }
    written = wav.Write(pcm.data(), 4 * static_cast<size_t>(n));
    done += n;
  }
  StopSong();
  if (!written || !wav.Complete()) return Fail(wav.Error());
  if (tracePath.empty()) {
    if (!wav.File().Commit()) return Fail(wav.Error());
  } else if (!CommitAll({&wav.File(), &traceFile}, &error)) {
    return Fail(error);
  }

  // The summary: on standard error, so that standard output can carry the WAV file.
  char summary[160];
  const std::string why = options.Given("seconds") ? "as asked"
                          : loops == 1             ? "to where the song repeats"
                                                   : std::to_string(loops) + " loops";
  if (peak == 0) {
    std::snprintf(summary, sizeof summary, "%s (%s), silent", MinutesAndSeconds(frames).c_str(), why.c_str());
  } else {
    std::snprintf(summary, sizeof summary, "%s (%s), peak %.1f dBFS, %llu sample%s at the clip limit",
                  MinutesAndSeconds(frames).c_str(), why.c_str(), 20 * std::log10(peak / 32768.0),
                  static_cast<unsigned long long>(clipped), clipped == 1 ? "" : "s");
  }
  Say(summary);
  return 0;
}
