// xm-compare: how close a song plays in the player to a reference rendering of the same
// song by another XM player. It imports the XM once with no conversion, once with each
// conversion alone and once with all of them (xm-import's flags), renders each through
// mxm-render, and prints the loudness-envelope correlation of each with the reference.
//
// The measure: RMS loudness of the mono mix in 10 ms windows; per 5-second segment of the
// reference, the Pearson correlation with the rendering's envelope at the best lag in
// 1 ms steps (within +-250 ms, which absorbs small tempo drifts and start delays); the
// mean over the segments. Silent reference segments are left out.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: xm-compare SONG.xm REFERENCE.wav [--seconds S] [--work DIR]\n"
    "       xm-compare --wav OTHER.wav REFERENCE.wav\n"
    "Renders SONG.xm through xm-import and mxm-render without conversions, with each\n"
    "conversion alone and with all of them, and prints for each the correlation of its\n"
    "10 ms loudness envelope with REFERENCE.wav's (per 5 s segment at the best lag in 1 ms\n"
    "steps, averaged). --wav compares OTHER.wav itself instead.\n"
    "  --seconds S  length rendered and compared (default 60)\n"
    "  --work DIR   where the images and renderings go (default: a folder in /tmp)\n";

constexpr double kRate = 44100;
constexpr int kWindow = 441;              // 10 ms
constexpr int kSegmentWindows = 500;      // 5 s
constexpr int kMaxLagMs = 250;

int Fail(const std::string& message) {
  std::fprintf(stderr, "xm-compare: %s\n", message.c_str());
  return 1;
}

// The mono mix of a 16-bit PCM WAV file at 44 100 Hz.
bool ReadWav(const std::string& path, std::vector<double>* mono, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) { return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24; };
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(d[at] | d[at + 1] << 8); };
  if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0) {
    *error = path + " is not a WAV file";
    return false;
  }
  uint32_t channels = 0, bits = 0, rate = 0;
  for (size_t at = 12; at + 8 <= d.size();) {
    const uint32_t size = u32(at + 4);
    const size_t body = at + 8;
    if (std::memcmp(d.data() + at, "fmt ", 4) == 0 && body + 16 <= d.size()) {
      channels = u16(body + 2);
      rate = u32(body + 4);
      bits = u16(body + 14);
    } else if (std::memcmp(d.data() + at, "data", 4) == 0) {
      if (channels == 0 || bits != 16 || rate != kRate) {
        *error = path + ": only 16-bit PCM at 44 100 Hz is read";
        return false;
      }
      const size_t end = std::min(d.size(), body + static_cast<size_t>(size));
      const size_t frames = (end - body) / (2 * channels);
      mono->assign(frames, 0.0);
      for (size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (uint32_t c = 0; c < channels; ++c) sum += static_cast<int16_t>(u16(body + 2 * (f * channels + c)));
        (*mono)[f] = sum / channels;
      }
      return true;
    }
    at = body + size + (size & 1);
  }
  *error = path + " has no data chunk";
  return false;
}

double EnvelopeCorrelation(const std::vector<double>& test, const std::vector<double>& ref) {
  auto prefix = [](const std::vector<double>& x) {
    std::vector<double> p(x.size() + 1, 0.0);
    for (size_t i = 0; i < x.size(); ++i) p[i + 1] = p[i] + x[i] * x[i];
    return p;
  };
  const std::vector<double> pt = prefix(test), pr = prefix(ref);
  auto rms = [](const std::vector<double>& p, long start) {
    if (start < 0 || start + kWindow >= static_cast<long>(p.size())) return 0.0;
    return std::sqrt((p[start + kWindow] - p[start]) / kWindow);
  };
  const long segments = static_cast<long>(ref.size()) / (kWindow * kSegmentWindows);
  double total = 0;
  int counted = 0;
  std::vector<double> r(kSegmentWindows), t(kSegmentWindows);
  for (long s = 0; s < segments; ++s) {
    const long first = s * kSegmentWindows * kWindow;
    if (first + kSegmentWindows * kWindow > static_cast<long>(test.size())) break;
    double rm = 0;
    for (int j = 0; j < kSegmentWindows; ++j) rm += r[j] = rms(pr, first + j * kWindow);
    rm /= kSegmentWindows;
    double rv = 0;
    for (double v : r) rv += (v - rm) * (v - rm);
    if (rv <= 1e-9) continue;  // a silent segment says nothing
    double best = -1;
    for (int lag = -kMaxLagMs; lag <= kMaxLagMs; ++lag) {
      const long shift = std::lround(lag * kRate / 1000);
      double tm = 0;
      for (int j = 0; j < kSegmentWindows; ++j) tm += t[j] = rms(pt, first + j * kWindow + shift);
      tm /= kSegmentWindows;
      double cov = 0, tv = 0;
      for (int j = 0; j < kSegmentWindows; ++j) {
        cov += (r[j] - rm) * (t[j] - tm);
        tv += (t[j] - tm) * (t[j] - tm);
      }
      if (tv > 1e-9) best = std::max(best, cov / std::sqrt(rv * tv));
    }
    total += best;
    ++counted;
  }
  return counted == 0 ? 0.0 : total / counted;
}

int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  std::string seconds = "60";
  std::string work;
  bool wavOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if ((arg == "--seconds" || arg == "--work") && i + 1 < argc) {
      (arg == "--seconds" ? seconds : work) = argv[++i];
    } else if (arg == "--wav") {
      wavOnly = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Fail("unknown option " + arg + " (see --help)");
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) return Fail("expected the song (or --wav OTHER.wav) and REFERENCE.wav (see --help)");
  std::string error;
  std::vector<double> ref;
  if (!ReadWav(paths[1], &ref, &error)) return Fail(error);
  if (wavOnly) {
    std::vector<double> other;
    if (!ReadWav(paths[0], &other, &error)) return Fail(error);
    std::printf("%.4f  %s\n", EnvelopeCorrelation(other, ref), paths[0].c_str());
    return 0;
  }

  // The tools sit next to this one.
  const std::filesystem::path bin = std::filesystem::canonical("/proc/self/exe").parent_path();
  if (work.empty()) {
    char pattern[] = "/tmp/xm-compare-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return Fail("cannot make a work folder");
    work = pattern;
  }
  std::filesystem::create_directories(work);
  struct Variant {
    const char* name;
    const char* flags;
  };
  const Variant variants[] = {
      {"none", "--no-retune --no-vibrato-fix --no-pan-fix"},
      {"retune", "--no-vibrato-fix --no-pan-fix"},
      {"vibrato", "--no-retune --no-pan-fix"},
      {"panning", "--no-retune --no-vibrato-fix"},
      {"all", ""},
  };
  for (const Variant& v : variants) {
    const std::string image = work + "/" + v.name + ".mxm";
    const std::string wav = work + "/" + v.name + ".wav";
    if (Run(Quote((bin / "xm-import").string()) + " --quiet " + v.flags + " " + Quote(paths[0]) + " " +
            Quote(image)) != 0) {
      return Fail("xm-import failed on " + paths[0]);
    }
    if (Run(Quote((bin / "mxm-render").string()) + " " + Quote(image) + " --out " + Quote(wav) +
            " --seconds " + Quote(seconds) + " 2>/dev/null") != 0) {
      return Fail("mxm-render failed on " + image);
    }
    std::vector<double> test;
    if (!ReadWav(wav, &test, &error)) return Fail(error);
    std::printf("%-8s %.4f  image %ju bytes\n", v.name, EnvelopeCorrelation(test, ref),
                static_cast<uintmax_t>(std::filesystem::file_size(image)));
    std::fflush(stdout);
  }
  return 0;
}
