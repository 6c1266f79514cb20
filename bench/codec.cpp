// Sample decoder speed: a 26 000-block stream decoded whole, as BuildModuleImage does at
// start-up (target: at most 10 ms). Streams of random codes with every band coded (the
// worst case) and with a fifth and a half of the bands silent; each on the vector path
// and on the plain one. Run: build/bin/bench_codec
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "music/codec/sample_codec.h"
#include "support/vector_path.h"

namespace {

constexpr uint32_t Blocks = 26000;

// Random classes (class 0 with probability `silent`) and codes, group by group.
std::vector<uint8_t> RandomStream(uint32_t n, double silent) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<uint8_t> out;
  auto put32 = [&](uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
  };
  put32(n);
  for (uint32_t first = 0; first < n; first += GroupBlocks) {
    const uint32_t g = n - first < GroupBlocks ? n - first : GroupBlocks;
    uint32_t masks[3] = {0, 0, 0};
    uint32_t classes[32];
    for (uint32_t b = 0; b < 32; ++b) {
      classes[b] = unit(rng) < silent ? 0 : 1 + rng() % 6;
      for (int k = 0; k < 3; ++k) masks[k] |= ((classes[b] >> (2 - k)) & 1u) << b;
    }
    for (uint32_t m : masks) put32(m);
    for (uint32_t b = 0; b < 32; ++b)
      for (uint32_t i = 0; i < (g * ClassBits[classes[b]] + 7) / 8; ++i) out.push_back(static_cast<uint8_t>(rng()));
  }
  return out;
}

void Decode(benchmark::State& st, double silent, bool vector) {
  const std::vector<uint8_t> stream = RandomStream(Blocks, silent);
  std::vector<int8_t> out(DecodedSampleCount(Blocks));
  std::unique_ptr<DecoderState> state(new DecoderState());
  const bool before = SetVectorPath(vector);
  for (auto _ : st) {
    DecodeSamples(state.get(), stream.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  SetVectorPath(before);
  st.counters["stream_bytes"] = static_cast<double>(stream.size());
}

void BM_DecodeDense(benchmark::State& st) { Decode(st, 0.0, true); }
void BM_DecodeFifthSilent(benchmark::State& st) { Decode(st, 0.2, true); }
void BM_DecodeHalfSilent(benchmark::State& st) { Decode(st, 0.5, true); }
void BM_DecodeDensePlain(benchmark::State& st) { Decode(st, 0.0, false); }
void BM_DecodeFifthSilentPlain(benchmark::State& st) { Decode(st, 0.2, false); }

}  // namespace

BENCHMARK(BM_DecodeDense)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFifthSilent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHalfSilent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDensePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFifthSilentPlain)->Unit(benchmark::kMillisecond);
