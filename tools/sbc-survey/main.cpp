// sbc-survey: measures the encoder on real songs. Every XM file in a folder goes through
// the importer; each song's samples, 16-bit ones rounded to 8 bits, are laid end to end
// as the song's build step lays them, encoded at several settings and decoded with the
// real decoder. Prints, per setting, the stream size against 8-bit PCM, the overall
// signal-to-noise ratio and statistics of the per-sample ratios.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/options.h"
#include "common/tool.h"
#include "music/codec/encoder.h"
#include "music/codec/sample_codec.h"
#include "music/import/xm_import.h"
#include "music/player/module_format.h"
#include "music/player/validate.h"

const char* const ToolName = "sbc-survey";

namespace {

const char* const Usage =
    "usage: sbc-survey DIR\n"
    "\n"
    "Encodes the samples of every .xm file in DIR (reduced to 8 bits) at several settings\n"
    "and prints size against 8-bit PCM and signal-to-noise ratios, overall and per sample.\n";

struct Song {
  std::string name;
  std::vector<int8_t> points;   // every sample's points, end to end
  std::vector<size_t> starts;   // where each sample begins; one more entry for the end
};

// The sample blocks of an imported image, in sample-index order, as 8-bit points.
Song SamplesOf(const std::string& name, const std::vector<uint8_t>& image) {
  Song song;
  song.name = name;
  struct Block {
    uint32_t index, points;
    bool wide;
  };
  std::vector<Block> blocks;
  const uint32_t instruments = ReadU32(&image[HeaderInstrumentCount]);
  for (uint32_t k = 0; k < instruments; ++k) {
    const uint32_t at = ReadU32(&image[HeaderInstrumentOffsets + 4 * k]);
    const uint32_t samples = ReadU32(&image[at + InstrumentSampleCount]);
    for (uint32_t s = 0; s < samples; ++s) {
      const uint8_t* h = &image[at + InstrumentFixedBytes + SampleHeaderBytes * s];
      blocks.push_back({ReadU16(h + SampleIndex), ReadU32(h + SampleLoopEnd) + 1, (h[SampleFlagsByte] & Sample16Bit) != 0});
    }
  }
  std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.index < b.index; });
  for (const Block& b : blocks) {
    const uint8_t* p = &image[ReadU32(&image[HeaderSampleOffsets + 4 * b.index])];
    song.starts.push_back(song.points.size());
    for (uint32_t i = 0; i < b.points; ++i) {
      if (b.wide) {
        const int32_t v = (ReadI16(p + 2 * i) + 128) >> 8;  // rounded to 8 bits
        song.points.push_back(static_cast<int8_t>(v > 127 ? 127 : v));
      } else {
        song.points.push_back(static_cast<int8_t>(p[i]));
      }
    }
  }
  song.starts.push_back(song.points.size());
  return song;
}

struct Totals {
  double pcm = 0, bytes = 0, signal = 0, noise = 0;
  std::vector<double> perSample;  // SNR of every sample with any signal
};

void Measure(const Song& song, const EncoderOptions& options, Totals* t) {
  std::vector<uint8_t> stream;
  EncoderReport report;
  std::string error;
  if (!EncodeSamples(song.points.data(), song.points.size(), options, &stream, &report, &error)) {
    Say(song.name + ": " + error);
    return;
  }
  std::vector<int8_t> decoded(DecodedSampleCount(report.blocks));
  std::unique_ptr<DecoderState> st(new DecoderState());
  DecodeSamples(st.get(), stream.data(), decoded.data());
  t->pcm += static_cast<double>(song.points.size());
  t->bytes += static_cast<double>(stream.size());
  t->signal += report.signalEnergy;
  t->noise += report.noiseEnergy;
  for (size_t s = 0; s + 1 < song.starts.size(); ++s) {
    double signal = 0, noise = 0;
    for (size_t i = song.starts[s]; i < song.starts[s + 1]; ++i) {
      const double d = static_cast<double>(decoded[i]) - song.points[i];
      signal += static_cast<double>(song.points[i]) * song.points[i];
      noise += d * d;
    }
    if (signal > 0) t->perSample.push_back(SnrDb(signal, noise));
  }
}

void Print(const char* setting, Totals t) {
  std::sort(t.perSample.begin(), t.perSample.end());
  double mean = 0;
  for (double v : t.perSample) mean += v;
  mean /= std::max<size_t>(1, t.perSample.size());
  const size_t n = t.perSample.size();
  std::printf("%-22s %6.1f%% %8.2f %8.2f %8.2f %8.2f %8.2f %6zu\n", setting, 100 * t.bytes / t.pcm,
              SnrDb(t.signal, t.noise), n ? t.perSample[0] : 0.0, n ? t.perSample[n / 10] : 0.0,
              n ? t.perSample[n / 2] : 0.0, mean, n);
}

}  // namespace

int main(int argc, char** argv) {
  OptionParser options(Usage);
  if (const int code = options.Parse(argc, argv); code >= 0) return code;
  if (options.Operands().size() != 1) return Fail("expected one folder of .xm files (see --help)");
  const std::string folder = options.Operands()[0];
  std::vector<std::string> files;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return Fail("cannot open folder " + Printable(folder) + ": " + std::strerror(errno));
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".xm") == 0) files.push_back(name);
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  std::vector<Song> songs;
  for (const std::string& name : files) {
    std::vector<uint8_t> data, image;
    std::string error;
    const std::string path = folder + "/" + name;
    if (!ReadWholeFile(path, MaxXmFileBytes, "an XM song", &data, &error)) return Fail(error);
    if (!ImportXm(data.data(), data.size(), &image, nullptr, &error)) return Fail(Printable(name) + ": " + error);
    songs.push_back(SamplesOf(name, image));
    std::printf("%s: %zu samples, %zu points\n", name.c_str(), songs.back().starts.size() - 1, songs.back().points.size());
  }
  std::printf("\n%-22s %7s %8s   per-sample SNR (dB): %18s %6s\n", "setting", "size", "SNR dB", "", "");
  std::printf("%-22s %7s %8s %8s %8s %8s %8s %6s\n", "", "of PCM", "overall", "min", "10th %", "median", "mean",
              "count");
  auto run = [&](const char* label, EncoderOptions o) {
    Totals t;
    for (const Song& s : songs) {
      // Each song is one stream; a bare stream's limit does not apply to the survey.
      o.maxBlocks = 0xFFFFFFFFu;
      Measure(s, o, &t);
    }
    Print(label, t);
    return t;
  };
  for (double q : {20.0, 35.0, 50.0, 65.0, 100.0}) {
    EncoderOptions o;
    o.quality = q;
    run(("quality " + std::to_string(static_cast<int>(q))).c_str(), o);
  }
  for (double percent : {20.0, 30.0, 40.0}) {
    EncoderOptions o;
    o.sizeFraction = percent / 100;
    run(("size " + std::to_string(static_cast<int>(percent)) + "% per song").c_str(), o);
  }
  // The plain choice, and the trade-off held to the plain choice's size song by song.
  EncoderOptions plain;
  plain.plainClasses = true;
  Totals plainTotals;
  Totals traded;
  for (const Song& s : songs) {
    plain.maxBlocks = 0xFFFFFFFFu;
    Totals one;
    Measure(s, plain, &one);
    plainTotals.pcm += one.pcm;
    plainTotals.bytes += one.bytes;
    plainTotals.signal += one.signal;
    plainTotals.noise += one.noise;
    plainTotals.perSample.insert(plainTotals.perSample.end(), one.perSample.begin(), one.perSample.end());
    EncoderOptions same;
    same.sizeFraction = one.bytes / one.pcm;
    same.maxBlocks = 0xFFFFFFFFu;
    Measure(s, same, &traded);
  }
  Print("plain classes", plainTotals);
  Print("trade-off, plain size", traded);
  return 0;
}
