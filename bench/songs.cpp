// The shared songs as xm-import makes them by default, two ways:
//   BM_PlaySong/NAME    the player renders 120 s in this process, clipped as the sound
//                       output clips (the "realtime" counter is seconds of sound per CPU
//                       second);
//   BM_BesideXmp/NAME   whole processes, one after the other in each iteration: mxm-render
//                       (beside this program) and xmp, each rendering the same 120 s to a WAV
//                       file on a RAM disk (/dev/shm where there is one). The time is
//                       mxm-render's CPU time (user + system); the counters give both and
//                       the median of the iterations' ratios ours / xmp. Only where xmp is
//                       installed.
// Pin it to one idle core, as the children inherit the pinning:
//   taskset -c 3 build/bin/bench_songs --benchmark_min_time=2
// The songs are read from TRELVIN_MODULES_DIR (set at build time), or from the folder in
// the environment variable TRELVIN_MODULES.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "music/import/xm_import.h"
#include "music/output/offline_render.h"
#include "music/player/player.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int Seconds = 120;

struct Song {
  std::string name;
  fs::path xm;
  fs::path image;                // the imported image, for mxm-render
  std::vector<uint8_t> padded;   // the same with the padding, for the player here
};

fs::path WorkFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::is_directory("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
                          "/bench_songs.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return fs::path();
    return fs::path(pattern);
  }();
  return folder;
}

// The CPU time (user + system) of a child process that ran to a clean end, or a negative
// number.
double RunChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool HaveXmp() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / "xmp";
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

void PlaySong(benchmark::State& state, const Song* song) {
  std::vector<uint8_t> image = song->padded;  // the loader changes its image
  std::unique_ptr<PlayerState> player(new PlayerState());
  if (!LoadModule(player.get(), image.data())) {
    state.SkipWithError("the image does not load");
    return;
  }
  constexpr uint64_t Frames = static_cast<uint64_t>(Seconds) * OutputRate;
  constexpr uint32_t Chunk = 32 * OfflineRequestFrames;
  std::vector<uint8_t> pcm(4 * Chunk);
  for (auto _ : state) {
    StartSong(0);
    for (uint64_t done = 0; done < Frames; done += Chunk) {
      RenderClippedFrames(pcm.data(), std::min<uint64_t>(Chunk, Frames - done));
      benchmark::DoNotOptimize(pcm.data());
    }
    StopSong();
  }
  state.counters["realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * Seconds, benchmark::Counter::kIsRate);
}

void BesideXmp(benchmark::State& state, const Song* song, const std::string& renderer) {
  const std::string seconds = std::to_string(Seconds);
  const std::string ours = (WorkFolder() / "ours.wav").string(), theirs = (WorkFolder() / "xmp.wav").string();
  std::vector<double> ratios;
  double oursTotal = 0, xmpTotal = 0;
  for (auto _ : state) {
    const double a = RunChild({renderer, song->image.string(), "--out", ours, "--seconds", seconds});
    const double b = RunChild({"xmp", "--quiet", "-i", "linear", "-f", "44100", "-t", seconds, "-o", theirs,
                               song->xm.string()});
    if (a < 0 || b <= 0) {
      state.SkipWithError("a renderer failed");
      return;
    }
    state.SetIterationTime(a);
    ratios.push_back(a / b);
    oursTotal += a;
    xmpTotal += b;
  }
  std::sort(ratios.begin(), ratios.end());
  const double n = static_cast<double>(ratios.size());
  state.counters["ours_ms"] = 1000 * oursTotal / n;
  state.counters["xmp_ms"] = 1000 * xmpTotal / n;
  state.counters["ours/xmp"] = ratios.size() % 2 == 1 ? ratios[ratios.size() / 2]
                                                      : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
}

std::vector<std::unique_ptr<Song>> ImportSongs() {
  const char* override = std::getenv("TRELVIN_MODULES");
  const fs::path dir = override != nullptr ? fs::path(override) : fs::path(TRELVIN_MODULES_DIR);
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".xm") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<std::unique_ptr<Song>> songs;
  for (const fs::path& xm : files) {
    std::ifstream in(xm, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    auto song = std::make_unique<Song>();
    std::vector<std::string> warnings;
    std::string error;
    if (!ImportXm(data.data(), data.size(), &song->padded, &warnings, &error)) {
      std::fprintf(stderr, "%s: %s\n", xm.c_str(), error.c_str());
      continue;
    }
    song->name = xm.stem().string();
    song->xm = xm;
    song->image = WorkFolder() / (song->name + ".mxm");
    std::ofstream(song->image, std::ios::binary)
        .write(reinterpret_cast<const char*>(song->padded.data()), static_cast<std::streamsize>(song->padded.size()));
    song->padded.resize(song->padded.size() + ModuleImagePadding, 0);
    songs.push_back(std::move(song));
  }
  if (songs.empty()) std::fprintf(stderr, "no songs in %s\n", dir.c_str());
  return songs;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (WorkFolder().empty()) {
    std::fprintf(stderr, "cannot make a work folder\n");
    return 1;
  }
  const std::vector<std::unique_ptr<Song>> songs = ImportSongs();
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string renderer =
      length > 0 ? (fs::path(std::string(self, static_cast<size_t>(length))).parent_path() / "mxm-render").string()
                 : std::string("mxm-render");
  const bool xmp = HaveXmp();
  if (!xmp) std::fprintf(stderr, "xmp is not installed: the comparison is left out\n");
  for (const auto& song : songs) {
    benchmark::RegisterBenchmark(("BM_PlaySong/" + song->name).c_str(), PlaySong, song.get())
        ->Unit(benchmark::kMillisecond);
  }
  if (xmp) {
    for (const auto& song : songs) {
      benchmark::RegisterBenchmark(("BM_BesideXmp/" + song->name).c_str(), BesideXmp, song.get(), renderer)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(WorkFolder(), ec);
  return 0;
}
