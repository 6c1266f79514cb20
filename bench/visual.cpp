// One complete pass of the show (background, zoom blur, landscape, overlays, output
// stage) at a few times, each reached by running the passes before it every 20 ms, so the
// camera and the random seed stand where the show would have them. Run by hand:
//   build/bin/bench_visual
// Each pass ends with presentation's 32-bit conversion into a 640 x 480 surface, as the
// show's fullscreen frame does.
#include <benchmark/benchmark.h>

#include <vector>

#include "display/display.h"
#include "display/present.h"
#include "show/cues.h"
#include "show/frame_loop.h"
#include "show/offline.h"
#include "support/screen_state.h"
#include "visual/flash_limiter.h"
#include "support/vector_path.h"
#include "visual/layers.h"
#include "visual/output_stage.h"

namespace {
OfflineShow* Show = nullptr;
int32_t ReachedTime = -1;

void EnsureStarted() {
  if (Show) return;
  static OfflineShow show;
  Show = &show;
  Windowed = 0;
  PixelDepth = 32;
  ReachedTime = 0;
}

void Pass(int32_t t) { Show->DrawPass(t); }

// Runs the passes leading up to t, every 20 ms from where the last benchmark stopped.
void Reach(int32_t t) {
  EnsureStarted();
  for (int32_t s = ReachedTime; s < t; s += 20) Pass(s);
  ReachedTime = t;
}

void BM_Pass(benchmark::State& state) {
  const int32_t t = static_cast<int32_t>(state.range(0));
  Reach(t);
  std::vector<uint8_t> surface(640 * 480 * 4);
  for (auto _ : state) {
    Pass(t);
    ConvertImage(surface.data(), Canvas, 640 * 4);
    benchmark::DoNotOptimize(surface.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Pass)->Arg(5000)->Arg(50000)->Arg(110000)->Arg(160000)->Unit(benchmark::kMicrosecond);

// The parts of a pass that this stage owns, alone.
void BM_OutputStage(benchmark::State& state) {
  EnsureStarted();
  for (auto _ : state) {
    Show->RunOutputStage();
    benchmark::DoNotOptimize(Canvas[1000]);
  }
}
BENCHMARK(BM_OutputStage)->Unit(benchmark::kMicrosecond);

void BM_FadeIn(benchmark::State& state) {
  EnsureStarted();
  for (auto _ : state) {
    DrawFadeIn(Canvas, Pictures[0], FadeLevel(5000));
    benchmark::DoNotOptimize(Canvas[1000]);
  }
}
BENCHMARK(BM_FadeIn)->Unit(benchmark::kMicrosecond);

void BM_ScrollBand(benchmark::State& state) {
  EnsureStarted();
  for (auto _ : state) {
    DrawScrollBand(Canvas, Pictures[3], 50000, 0x00FF0000u, ScrollBandRows(50000), false);
    benchmark::DoNotOptimize(Canvas[1000]);
  }
}
BENCHMARK(BM_ScrollBand)->Unit(benchmark::kMicrosecond);
}  // namespace

namespace {
// The flash limiter alone over output images of the show 16 ms apart, as the reduced-
// flashing show runs it after every pass: /1 packed, /0 plain.
void BM_FlashLimiter(benchmark::State& state) {
  EnsureStarted();
  const bool previous = SetVectorPath(state.range(0) != 0);
  std::vector<std::vector<Pixel>> images;
  for (int32_t t = 50000; t < 50000 + 16 * 16; t += 16) {
    Pass(t);
    images.emplace_back(Canvas, Canvas + 640 * 480);
  }
  StartFlashLimiter(640, 480);
  std::vector<Pixel> image(640 * 480);
  int32_t t = 0;
  for (auto _ : state) {
    const std::vector<Pixel>& next = images[(t / 16) % images.size()];
    std::copy(next.begin(), next.end(), image.begin());
    LimitFlashes(image.data(), 640, t);
    t += 16;
    benchmark::DoNotOptimize(image.data());
  }
  FreeFlashLimiter();
  SetVectorPath(previous);
}
BENCHMARK(BM_FlashLimiter)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
}  // namespace
