// trelvin-flashcheck: where a picture sequence goes over the general-flash and red-flash
// thresholds, second by second (flash_check.h has the definitions).
//
// Input: a video file, read through the FFmpeg libraries (every frame at its own time), or
// a folder of raw frames as trelvin-frames --raw writes them (frame-<t>.bin, the time t in
// ms, 640x480 or 320x240 words 0x00RRGGBB, little-endian).
extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/options.h"
#include "common/tool.h"
#include "analysis.h"
#include "flash_check.h"
#include "readers.h"

const char* const ToolName = "trelvin-flashcheck";

namespace {
constexpr const char* Usage =
    "usage: trelvin-flashcheck INPUT [--all] [--model seen|pixel|both]\n"
    "\n"
    "Reports where a picture sequence goes over the general-flash and red-flash thresholds:\n"
    "more than three flashes within one second over at least a quarter of a window a third\n"
    "of the picture's width and height (a 10-degree field of view).\n"
    "\n"
    "  INPUT          a video file, or a folder of raw frames from trelvin-frames --raw\n"
    "                 (frame-<ms>.bin, 640x480 or 320x240 words).\n"
    "  --all          lists every second, not only the failing ones.\n"
    "  --model seen   the picture as a viewer sees it: the averages of neighbourhoods an\n"
    "                 80th of the width across (8x8 pixels at 640x480).\n"
    "  --model pixel  every pixel on its own.\n"
    "  --model both   both (the default): a second fails where either finds it failing.\n"
    "  --help         shows this text.\n"
    "\n"
    "Limits: pictures of at most 4096000 pixels (2560x1600), raw frame files of at most\n"
    "1200 KiB. Larger inputs are refused before they are decoded or read.\n"
    "\n"
    "Progress goes to standard error. Exit code: 0 when no second fails, 2 when some do,\n"
    "1 on an error.\n";

constexpr int FailingExitCode = 2;

// Hands each frame of the input to the checks, made on the first frame's size.
struct Sink {
  std::string name;  // the input, for messages
  Model model = Model::Both;
  int32_t threads = 1;
  std::unique_ptr<Analysis> analysis;
  int32_t width = 0, height = 0;
  int64_t frames = 0, firstMs = 0, lastMs = 0;
  int64_t expectedMs = 0;  // how long the input should last, 0 if unknown
  bool Add(int64_t ms, const uint32_t* pixels, int32_t w, int32_t h, std::string* error) {
    if (!analysis) {
      if (!flashcheck::PictureFits(w, h, name, error)) return false;
      analysis = std::make_unique<Analysis>(w, h, model, threads, expectedMs);
      width = w;
      height = h;
      firstMs = ms;
    } else if (w != width || h != height) {
      *error = "the frame size changes at " + std::to_string(ms) + " ms";
      return false;
    } else if (ms < lastMs) {
      *error = "the frame times go back at " + std::to_string(ms) + " ms";
      return false;
    }
    lastMs = ms;
    ++frames;
    analysis->Add(ms, pixels);
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool all = false;
  std::string model = "both";
  OptionParser options(Usage);
  options.Flag("all", &all);
  options.Choice("model", {"seen", "pixel", "both"}, &model);
  if (const int code = options.Parse(argc, argv); code >= 0) return code;
  if (options.Operands().size() > 1) return Fail("one input only (see --help)");
  const std::string input = options.Operands().empty() ? "" : options.Operands()[0];
  if (input.empty()) return Fail("no input (see --help)");

  // Every failure comes back as one line of ours; the libraries' own messages would only
  // repeat it less clearly (or break into the progress line).
  av_log_set_level(AV_LOG_QUIET);
  Sink sink;
  sink.name = Printable(input);
  sink.model = model == "seen" ? Model::Seen : model == "pixel" ? Model::Pixel : Model::Both;
  sink.threads = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  const flashcheck::FrameSink add = [&sink](int64_t ms, const uint32_t* pixels, int32_t w, int32_t h,
                                            std::string* error) { return sink.Add(ms, pixels, w, h, error); };
  std::string error;
  std::error_code unknown;  // a path that cannot be looked at is tried as a video file, and refused there
  const bool read = std::filesystem::is_directory(input, unknown)
                        ? flashcheck::ReadRawFolder(input, add, &error, &sink.expectedMs)
                        : flashcheck::ReadVideo(input, add, &error, &sink.expectedMs);
  if (!read) return Fail(error);

  sink.analysis->Finish();
  const int32_t failing = sink.analysis->Report(sink.name, sink.frames, sink.firstMs, sink.lastMs, all);
  return failing > 0 ? FailingExitCode : 0;
}
