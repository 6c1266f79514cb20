#include "any_wav.h"

#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "common/wav.h"

namespace {

constexpr uint32_t MaxChannels = 64;
// Rates real files have; a floor, so that a small file cannot be resampled into a large
// mix (at most 44 times its frames).
constexpr uint32_t MinRate = 1000, MaxRate = 768000;
// The longest mix taken, 2^28 frames at 44 100 Hz (101 minutes, 2 GiB of doubles): as long
// as the longest 16-bit mono file within the size limit, so that a file at a low rate
// cannot be resampled into more memory than that.
constexpr uint64_t MaxMixFrames = uint64_t{1} << 28;

bool CompareFormat(const WavFormat& f, std::string* error) {
  const bool pcm = f.tag == 1 && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
  const bool real = f.tag == 3 && (f.bits == 32 || f.bits == 64);
  if (!pcm && !real) {
    *error = "WAV format " + std::to_string(f.tag) + " with " + std::to_string(f.bits) +
             "-bit samples: only PCM of 8, 16, 24 or 32 bits and floating point of 32 or 64 bits are read";
    return false;
  }
  if (f.channels == 0 || f.channels > MaxChannels) {
    *error = "WAV file has " + std::to_string(f.channels) + " channels; 1 to 64 are read";
    return false;
  }
  if (f.rate < MinRate || f.rate > MaxRate) {
    *error = "WAV file's rate is " + std::to_string(f.rate) + " Hz; 1000 to 768000 are read";
    return false;
  }
  return true;
}

// One point in 16-bit units.
double Point(const uint8_t* p, const WavFormat& f) {
  switch (f.bits) {
    case 8:
      return (p[0] - 128) * 256.0;
    case 16:
      return static_cast<int16_t>(p[0] | p[1] << 8);
    case 24:
      return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                  static_cast<uint32_t>(p[2]) << 24) /
             65536.0;
    case 32:
      if (f.tag == 1) {
        return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                    static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24) /
               65536.0;
      } else {
        float v;
        std::memcpy(&v, p, 4);  // little-endian, as the machines the tools run on
        return 32768.0 * v;
      }
    default: {
      double v;
      std::memcpy(&v, p, 8);
      return 32768.0 * v;
    }
  }
}

struct SwrFree {
  void operator()(SwrContext* c) const { swr_free(&c); }
};

}  // namespace

bool ReadAnyWavMono(const uint8_t* data, size_t size, std::vector<double>* mono, std::string* error) {
  WavSound sound;
  if (!ReadWav(data, size, CompareFormat, &sound, error)) return false;
  const WavFormat& f = sound.format;
  const size_t pointBytes = f.bits / 8, frameBytes = pointBytes * f.channels;
  const size_t frames = sound.bytes / frameBytes;
  if (static_cast<uint64_t>(frames) * CompareRate / f.rate > MaxMixFrames) {
    *error = "WAV file is longer than the " + std::to_string(MaxMixFrames / CompareRate) + " s compared at most";
    return false;
  }
  std::vector<double> mix(frames);
  for (size_t i = 0; i < frames; ++i) {
    double sum = 0;
    for (uint32_t c = 0; c < f.channels; ++c) sum += Point(sound.data + i * frameBytes + c * pointBytes, f);
    mix[i] = sum / f.channels;
  }
  if (f.rate == CompareRate) {
    mono->swap(mix);
    return true;
  }

  // Another rate: the mix resampled, mono doubles in and out.
  AVChannelLayout layout;
  av_channel_layout_default(&layout, 1);
  SwrContext* raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_DBL, CompareRate, &layout, AV_SAMPLE_FMT_DBL,
                          static_cast<int>(f.rate), 0, nullptr) < 0 ||
      raw == nullptr) {
    *error = "cannot set up the resampler";
    return false;
  }
  std::unique_ptr<SwrContext, SwrFree> swr(raw);
  if (swr_init(swr.get()) < 0) {
    *error = "cannot set up the resampler";
    return false;
  }
  const int64_t capacity = swr_get_out_samples(swr.get(), static_cast<int>(frames)) + 64;
  mono->assign(static_cast<size_t>(capacity), 0.0);
  const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(mix.data())};
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(mono->data())};
  int done = swr_convert(swr.get(), out, static_cast<int>(capacity), in, static_cast<int>(frames));
  if (done < 0) {
    *error = "cannot resample the file";
    return false;
  }
  // What the filter still holds: the last few milliseconds.
  out[0] = reinterpret_cast<uint8_t*>(mono->data() + done);
  const int rest = swr_convert(swr.get(), out, static_cast<int>(capacity - done), nullptr, 0);
  if (rest > 0) done += rest;
  mono->resize(static_cast<size_t>(done));
  return true;
}
