// The delay from StartSong to the song's first sample heard, on the SDL backend: the ring
// (one ring, 371.5 ms, less what of the current pass has already been played) and the
// device's 1 024-frame buffer. SDL's disk audio driver plays the ring in real time into a
// file. While it runs, the file's growth gives the wall-clock time at which each device
// buffer was taken from the ring (a straight line fitted through the moments the file
// grew); the song's first frame is then found in the file. A real device sounds a buffer
// once the one before it has played, so "heard" adds one device buffer to the moment the
// disk driver took it.
//
//   build/bin/bench_sound_delay
//
// Reported per start: heard_ms (the figure the song's beats are placed against), taken_ms
// (until the device took the first sample from the ring), and driver_hz (the disk driver's
// actual pace, which sets how long a ring lasts on it).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "music/output/output_support.h"
#include "platform/sdl_platform.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t DeviceBufferBytes = 1024 * SoundFrameBytes;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Offset of the first frame that is not silent, or -1.
int64_t FirstSound(const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    if (bytes[at] | bytes[at + 1] | bytes[at + 2] | bytes[at + 3]) return static_cast<int64_t>(at);
  }
  return -1;
}

void BM_StartSongToFirstSampleHeard(benchmark::State& state) {
  char folder[] = "/tmp/trelvin-sound-delay-XXXXXX";
  if (mkdtemp(folder) == nullptr) return state.SkipWithError("no scratch folder");
  const std::string file = std::string(folder) + "/heard.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  std::vector<uint8_t> image = TestSong();
  // Frames of silence at the song's own start, which are no part of the delay.
  const double songSilence = static_cast<double>(FirstSound(RenderedSong(image, 4410))) / (4.0 * SoundRate);
  image.resize(image.size() + ModuleImagePadding, 0);

  SdlPlatform platform;
  ThePlatform = &platform;
  double heardSum = 0, takenSum = 0, rateSum = 0, heardMin = 1e9, heardMax = 0;
  int64_t starts = 0;
  for (auto _ : state) {
    if (!OpenSoundOutput(image.data())) return state.SkipWithError("no sound device");
    // Let the ring settle, and let the start fall anywhere within a 25 ms pass.
    SleepMilliseconds(150 + static_cast<uint32_t>(starts * 7 % 25));
    const Clock::time_point start = Clock::now();
    StartSong(0);
    std::vector<std::pair<double, double>> growth;  // (file size, seconds since StartSong)
    int64_t last = FileSize(file);
    while (Clock::now() - start < std::chrono::milliseconds(1200)) {
      const int64_t size = FileSize(file);
      if (size != last) growth.emplace_back(static_cast<double>(size), Seconds(Clock::now() - start));
      last = size;
      usleep(200);
    }
    StopSong();
    CloseSoundOutput();

    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> heard{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const int64_t first = FirstSound(heard);
    if (first < 0 || growth.size() < 8) return state.SkipWithError("the song was not heard");
    // time = a + size * b through the moments the file grew: the device buffer ending at
    // byte S was taken from the ring at time(S).
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : growth) {
      n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double a = (sy - b * sx) / n;
    const double bufferEnd = static_cast<double>((first / DeviceBufferBytes + 1) * DeviceBufferBytes);
    const double taken = a + b * bufferEnd + static_cast<double>(first % DeviceBufferBytes) * b - songSilence;
    const double heardAt = taken + DeviceBufferBytes * b;
    state.SetIterationTime(heardAt);
    heardSum += heardAt;
    takenSum += taken;
    rateSum += 1.0 / (b * SoundFrameBytes);
    heardMin = heardAt < heardMin ? heardAt : heardMin;
    heardMax = heardAt > heardMax ? heardAt : heardMax;
    ++starts;
  }
  ThePlatform = nullptr;
  unlink(file.c_str());
  rmdir(folder);
  if (starts == 0) return;
  state.counters["heard_ms"] = 1000 * heardSum / static_cast<double>(starts);
  state.counters["heard_min_ms"] = 1000 * heardMin;
  state.counters["heard_max_ms"] = 1000 * heardMax;
  state.counters["taken_ms"] = 1000 * takenSum / static_cast<double>(starts);
  state.counters["driver_hz"] = rateSum / static_cast<double>(starts);
}
BENCHMARK(BM_StartSongToFirstSampleHeard)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
