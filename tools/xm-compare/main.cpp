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

#include "common/files.h"
#include "common/numbers.h"
#include "common/options.h"
#include "common/tool.h"
#include "common/wav.h"
#include "any_wav.h"
#include "music/player/module_format.h"
#include "music/player/validate.h"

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
    "  --work DIR   where the images and renderings go (default: a folder in /tmp)\n"
    "  --solo CH    play only channel CH (0-based; or a list, 0,3,5) of the song's image;\n"
    "               REFERENCE.wav must then be a rendering of what --make-solo CH writes\n"
    "  --segments   also print the correlation of each 5 s segment\n"
    "  --flags F    render one more variant, with xm-import flags F\n"
    "--make-solo writes a copy of SONG.xm in which only channel CH sounds: the other\n"
    "channels keep only the commands that steer the whole song (speed, tempo, jumps,\n"
    "breaks, pattern loops and delays, global volume).\n";

constexpr double kRate = 44100;
constexpr int kWindow = 441;              // 10 ms
constexpr int kSegmentWindows = 500;      // 5 s
constexpr int kMaxLagMs = 250;

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The mono mix of a WAV file at 44 100 Hz, converted from whatever format it has.
bool ReadWav(const std::string& path, std::vector<double>* mono, std::string* error) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, MaxCompareWavBytes, "a WAV file to compare", &file, error)) return false;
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

int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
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

// ---- a song with one channel sounding ---------------------------------------------------

uint32_t Le(const std::vector<uint8_t>& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int b = bytes - 1; b >= 0; --b) v = v << 8 | d[at + b];
  return v;
}

// Commands that steer the whole song rather than their channel: position jump, pattern
// break, speed and tempo, global volume and its slide, pattern loop and pattern delay.
bool SteersSong(uint8_t effect, uint8_t parameter) {
  if (effect == 0xB || effect == 0xD || effect == 0xF || effect == 0x10 || effect == 0x11) return true;
  return effect == 0xE && ((parameter >> 4) == 6 || (parameter >> 4) == 0xE);
}

// Rewrites the packed pattern data of an XM file so that only channel solo keeps its
// notes; the rest of the file (header, instruments, samples) is copied as it is.
bool MakeSolo(const std::vector<uint8_t>& in, const std::vector<uint32_t>& solo, std::vector<uint8_t>* out,
              std::string* error) {
  if (in.size() < 80 || std::memcmp(in.data(), "Extended Module: ", 17) != 0) {
    *error = "not an XM file";
    return false;
  }
  const size_t headerEnd = 60 + static_cast<size_t>(Le(in, 60, 4));
  const uint32_t channels = Le(in, 68, 2), patterns = Le(in, 70, 2);
  std::vector<bool> sounds(channels, false);
  for (uint32_t ch : solo) {
    if (ch >= channels) {
      *error = "the song has only " + std::to_string(channels) + " channels";
      return false;
    }
    sounds[ch] = true;
  }
  if (headerEnd > in.size()) {
    *error = "short file";
    return false;
  }
  out->assign(in.begin(), in.begin() + static_cast<long>(headerEnd));
  size_t at = headerEnd;
  for (uint32_t p = 0; p < patterns; ++p) {
    if (at + 9 > in.size()) {
      *error = "pattern " + std::to_string(p) + " lies past the end of the file";
      return false;
    }
    const size_t headerLength = Le(in, at, 4);
    const uint32_t rows = Le(in, at + 5, 2), packed = Le(in, at + 7, 2);
    const size_t data = at + headerLength;
    if (data + packed > in.size()) {
      *error = "pattern " + std::to_string(p) + " lies past the end of the file";
      return false;
    }
    std::vector<uint8_t> cells;
    size_t i = data;
    const size_t end = data + packed;
    for (uint32_t cell = 0; packed != 0 && cell < rows * channels && i < end; ++cell) {
      uint8_t field[5] = {};
      const uint8_t first = in[i];
      const uint8_t flags = (first & 0x80) ? first : 0x1F;
      if (first & 0x80) ++i;
      for (int f = 0; f < 5; ++f) {
        if ((flags & (1 << f)) && i < end) field[f] = in[i++];
      }
      if (!sounds[cell % channels]) {
        const bool keep = SteersSong(field[3], field[4]);
        field[0] = field[1] = field[2] = 0;
        if (!keep) field[3] = field[4] = 0;
      }
      uint8_t present = 0x80;
      for (int f = 0; f < 5; ++f) present |= field[f] != 0 ? (1 << f) : 0;
      cells.push_back(present);
      for (int f = 0; f < 5; ++f) {
        if (field[f] != 0) cells.push_back(field[f]);
      }
    }
    if (cells.size() > 0xFFFF) {
      *error = "pattern " + std::to_string(p) + " grows too large";
      return false;
    }
    out->insert(out->end(), in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(data));
    (*out)[out->size() - headerLength + 7] = static_cast<uint8_t>(cells.size());
    (*out)[out->size() - headerLength + 8] = static_cast<uint8_t>(cells.size() >> 8);
    out->insert(out->end(), cells.begin(), cells.end());
    at = end;
  }
  out->insert(out->end(), in.begin() + static_cast<long>(at), in.end());
  return true;
}

// Silences every channel of a module image but the solo ones, in place: their notes and
// instruments become "none", so they never start a sample, while the commands that steer
// the whole song (speed, tempo, jumps, global volume) play on as in the whole song.
bool CutSolo(std::vector<uint8_t>* image, const std::vector<uint32_t>& solo, std::string* error) {
  if (!ValidateModule(image->data(), image->size(), error)) return false;
  uint8_t* m = image->data();
  const uint32_t channels = ReadU32(m + HeaderChannelCount);
  std::vector<bool> sounds(channels, false);
  for (uint32_t ch : solo) {
    if (ch >= channels) {
      *error = "the song has only " + std::to_string(channels) + " channels";
      return false;
    }
    sounds[ch] = true;
  }
  std::vector<bool> done(MaxPatterns, false);
  const uint32_t length = ReadU32(m + HeaderSongLength);
  for (uint32_t order = 0; order < length; ++order) {
    const uint32_t p = m[HeaderOrders + order];
    if (done[p]) continue;
    done[p] = true;
    const uint32_t at = ReadU32(m + HeaderPatternOffsets + 4 * p);
    const uint32_t rows = ReadU32(m + at + PatternRowCount);
    uint8_t* cell = m + at + PatternRows;
    for (uint32_t row = 0; row < rows; ++row) {
      while (const uint8_t flags = *cell++) {
        if ((flags & CellHasNote) != 0 && !sounds[flags & CellChannelMask]) cell[0] = cell[1] = 0;
        cell += ((flags & CellHasNote) ? 2 : 0) + ((flags & CellHasVolume) ? 1 : 0) + ((flags & CellHasEffect) ? 2 : 0);
      }
    }
  }
  return true;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

int main(int argc, char** argv) {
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
          *error = std::string(option) + " wants channels 0 to 255 (or a list, 0,3,5), not \"" + text + "\"";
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
    if (!ReadFile(paths[0], &in)) return Fail("cannot read " + paths[0]);
    if (!MakeSolo(in, makeSolo, &out, &error)) return Fail(paths[0] + ": " + error);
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
    std::printf("%-11.4f  %s\n", EnvelopeCorrelation(other, ref, &each, &lags), paths[0].c_str());
    if (segments) PrintSegments(each, lags);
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
  if (!extraFlags.empty()) variants.push_back({"flags", extraFlags.c_str()});
  // Column by column: the variant, its envelope correlation with the reference (1 is the
  // same loudness curve), and the size of the image it was rendered from.
  std::printf("%-8s %11s  %s\n", "variant", "correlation", "image bytes");
  for (const Variant& v : variants) {
    const std::string image = work + "/" + v.name + ".mxm";
    const std::string wav = work + "/" + v.name + ".wav";
    if (Run(Quote((bin / "xm-import").string()) + " --quiet " + v.flags + " " + Quote(song) + " " +
            Quote(image)) != 0) {
      return Fail("xm-import failed on " + song);
    }
    if (!solo.empty()) {
      std::vector<uint8_t> bytes;
      if (!ReadFile(image, &bytes)) return Fail("cannot read " + image);
      if (!CutSolo(&bytes, solo, &error)) return Fail(image + ": " + error);
      if (!WriteWholeFile(image, bytes, &error)) return Fail(error);
    }
    if (Run(Quote((bin / "mxm-render").string()) + " " + Quote(image) + " --out " + Quote(wav) +
            " --seconds " + Quote(renderSeconds) + " 2>/dev/null") != 0) {
      return Fail("mxm-render failed on " + image);
    }
    std::vector<double> test;
    if (!ReadWav(wav, &test, &error)) return Fail(error);
    std::vector<double> each;
    std::vector<int> lags;
    std::printf("%-8s %11.4f  %ju\n", v.name, EnvelopeCorrelation(test, ref, &each, &lags),
                static_cast<uintmax_t>(std::filesystem::file_size(image)));
    if (segments) PrintSegments(each, lags);
    std::fflush(stdout);
  }
  return 0;
}
