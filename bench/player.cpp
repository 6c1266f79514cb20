// Render throughput of the player: a 32-channel module with every channel playing a looped
// sample (8-bit and 16-bit, forward and ping-pong), rendered in the streaming thread's
// requests of 1 102 frames, coarse steps and fine ones (an image marked FineSteps). The
// "realtime" counter is seconds of audio per CPU second.
#include <benchmark/benchmark.h>

#include "../tests/music/player/module_builder.h"
#include "support/vector_path.h"

namespace {

std::vector<uint8_t> BusyModule(bool fineSteps) {
  ModuleBuilder b;
  b.channels = 32;
  if (fineSteps) b.flags |= FineSteps;
  b.speed = 6;
  for (int i = 0; i < 32; ++i) {
    const bool wide = i % 2 == 1;
    std::vector<int32_t> wave(6000 + 97 * i);
    for (size_t k = 0; k < wave.size(); ++k)
      wave[k] = static_cast<int32_t>(((k * (7 + i)) % 200) - 100) * (wide ? 300 : 1);
    SampleSpec s = wide ? Sample16(wave) : Sample8(wave);
    s.loopFlags = i % 4 < 2 ? SampleLooped : SampleLooped | SamplePingPong;
    s.loopStart = 1000;
    s.loopEnd = static_cast<uint32_t>(wave.size());
    s.defaultPanning = static_cast<uint8_t>(i * 8);
    b.AddSample(s);
    b.AddInstrument(Instrument::Single(i));
  }
  std::vector<std::pair<uint32_t, Cell>> cells;
  for (int c = 0; c < 32; ++c) cells.push_back({0, Cell::Note(static_cast<uint8_t>(c), static_cast<uint8_t>(30 + c), static_cast<uint8_t>(c + 1))});
  b.AddPattern(64, cells);
  return b.Build();
}

// Arguments: the mixer's AVX2 path where the processor has it (1) or the plain path (0);
// fine steps (1) or coarse (0).
void BM_RenderFrames32Channels(benchmark::State& state) {
  const bool previous = SetVectorPath(state.range(0) != 0);
  TestPlayer player(BusyModule(state.range(1) != 0));
  StartSong(0);
  std::vector<int32_t> buffer(2 * 1102);
  RenderFrames(buffer.data(), 1102);
  int active = 0;
  for (int c = 0; c < 32; ++c) active += player.channel(c).active;
  if (active != 32) state.SkipWithError("not every channel is playing");
  for (auto _ : state) {
    RenderFrames(buffer.data(), 1102);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * 1102);
  state.counters["realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1102 / 44100.0, benchmark::Counter::kIsRate);
  SetVectorPath(previous);
}
BENCHMARK(BM_RenderFrames32Channels)->Args({1, 0})->Args({0, 0})->Args({1, 1})->Args({0, 1});

}  // namespace
