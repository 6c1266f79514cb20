// The tools' WAV reader as sbc-encode uses it: what it takes, and a one-line reason for each file it
// refuses, including chunk lengths that point past the data and a file with more samples
// than the encoder is ever given.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/wav.h"

namespace {

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

void PutTag(std::vector<uint8_t>& v, const char* tag) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(tag[i]));
}

struct Format {
  uint32_t format = 1, channels = 1, bits = 8, length = 16;
};

// "RIFF" size "WAVE", optional chunks before, "fmt " and "data" with `data` as its body
// (its length field says dataLength when not ~0u).
std::vector<uint8_t> Wav(const Format& f, const std::vector<uint8_t>& data, uint32_t dataLength = ~0u,
                         const std::vector<uint8_t>& before = {}) {
  std::vector<uint8_t> w;
  PutTag(w, "RIFF");
  Put32(w, 0);
  PutTag(w, "WAVE");
  for (uint8_t b : before) w.push_back(b);
  PutTag(w, "fmt ");
  Put32(w, f.length);
  Put16(w, f.format);
  Put16(w, f.channels);
  Put32(w, 8000);
  Put32(w, 8000 * f.bits / 8);
  Put16(w, f.bits / 8);
  Put16(w, f.bits);
  for (uint32_t i = 16; i < f.length && i < 64; ++i) w.push_back(0);
  PutTag(w, "data");
  Put32(w, dataLength == ~0u ? static_cast<uint32_t>(data.size()) : dataLength);
  for (uint8_t b : data) w.push_back(b);
  return w;
}

TEST(ReadWavSamples, TakesMono8And16BitPcmPastOtherChunks) {
  std::vector<int8_t> samples;
  std::string error;
  const std::vector<uint8_t> eight = Wav({}, {0, 128, 255, 129});
  ASSERT_TRUE(ReadWavSamples(eight.data(), eight.size(), &samples, &error)) << error;
  EXPECT_EQ(samples, (std::vector<int8_t>{-128, 0, 127, 1}));
  // 16-bit points round to the nearest 8-bit point; the top stays at 127. An odd chunk
  // before the format is padded to an even length.
  Format wide;
  wide.bits = 16;
  const std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  const std::vector<uint8_t> sixteen = Wav(wide, {0x80, 0x00, 0x7F, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x12}, ~0u, list);
  ASSERT_TRUE(ReadWavSamples(sixteen.data(), sixteen.size(), &samples, &error)) << error;
  EXPECT_EQ(samples, (std::vector<int8_t>{1, 0, 127, -128}));
}

TEST(ReadWavSamples, RefusesEachFaultWithOneLine) {
  Format stereo, adpcm, twelve, shortFormat;
  stereo.channels = 2;
  adpcm.format = 2;
  twelve.bits = 12;
  shortFormat.length = 14;
  std::vector<uint8_t> noFormat = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0, 0, 0, 0};
  std::vector<uint8_t> noData = Wav({}, {});
  noData.resize(noData.size() - 8);
  std::vector<uint8_t> lyingLength = Wav({}, {1, 2, 3});
  lyingLength[16] = 0xFF;  // the format chunk's length points far past the end
  lyingLength[19] = 0xFF;
  const struct {
    std::vector<uint8_t> file;
    const char* reason;
  } cases[] = {
      {{'R', 'I', 'F', 'F'}, "not a WAV file"},
      {Wav(stereo, {1}), "WAV file has 2 channels; only mono is taken"},
      {Wav(adpcm, {1}), "WAV format 2 is not PCM"},
      {Wav(twelve, {1}), "WAV file has 12-bit samples; only 8 and 16 are taken"},
      {Wav(shortFormat, {1}), "WAV format chunk too short"},
      {noFormat, "WAV data chunk before the format chunk"},
      {noData, "WAV file has no data chunk"},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "WAV file has no format chunk"},
      {Wav({}, {1, 2, 3}, 4), "WAV chunk \"data\" runs past the end"},
      {Wav({}, {1, 2, 3}, 0xFFFFFFFFu - 1), "WAV chunk \"data\" runs past the end"},
      {lyingLength, "WAV chunk \"fmt \" runs past the end"},
  };
  for (const auto& c : cases) {
    std::vector<int8_t> samples;
    std::string error;
    EXPECT_FALSE(ReadWavSamples(c.file.data(), c.file.size(), &samples, &error)) << c.reason;
    EXPECT_EQ(error.rfind(c.reason, 0), 0u) << "expected \"" << c.reason << "\", got \"" << error << "\"";
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(ReadWavSamples, RefusesMoreSamplesThanTheEncoderIsGiven) {
  const std::vector<uint8_t> file = Wav({}, std::vector<uint8_t>(MaxWavSamples + 1, 128));
  std::vector<int8_t> samples;
  std::string error;
  EXPECT_FALSE(ReadWavSamples(file.data(), file.size(), &samples, &error));
  EXPECT_EQ(error, "WAV file has 67108865 samples; at most 67108864 are taken");
  EXPECT_TRUE(samples.empty());
}

}  // namespace
