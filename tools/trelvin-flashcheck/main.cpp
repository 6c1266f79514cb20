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
#include <memory>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/options.h"
#include "common/tool.h"
#include "flash_check.h"
#include "readers.h"

const char* const ToolName = "trelvin-flashcheck";

namespace {
constexpr const char* Usage =
    "usage: trelvin-flashcheck INPUT [--all]\n"
    "\n"
    "Reports where a picture sequence goes over the general-flash and red-flash thresholds:\n"
    "more than three flashes within one second over at least a quarter of a window a third\n"
    "of the picture's width and height.\n"
    "\n"
    "  INPUT   a video file, or a folder of raw frames from trelvin-frames --raw\n"
    "          (frame-<ms>.bin, 640x480 or 320x240 words).\n"
    "  --all   lists every second, not only the failing ones.\n"
    "\n"
    "Limits: pictures of at most 4096000 pixels (2560x1600; about 470 MB of memory at\n"
    "that size), raw frame files of at most 1200 KiB. Larger inputs are refused before\n"
    "they are decoded or read.\n"
    "  --help  shows this text.\n"
    "\n"
    "Exit code: 0 when no second fails, 2 when some do, 1 on an error.\n";

constexpr int FailingExitCode = 2;

// Hands each frame of the input to the check, made on the first frame's size.
struct Sink {
  std::string name;  // the input, for messages
  std::unique_ptr<flashcheck::FlashCheck> check;
  int32_t width = 0, height = 0;
  int64_t frames = 0, firstMs = 0, lastMs = 0;
  bool Add(int64_t ms, const uint32_t* pixels, int32_t w, int32_t h, std::string* error) {
    if (!check) {
      if (!flashcheck::PictureFits(w, h, name, error)) return false;
      check = std::make_unique<flashcheck::FlashCheck>(w, h);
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
    check->AddFrame(ms, pixels);
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool all = false;
  OptionParser options(Usage);
  options.Flag("all", &all);
  if (const int code = options.Parse(argc, argv); code >= 0) return code;
  if (options.Operands().size() > 1) return Fail("one input only (see --help)");
  const std::string input = options.Operands().empty() ? "" : options.Operands()[0];
  if (input.empty()) return Fail("no input (see --help)");

  av_log_set_level(AV_LOG_ERROR);
  Sink sink;
  sink.name = Printable(input);
  const flashcheck::FrameSink add = [&sink](int64_t ms, const uint32_t* pixels, int32_t w, int32_t h,
                                            std::string* error) { return sink.Add(ms, pixels, w, h, error); };
  std::string error;
  std::error_code unknown;  // a path that cannot be looked at is tried as a video file, and refused there
  const bool read = std::filesystem::is_directory(input, unknown) ? flashcheck::ReadRawFolder(input, add, &error)
                                                          : flashcheck::ReadVideo(input, add, &error);
  if (!read) return Fail(error);

  const auto& seconds = sink.check->Seconds();
  std::printf("%s: %dx%d, %lld frames from %.3f s to %.3f s; field window %dx%d\n", sink.name.c_str(),
              sink.width, sink.height, static_cast<long long>(sink.frames), sink.firstMs / 1000.0,
              sink.lastMs / 1000.0, sink.check->WindowWidth(), sink.check->WindowHeight());
  std::printf("second  general area  flashes    red area  flashes  mean luminance\n");
  int32_t failing = 0, generalFailing = 0, redFailing = 0;
  for (const flashcheck::SecondFigures& s : seconds) {
    const bool fails = s.Fails();
    failing += fails;
    generalFailing += s.generalArea >= flashcheck::AreaShare;
    redFailing += s.redArea >= flashcheck::AreaShare;
    if (fails || all)
      std::printf("%6lld  %10.1f %%  %7d  %8.1f %%  %7d  %14.4f%s\n",
                  static_cast<long long>(s.second), 100 * s.generalArea, s.generalFlashes,
                  100 * s.redArea, s.redFlashes, s.meanLuminance, fails ? "  fails" : "");
  }
  std::printf("%d of %zu seconds fail (general flashes in %d, red flashes in %d)\n", failing,
              seconds.size(), generalFailing, redFailing);
  return failing > 0 ? FailingExitCode : 0;
}
