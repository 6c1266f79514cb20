// fuzz-seeds OUT [SONGS]: writes the small starting inputs of each fuzz target into
// OUT/<target>/, made with the same builders the regular tests use. XM songs from outside
// the repository are read by the fuzz runs from where they lie; the module images the
// importer makes of them (SONGS: their folder) are written to OUT/module/.
#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "music/codec/encoder.h"
#include "music/import/xm_import.h"
#include "music/import/xm_builder.h"
#include "music/player/module_builder.h"
#include "visual/png_fixture.h"
#include "video_file.h"

namespace {

// Builds small inputs in memory and writes them under the output folder, one subfolder for each
// fuzz target. main stores that folder in Out before anything else, since Write and PictureSeeds
// form their paths from it. Each group of seeds reports success as a bool; main chains the groups,
// so the first one that fails stops those after it and sets the exit code.
std::string Out;

bool Write(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  // The result of mkdir is ignored because the folder exists from the second file on; if it could
  // not be made, fopen fails and reports it.
  const std::string dir = Out + "/" + target;
  ::mkdir(dir.c_str(), 0755);
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write, and a failing close counts as an error, because
  // buffered bytes may reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

// A file that cannot be opened comes back empty, just like an empty file; the caller leaves it to
// the importer to refuse it.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  uint8_t block[4096];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + got);
  std::fclose(f);
  return bytes;
}

bool ModuleSeeds() {
  bool ok = true;
  {  // samples of both widths and loop kinds, envelopes, jumps and breaks, delta coding
    ok &= Write("module", "envelopes-jumps.mxm", VariedModule());
  }
  {  // one row of every effect number, with a note under each, on two channels
    ModuleBuilder b;
    b.channels = 2;
    b.speed = 3;
    b.AddSample(Sample8({0, 90, 127, 90, 0, -90, -128, -90}));
    SampleSpec s = Sample16({0, 20000, 32767, 20000, 0, -20000, -32768, -20000});
    s.loopFlags = SampleLooped;
    s.loopEnd = 8;
    b.AddSample(s);
    b.AddInstrument(Instrument::Single(0));
    b.AddInstrument(Instrument::Single(1));
    std::vector<std::pair<uint32_t, Cell>> cells;
    for (uint32_t e = 0; e < EffectCount; ++e) {
      // Row e carries effect e. The remainders keep the note within 1 to 96 and switch between
      // instruments 1 and 2, and e * 37 wraps at 256 (e = 7 gives 3), so the last argument is
      // spread over the byte.
      cells.push_back({e, Cell::Note(0, static_cast<uint8_t>(1 + e % 96), 1 + e % 2, static_cast<uint8_t>(0x10 + e * 5),
                                     static_cast<int16_t>(e), static_cast<uint8_t>(e * 37))});
      // The second channel runs through the effects in steps of seven, so that effects meet in one
      // row in other pairings.
      cells.push_back({e, Cell::Fx(1, static_cast<int16_t>((e * 7) % EffectCount), 0x11)});
    }
    b.AddPattern(EffectCount, cells);
    ok &= Write("module", "every-effect.mxm", b.Build());
  }
  {  // the smallest image: one empty row
    ModuleBuilder b;
    b.AddPattern(1, {});
    ok &= Write("module", "minimal.mxm", b.Build());
  }
  return ok;
}

// Only a failed write makes this false. A missing folder and a song the importer refuses are both
// passed over.
bool ImportedSeeds(const std::string& songs) {
  DIR* dir = ::opendir(songs.c_str());
  if (dir == nullptr) return true;  // no songs beside the repository: the built seeds suffice
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The length test comes first: it keeps size() - 3 from wrapping on short names and skips a
    // file called just ".xm". The match is case-sensitive.
    if (name.size() < 4 || name.compare(name.size() - 3, 3, ".xm") != 0) continue;
    const std::vector<uint8_t> xm = ReadAll(songs + "/" + name);
    std::vector<uint8_t> image;
    std::string error;
    if (ImportXm(xm.data(), xm.size(), &image, nullptr, &error)) ok &= Write("module", name + ".mxm", image);
  }
  ::closedir(dir);
  return ok;
}

bool XmSeeds() {
  bool ok = Write("xm_import", "small-song.xm", BuildXm(SmallSong()));
  TestXm plain;  // four channels, one empty pattern, no instruments
  ok &= Write("xm_import", "empty.xm", BuildXm(plain));
  TestXm unpacked = SmallSong();
  // Same song, other cell encoding, so the fuzzer starts with both ways of storing a pattern.
  for (TestPattern& p : unpacked.patterns) p.compress = false;
  ok &= Write("xm_import", "uncompressed-cells.xm", BuildXm(unpacked));
  return ok;
}

bool PictureSeeds() {
  bool ok = true;
  // The picture is a board of 8 x 8 squares with values 0 and 1, which fit even a depth of one
  // bit. WriteTestPng takes a full path, so the folder is made here and not by Write.
  for (int depth : {1, 2, 4, 8}) {
    const std::string name = "depth" + std::to_string(depth) + ".png";
    const std::string path = Out + "/picture/" + name;
    ::mkdir((Out + "/picture").c_str(), 0755);
    ok &= WriteTestPng(path, 320, 240, PNG_COLOR_TYPE_PALETTE, depth,
                       [](int32_t x, int32_t y) { return static_cast<uint32_t>(((x / 8) ^ (y / 8)) & 1); });
  }
  ok &= WriteTestPng(Out + "/picture/grey.png", 320, 240, PNG_COLOR_TYPE_GRAY, 8, [](int32_t x, int32_t) { return x; });
  ok &= WriteTestPng(Out + "/picture/small.png", 16, 8, PNG_COLOR_TYPE_PALETTE, 2, [](int32_t x, int32_t) { return x & 3; });
  return ok;
}

// A sine of the given number of cycles over the whole length, plus noise from a fixed seed, so
// repeated runs write the same files. A count of 0 skips the loop and with it the division by
// count.
std::vector<int8_t> Tone(size_t count, double cycles, double noise) {
  std::vector<int8_t> s(count);
  uint32_t r = 12345;
  for (size_t i = 0; i < count; ++i) {
    r = r * 1103515245u + 12345u;
    const double v = 90 * std::sin(6.283185307179586 * cycles * static_cast<double>(i) / static_cast<double>(count)) +
                     noise * (static_cast<double>((r >> 16) & 255) - 127.5);
    // Clipped before the cast, since converting a double outside the int8_t range is undefined.
    // With noise 0.8 the sum can reach 90 + 102 = 192.
    s[i] = static_cast<int8_t>(v > 127 ? 127 : v < -128 ? -128 : v);
  }
  return s;
}

bool StreamSeeds() {
  bool ok = true;
  const struct {
    const char* name;
    size_t count;
    // The first entry has no samples at all, which gives the encoder its empty case.
    double cycles, noise;
  } cases[] = {{"silence.sbc", 0, 0, 0}, {"tone.sbc", 1000, 40, 0}, {"noise.sbc", 700, 3, 0.8}};
  for (const auto& c : cases) {
    std::vector<uint8_t> stream;
    EncoderOptions options;
    const std::vector<int8_t> samples = Tone(c.count, c.cycles, c.noise);
    std::string error;
    ok &= EncodeSamples(samples.data(), samples.size(), options, &stream, nullptr, &error);
    ok &= Write("sample_stream", c.name, stream);
  }
  return ok;
}

// Low byte first, as WAV files need it: 22050 is 0x5622 and is stored as 22 56.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// Assembles a mono PCM file at 22050 Hz. The RIFF size stays zero until the end, because the
// optional chunk changes it.
std::vector<uint8_t> Wav(uint32_t bits, const std::vector<int8_t>& samples, bool extraChunk) {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  if (extraChunk) {  // an odd-sized chunk before the format: padded to an even length
    w.insert(w.end(), {'L', 'I', 'S', 'T'});
    Put32(w, 3);
    w.insert(w.end(), {'a', 'b', 'c', 0});
  }
  w.insert(w.end(), {'f', 'm', 't', ' '});
  Put32(w, 16);
  Put16(w, 1);
  Put16(w, 1);
  Put32(w, 22050);
  Put32(w, 22050 * bits / 8);
  Put16(w, bits / 8);
  Put16(w, bits);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  Put32(w, static_cast<uint32_t>(samples.size() * bits / 8));
  for (int8_t s : samples) {
    // 8-bit WAV samples are unsigned, hence the 128. The 16-bit ones get a low byte of 77, so a
    // reader that narrows them has bits to drop; 127 * 256 + 77 = 32589 still fits.
    if (bits == 8) w.push_back(static_cast<uint8_t>(s + 128));
    else Put16(w, static_cast<uint16_t>(s * 256 + 77));
  }
  // The size leaves out the eight bytes of the RIFF tag and the size field itself: 300 samples of
  // 8 bits make 344 bytes, so 336 is stored.
  const uint32_t riff = static_cast<uint32_t>(w.size() - 8);
  for (int b = 0; b < 4; ++b) w[4 + b] = static_cast<uint8_t>(riff >> (8 * b));
  return w;
}

bool WavSeeds() {
  const std::vector<int8_t> tone = Tone(300, 7, 0.1);
  return Write("wav", "8bit.wav", Wav(8, tone, false)) && Write("wav", "16bit.wav", Wav(16, tone, false)) &&
         Write("wav", "with-list-chunk.wav", Wav(8, tone, true)) && Write("wav", "empty-data.wav", Wav(16, {}, false));
}

// Small videos of both kinds trelvin-capture writes, with a picture that changes, for the
// video reader; and raw frames of both sizes for the frame reader.
bool VideoSeeds() {
  bool ok = true;
  for (const bool lossless : {true, false}) {
    VideoSettings settings;
    settings.path = Out + (lossless ? "/seed.mkv" : "/seed.mp4");
    settings.container = lossless ? "matroska" : "mp4";
    settings.codec = lossless ? VideoCodec::Ffv1 : VideoCodec::H264;
    settings.width = 32;
    settings.height = 24;
    settings.fps = 10;
    VideoFile video;
    std::string error;
    ok &= video.Open(settings, &error);
    std::vector<uint32_t> picture(32 * 24);
    for (int frame = 0; ok && frame < 4; ++frame) {
      for (size_t i = 0; i < picture.size(); ++i) picture[i] = frame % 2 ? 0xFFFFFFu : static_cast<uint32_t>(i * 0x10305);
      ok &= video.AddPicture(picture.data(), &error);
    }
    ok &= video.Finish(&error);
    ok &= Write("flash_video", lossless ? "ffv1.mkv" : "h264.mp4", ReadAll(settings.path));
    std::remove(settings.path.c_str());
  }
  for (const uint32_t pixels : {320u * 240u, 640u * 480u}) {
    std::vector<uint8_t> frame(4 * pixels);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    ok &= Write("raw_frame", std::to_string(pixels) + ".bin", frame);
  }
  ok &= Write("raw_frame", "short.bin", {1, 2, 3});
  return ok;
}

// The bytes that choose a built PNG (fuzz_picture_built): 320x240 indexed files of each
// depth, interlaced or not, with and without a text chunk.
bool BuiltPictureSeeds() {
  bool ok = true;
  for (uint8_t choice = 0; choice < 32; choice += 5)
    ok &= Write("picture_built", "choice-" + std::to_string(choice), {0, 1, 0x0A, choice, 3, 0, 0, 0, 255, 255, 255});
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fputs("usage: fuzz-seeds OUT [SONGS]\n", stderr);
    return 2;
  }
  Out = argv[1];
  ::mkdir(Out.c_str(), 0755);
  const bool ok = ModuleSeeds() && XmSeeds() && PictureSeeds() && StreamSeeds() && WavSeeds() && VideoSeeds() &&
                  BuiltPictureSeeds() &&
                  (argc < 3 || ImportedSeeds(argv[2]));
  if (!ok) std::fputs("fuzz-seeds: cannot write the seeds\n", stderr);
  return ok ? 0 : 1;
}
