// The kernels of a pass in WebAssembly, timed under node: each kernel on the show's frame
// with the arguments the native benchmarks use (bench/effects.cpp, bench/visual.cpp), and
// whole passes of the show. Google Benchmark does not build for WebAssembly, so this is a
// small harness of its own: a kernel runs in batches for about a quarter of a second and
// the fastest batch's time per call is printed, in ns, one line a kernel ("name ns").
// The page's plain build runs the plain kernels, its SIMD build the packed ones; run both
// and compare with bench/wasm/run.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "display/display.h"
#include "display/present.h"
#include "platform/rgba_row.h"
#include "show/cues.h"
#include "show/offline.h"
#include "show/timeline.h"
#include "support/screen_state.h"
#include "support/support.h"
#include "visual/landscape.h"
#include "visual/layers.h"
#include "visual/output_stage.h"
#include "support/vector_path.h"
#include "visual/zoom_blur.h"

namespace {

constexpr int32_t Width = 320;
constexpr int32_t Height = 240;
constexpr FrameSize Size = {Width, Height};

// Keeps a result alive so the compiler cannot drop the work that made it.
volatile uint32_t Sink = 0;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class Kernel>
void Time(const char* name, Kernel kernel) {
  kernel();  // the first call touches the memory and compiles nothing later calls pay for
  int32_t batch = 1;
  for (;;) {  // a batch of at least 20 ms
    const double start = Seconds();
    for (int32_t i = 0; i < batch; ++i) kernel();
    if (Seconds() - start >= 0.02) break;
    batch *= 2;
  }
  double best = 1e30;
  const double end = Seconds() + 0.25;
  for (int32_t round = 0; round < 5 || Seconds() < end; ++round) {
    const double start = Seconds();
    for (int32_t i = 0; i < batch; ++i) kernel();
    best = std::min(best, (Seconds() - start) / batch);
  }
  std::printf("%-24s %12.0f\n", name, best * 1e9);
  std::fflush(stdout);
}

std::vector<Pixel> PatternFrame(size_t count) {
  std::vector<Pixel> frame(count);
  uint32_t state = 1;
  for (Pixel& p : frame) {
    state = state * 1664525u + 1013904223u;
    p = state >> 8;
  }
  return frame;
}

Pixel Background(int32_t t) {
  if (t < timeline::WhiteEnd) return 0xFFFFFFFFu;
  if (t < timeline::BlackEnd) return 0;
  if (t < timeline::RedEnd) return 0x00FF0000u;
  return 0;
}

void Kernels() {
  InitLandscape();
  std::vector<Pixel> frame = PatternFrame(Width * Height);
  const std::vector<Pixel> picture = PatternFrame(Width * Height);

  Time("zoom_blur", [&] {
    const int32_t t = 5000;
    ZoomBlur(frame.data(), Size, static_cast<int32_t>(TruncToInt(35.0 * Sine(0.005 * t) + 270.0)),
             static_cast<int32_t>(TruncToInt(35.0 * Cosine(0.005 * t) + 50.0)), 0.7f, 0.7f, 0.1f);
    Sink = frame[1000];
  });

  std::vector<Pixel> baseMap(LandscapeMapCells, 0x00FFFFFFu);
  for (int32_t t : {50000, 110000, 160000}) {
    const LandscapeCues cues = LandscapeCuesAt(t, 0);
    const Pixel colour = (t >= timeline::WhiteEnd && t < timeline::BlackEnd) ? 0x00FF0000u : 0;
    char name[40];
    std::snprintf(name, sizeof name, "landscape/%d", t);
    Time(name, [&] {
      CameraX = -57362983;
      CameraY = 23293919;
      PreviousTime = cues.landscapeTime - 1.6f;
      std::fill(frame.begin(), frame.end(), Background(t));
      RenderLandscape(cues, colour, baseMap.data(), frame.data(), Size);
      Sink = frame[1000];
    });
  }

  Time("fade_in", [&] {
    DrawFadeIn(frame.data(), picture.data(), 140);
    Sink = frame[1000];
  });

  std::vector<Pixel> smear(Width * (Height + 4), 0);
  Time("smear_and_tint", [&] {
    SmearWithTint(picture.data(), smear.data(), TintTable[2]);
    Sink = smear[1000];
  });

  std::vector<Pixel> image(640 * 480);
  Time("dot_pattern", [&] {
    WriteDotPattern(smear.data(), image.data(), 640);
    Sink = image[1000];
  });

  const std::vector<Pixel> output = PatternFrame(640 * 480);
  std::vector<uint8_t> surface(640 * 480 * 4);
  Time("present_32", [&] {  // presentation into the 32-bit back surface, one to one
    for (int32_t y = 0; y < 480; ++y)
      ConvertRow32(surface.data() + y * 640 * 4, output.data() + y * 640, 640, 1 << 20);
    Sink = surface[1000];
  });
  std::vector<uint8_t> rgba(640 * 480 * 4);
  Time("rgba_image", [&] {
    for (int32_t y = 0; y < 480; ++y) ConvertRowRgba(rgba.data() + y * 640 * 4, output.data() + y * 640, 640);
    Sink = rgba[1000];
  });
}

// Whole passes, each time reached by the passes before it every 20 ms, so the camera and
// the random seed stand where the show would have them.
void Passes() {
  static OfflineShow show;
  Windowed = 0;
  PixelDepth = 32;
  int32_t reached = 0;
  for (int32_t t : {5000, 50000, 110000, 160000}) {
    for (; reached < t; reached += 20) show.DrawPass(reached);
    char name[40];
    std::snprintf(name, sizeof name, "pass/%d", t);
    Time(name, [&] { show.DrawPass(t); });
  }
}

// The whole show, a pass every 16 ms as the page makes them, each timed: the median, the
// slowest passes and when they come, and how many take over 2 and 4 ms. The show is drawn
// three times and each pass keeps its shortest time: the work is the same every time, so
// that is the drawing's own cost, without the moments the machine gave the thread to
// others. What the page's figures show beyond these comes from the browser and the machine.
void WholeShow() {
  std::vector<std::pair<double, int32_t>> passes;
  for (int32_t round = 0; round < 3; ++round) {
    OfflineShow show;
    size_t i = 0;
    for (int32_t t = 0; t < 180000; t += 16, ++i) {
      const double start = Seconds();
      show.DrawPass(t);
      const double micros = (Seconds() - start) * 1e6;
      if (round == 0) {
        passes.push_back({micros, t});
      } else {
        passes[i].first = std::min(passes[i].first, micros);
      }
    }
  }
  std::vector<std::pair<double, int32_t>> sorted = passes;
  std::sort(sorted.begin(), sorted.end());
  int32_t over2 = 0, over4 = 0;
  for (const auto& p : passes) {
    over2 += p.first > 2000;
    over4 += p.first > 4000;
  }
  std::printf("show: %zu passes, median %.0f us, over 2 ms %d, over 4 ms %d; slowest (us at ms):",
              passes.size(), sorted[sorted.size() / 2].first, over2, over4);
  for (size_t i = sorted.size(); i > sorted.size() - 8; --i)
    std::printf(" %.0f at %d", sorted[i - 1].first, sorted[i - 1].second);
  std::printf("\n");
}

}  // namespace

// No argument: the kernels and passes, "name ns" a line. --show: the whole show's passes.
int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--show") {
    WholeShow();
    return 0;
  }
  std::printf("# %s kernels\n", VectorPath() ? "packed" : "plain");
  Kernels();
  Passes();
  return 0;
}
