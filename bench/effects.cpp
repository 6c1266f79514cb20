// The two heavy effects of a pass on the show's 320 x 240 frame: the zoom blur with the
// frame loop's arguments at t = 5 000, and the landscape at a few times of the show, each
// on a frame filled with that time's background. The ...Plain variants run the same on the
// plain kernels (SetVectorPath(false)), the path a processor without SSE2 takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "show/cues.h"
#include "show/timeline.h"
#include "support/support.h"
#include "visual/landscape.h"
#include "support/vector_path.h"
#include "visual/zoom_blur.h"

namespace {

constexpr int32_t Width = 320;
constexpr int32_t Height = 240;
constexpr FrameSize Size = {Width, Height};

void Setup() {
  InitLandscape();
}

std::vector<Pixel> PatternFrame() {
  std::vector<Pixel> frame(Width * Height);
  uint32_t state = 1;
  for (Pixel& p : frame) {
    state = state * 1664525u + 1013904223u;
    p = state >> 8;
  }
  return frame;
}

void BM_ZoomBlur(benchmark::State& state) {
  Setup();
  const int32_t t = 5000;
  const int32_t centreX = static_cast<int32_t>(TruncToInt(35.0 * Sine(0.005 * t) + 270.0));
  const int32_t centreY = static_cast<int32_t>(TruncToInt(35.0 * Cosine(0.005 * t) + 50.0));
  const std::vector<Pixel> source = PatternFrame();
  std::vector<Pixel> frame = source;
  for (auto _ : state) {
    // The blur's time does not depend on the pixels, so the frame is not restored.
    ZoomBlur(frame.data(), Size, centreX, centreY, 0.7f, 0.7f, 0.1f);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZoomBlur)->Unit(benchmark::kMicrosecond);

void BM_ZoomBlurPlain(benchmark::State& state) {
  const bool previous = SetVectorPath(false);
  BM_ZoomBlur(state);
  SetVectorPath(previous);
}
BENCHMARK(BM_ZoomBlurPlain)->Unit(benchmark::kMicrosecond);

Pixel Background(int32_t t) {
  if (t < timeline::WhiteEnd) return 0xFFFFFFFFu;
  if (t < timeline::BlackEnd) return 0;
  if (t < timeline::RedEnd) return 0x00FF0000u;
  return 0;
}

void BM_RenderLandscape(benchmark::State& state) {
  Setup();
  const int32_t t = static_cast<int32_t>(state.range(0));
  const LandscapeCues cues = LandscapeCuesAt(t, 0);
  const float time = cues.landscapeTime;
  const Pixel colour = (t >= timeline::WhiteEnd && t < timeline::BlackEnd) ? 0x00FF0000u : 0;
  std::vector<Pixel> baseMap(LandscapeMapCells, 0x00FFFFFFu);
  std::vector<Pixel> frame(Width * Height);
  for (auto _ : state) {
    // The same frame every time: a camera some way into the show, 16 ms since the last.
    CameraX = -57362983;
    CameraY = 23293919;
    PreviousTime = time - 1.6f;
    std::fill(frame.begin(), frame.end(), Background(t));
    RenderLandscape(cues, colour, baseMap.data(), frame.data(), Size);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderLandscape)->Arg(50000)->Arg(110000)->Arg(160000)->Unit(benchmark::kMicrosecond);

void BM_RenderLandscapePlain(benchmark::State& state) {
  const bool previous = SetVectorPath(false);
  BM_RenderLandscape(state);
  SetVectorPath(previous);
}
BENCHMARK(BM_RenderLandscapePlain)->Arg(50000)->Arg(110000)->Arg(160000)->Unit(benchmark::kMicrosecond);

}  // namespace
