// xm-compare: how close a song plays in the player to a reference rendering of the same
// song by another XM player. It imports the XM once with no conversion, once with each
// conversion alone and once with all of them (xm-import's flags), renders each through
// mxm-render, and prints the loudness-envelope correlation of each with the reference.
//
// The measure: RMS loudness of the mono mix in 10 ms windows; per 5-second segment of the
// reference, the Pearson correlation with the rendering's envelope at the best lag in
// 1 ms steps (within +-250 ms, which absorbs small tempo drifts and start delays); the
// mean over the segments. Silent reference segments are left out.
//
// To find where a song differs, one channel at a time: --make-solo writes a copy of the XM
// in which only that channel sounds (to render the reference from), and --solo renders
// the same channel alone here, cut from the image of the whole song: imported on its own,
// a solo would be converted (retuned above all) for its own notes rather than the song's,
// and measure another image. --segments prints the correlation of every segment.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/numbers.h"
#include "common/options.h"
#include "common/tool.h"
#include "common/wav.h"
#include "music/player/module_format.h"
#include "music/player/validate.h"
#include "any_wav.h"
#include "solo.h"

const char* const ToolName = "xm-compare";

namespace {

const char kUsage[] =
    "usage: xm-compare SONG.xm REFERENCE.wav [--seconds S] [--work DIR] [--solo CH]\n"
    "                  [--segments] [--flags F]\n"
    "       xm-compare --wav OTHER.wav REFERENCE.wav [--segments]\n"
    "       xm-compare --make-solo CH SONG.xm OUT.xm\n"
    "Renders SONG.xm through xm-import and mxm-render without conversions, with each\n"
    "conversion alone and with all of them, and prints for each the correlation of its\n"
    "10 ms loudness envelope with REFERENCE.wav's (per 5 s segment at the best lag in 1 ms\n"
    "steps, averaged). --wav compares OTHER.wav itself instead. The first line names the\n"
    "columns. A WAV file may hold PCM of 8 to 32 bits or floating point, at any rate and\n"
    "with any number of channels: it is mixed to mono and resampled to 44 100 Hz.\n"
    "  --seconds S  length rendered and compared (default 60)\n"
    "  --work DIR   where the images and renderings go, and stay (default: a folder in\n"
    "               $TMPDIR or /tmp, removed when the run ends)\n"
    "  --solo CH    play only channel CH (0-based; or a list, 0,3,5) of the song's image;\n"
    "               REFERENCE.wav must then be a rendering of what --make-solo CH writes\n"
    "  --segments   also print the correlation of each 5 s segment\n"
    "  --flags F    render one more variant, with xm-import flags F (options only, split\n"
    "               at spaces; no shell sees them)\n"
    "Limits: an XM song of at most 64 MiB, WAV files of at most 256 MiB; larger files are\n"
    "refused before they are read.\n"
    "--make-solo writes a copy of SONG.xm in which only channel CH sounds: the other\n"
    "channels keep only the commands that steer the whole song (speed, tempo, jumps,\n"
    "breaks, pattern loops and delays, global volume).\n";

constexpr double kRate = 44100;
constexpr int kWindow = 441;              // 10 ms
constexpr int kSegmentWindows = 500;      // 5 s
constexpr int kMaxLagMs = 250;

// The mono mix of a WAV file at 44 100 Hz, converted from whatever format it has.
bool ReadWav(const std::string& path, std::vector<double>* mono, std::string* error) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, MaxCompareWavBytes, "a WAV file", &file, error)) return false;
  if (!ReadAnyWavMono(file.data(), file.size(), mono, error)) {
    *error = Printable(path) + ": " + *error;
    return false;
  }
  return true;
}

double EnvelopeCorrelation(const std::vector<double>& test, const std::vector<double>& ref,
                           std::vector<double>* perSegment = nullptr,
                           std::vector<int>* lags = nullptr) {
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
    if (rv <= 1e-9) {  // a silent segment says nothing
      if (perSegment != nullptr) perSegment->push_back(NAN);
      if (lags != nullptr) lags->push_back(0);
      continue;
    }
    double best = -1;
    int bestLag = 0;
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
      if (tv > 1e-9 && cov / std::sqrt(rv * tv) > best) {
        best = cov / std::sqrt(rv * tv);
        bestLag = lag;
      }
    }
    total += best;
    ++counted;
    if (perSegment != nullptr) perSegment->push_back(best);
    if (lags != nullptr) lags->push_back(bestLag);
  }
  return counted == 0 ? 0.0 : total / counted;
}

// The signal that asked the run to stop (0: none). The run stops at its next step, removes
// its work folder and then dies of the signal.
volatile std::sig_atomic_t StopSignal = 0;

void NoteStop(int signal) { StopSignal = signal; }

void CatchStopSignals() {
  struct sigaction action = {};
  action.sa_handler = NoteStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait for a child returns, so the child is stopped too
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
}

// The words of a list of options ("--no-retune --no-pan-fix"), split at white space: each
// becomes one argument of the program started, never a command for a shell.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + " ") {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// Runs a program with exactly these arguments (no shell) and returns its exit code, or -1
// when it could not be started or did not exit normally. With quiet, its standard error
// goes to /dev/null.
int Run(const std::vector<std::string>& args, bool quiet) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
    if (StopSignal != 0) kill(child, SIGTERM);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The work folder this run made itself: removed with everything in it however the run
// ends (a folder given with --work is the user's, and stays).
struct WorkFolder {
  std::string path;
  bool ours = false;
  ~WorkFolder() { Remove(); }
  void Remove() {
    if (!ours) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    ours = false;
  }
};
WorkFolder Work;

// After each step: a stop asked for by a signal ends the run here, as that signal would
// have, with the work folder removed.
void StopIfAsked() {
  const int signal = StopSignal;
  if (signal == 0) return;
  Work.Remove();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}

// Each segment's correlation, and below it the lag (ms) at which it was found: positive
// when the rendering comes later than the reference.
void PrintSegments(const std::vector<double>& segments, const std::vector<int>& lags) {
  std::string line = "  segments:", lagLine = "  lag ms:  ";
  for (size_t i = 0; i < segments.size(); ++i) {
    char text[16];
    std::snprintf(text, sizeof text, std::isnan(segments[i]) ? " -" : " %.3f", segments[i]);
    line += text;
    std::snprintf(text, sizeof text, " %5d", lags[i]);
    lagLine += text;
  }
  std::puts(line.c_str());
  std::puts(lagLine.c_str());
}

int Compare(int argc, char** argv) {
  // mxm-render renders one second more (see below), up to its own limit of 24000.
  double compared = 60;
  std::string work;
  std::string extraFlags;
  bool wavOnly = false;
  bool segments = false;
  std::vector<uint32_t> solo, makeSolo;
  // A channel or a comma-separated list of them.
  const auto channelList = [](std::vector<uint32_t>* list, const char* option) {
    return [list, option](const std::string& text, std::string* error) {
      for (size_t at = 0;;) {
        const size_t comma = text.find(',', at);
        uint32_t ch = 0;
        if (!ParseWhole<uint32_t>(std::string_view(text).substr(at, comma - at), 0, 255, &ch)) {
          *error = std::string(option) + " wants channels 0 to 255 (or a list, 0,3,5), not \"" + Printable(text) + "\"";
          return false;
        }
        list->push_back(ch);
        if (comma == std::string::npos) return true;
        at = comma + 1;
      }
    };
  };
  OptionParser parser(kUsage);
  parser.Decimal("seconds", 0, 23999, "a number of seconds", &compared);
  parser.Text("work", &work);
  parser.Flag("wav", &wavOnly);
  parser.Flag("segments", &segments);
  parser.Text("flags", &extraFlags);
  parser.Custom("solo", channelList(&solo, "--solo"));
  parser.Custom("make-solo", channelList(&makeSolo, "--make-solo"));
  if (const int code = parser.Parse(argc, argv); code >= 0) return code;
  const std::vector<std::string>& paths = parser.Operands();
  if (paths.size() != 2) return Fail("expected the song (or --wav OTHER.wav) and REFERENCE.wav (see --help)");
  std::string error;
  if (!makeSolo.empty()) {
    std::vector<uint8_t> in, out;
    if (!ReadWholeFile(paths[0], MaxXmFileBytes, "an XM song", &in, &error)) return Fail(error);
    if (!MakeSolo(in, makeSolo, &out, &error)) return Fail(Printable(paths[0]) + ": " + error);
    if (!WriteWholeFile(paths[1], out, &error, {paths[0]})) return Fail(error);
    return 0;
  }
  std::vector<double> ref;
  if (!ReadWav(paths[1], &ref, &error)) return Fail(error);
  if (wavOnly) {
    std::vector<double> other;
    if (!ReadWav(paths[0], &other, &error)) return Fail(error);
    std::vector<double> each;
    std::vector<int> lags;
    std::printf("correlation  file\n");
    std::printf("%-11.4f  %s\n", EnvelopeCorrelation(other, ref, &each, &lags), Printable(paths[0]).c_str());
    if (segments) PrintSegments(each, lags);
    return 0;
  }

  const std::vector<std::string> extraWords = Words(extraFlags);
  for (const std::string& word : extraWords)
    if (word[0] != '-') return Fail("--flags takes xm-import's options only, not \"" + Printable(word) + "\"");

  // The tools sit next to this one.
  std::error_code failure;
  const std::filesystem::path bin = std::filesystem::canonical("/proc/self/exe", failure).parent_path();
  if (failure) return Fail("cannot find the folder of xm-compare: " + failure.message());
  CatchStopSignals();
  if (work.empty()) {
    // In $TMPDIR where it is set, as other programs' temporary files are.
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    std::string pattern = folder + "/xm-compare-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      return Fail("cannot make a work folder in " + Printable(folder) + ": " + std::strerror(errno));
    work = pattern;
    Work.path = work;
    Work.ours = true;
  } else {
    std::filesystem::create_directories(work, failure);
    if (failure || !std::filesystem::is_directory(work))
      return Fail("cannot use the work folder " + Printable(work) + ": " +
                  (failure ? failure.message() : std::string("not a folder")));
    if (access(work.c_str(), W_OK) != 0)
      return Fail("cannot use the work folder " + Printable(work) + ": " + std::strerror(errno));
  }
  const std::string song = paths[0];
  struct Variant {
    const char* name;
    const char* flags;
  };
  // One second more than is compared, so that the lag search near the end of the last
  // segment reads sound rather than the end of the file.
  const std::string renderSeconds = std::to_string(compared + 1.0);
  // Each conversion alone: every other one switched off by its xm-import flag.
  const Variant conversions[] = {
      {"retune", "--no-retune"},        {"vibrato", "--no-vibrato-fix"},
      {"panning", "--no-pan-fix"},      {"timing", "--no-tick-timing"},
      {"arpeggio", "--no-arpeggio-fix"}, {"delay", "--no-delay-fix"},
      {"envelope", "--no-envelope-fix"},
  };
  std::vector<std::string> flagSets;
  std::string allOff;
  for (const Variant& c : conversions) allOff += std::string(" ") + c.flags;
  flagSets.push_back(allOff);
  for (const Variant& c : conversions) {
    std::string flags;
    for (const Variant& other : conversions) {
      if (&other != &c) flags += std::string(" ") + other.flags;
    }
    flagSets.push_back(flags);
  }
  std::vector<Variant> variants = {{"none", flagSets[0].c_str()}};
  for (size_t i = 0; i < std::size(conversions); ++i) {
    variants.push_back({conversions[i].name, flagSets[i + 1].c_str()});
  }
  variants.push_back({"all", ""});
  if (!extraWords.empty()) variants.push_back({"flags", extraFlags.c_str()});
  // Column by column: the variant, its envelope correlation with the reference (1 is the
  // same loudness curve), and the size of the image it was rendered from.
  std::printf("%-8s %11s  %s\n", "variant", "correlation", "image bytes");
  for (const Variant& v : variants) {
    const std::string image = work + "/" + v.name + ".mxm";
    const std::string wav = work + "/" + v.name + ".wav";
    std::vector<std::string> import = {(bin / "xm-import").string(), "--quiet"};
    for (const std::string& word : Words(v.flags)) import.push_back(word);
    // A song whose name begins with "-" is still the song, not an option.
    import.insert(import.end(), {song[0] == '-' ? "./" + song : song, image});
    const int imported = Run(import, false);
    StopIfAsked();
    if (imported != 0) return Fail("xm-import failed on " + Printable(song));
    if (!solo.empty()) {
      std::vector<uint8_t> bytes;
      if (!ReadWholeFile(image, MaxModuleFileBytes, "a module image", &bytes, &error)) return Fail(error);
      if (!CutSolo(&bytes, solo, &error)) return Fail(Printable(image) + ": " + error);
      if (!WriteWholeFile(image, bytes, &error)) return Fail(error);
    }
    const int rendered =
        Run({(bin / "mxm-render").string(), image, "--out", wav, "--seconds", renderSeconds}, true);
    StopIfAsked();
    if (rendered != 0) return Fail("mxm-render failed on " + Printable(image));
    std::vector<double> test;
    if (!ReadWav(wav, &test, &error)) return Fail(error);
    std::vector<double> each;
    std::vector<int> lags;
    std::printf("%-8s %11.4f  %ju\n", v.name, EnvelopeCorrelation(test, ref, &each, &lags),
                static_cast<uintmax_t>(std::filesystem::file_size(image)));
    if (segments) PrintSegments(each, lags);
    std::fflush(stdout);
    StopIfAsked();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A failure the steps above did not foresee (a folder that cannot be listed, memory that
  // runs out) is still one line and exit code 1, with the work folder removed.
  try {
    return Compare(argc, argv);
  } catch (const std::exception& e) {
    Work.Remove();
    return Fail(e.what());
  }
}
