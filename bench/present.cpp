// The four row converters over a whole 640 x 480 image, 1:1 as in fullscreen. Reports
// bytes of surface written per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "display/present.h"

namespace {
void Convert(benchmark::State& state, RowConverter convert, int32_t bytesPerPixel) {
  std::vector<uint32_t> image(640 * 480);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint32_t>(i * 2654435761u);
  const int32_t pitch = 640 * bytesPerPixel;
  std::vector<uint8_t> surface(static_cast<size_t>(pitch) * 480);
  for (auto _ : state) {
    for (int32_t row = 0; row < 480; ++row) {
      convert(surface.data() + row * pitch, image.data() + row * 640, 640, 1 << 20);
    }
    benchmark::DoNotOptimize(surface.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(surface.size()));
}
}  // namespace

BENCHMARK_CAPTURE(Convert, Depth32, ConvertRow32, 4);
BENCHMARK_CAPTURE(Convert, Depth24, ConvertRow24, 3);
BENCHMARK_CAPTURE(Convert, Depth16, ConvertRow16, 2);
BENCHMARK_CAPTURE(Convert, Depth15, ConvertRow15, 2);
