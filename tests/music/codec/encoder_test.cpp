// The encoder through the real decoder: short signals (silence, a sine in the middle of
// each band, noise, a click) come back sample on sample at the expected quality; the
// size target holds; the trade-off beats the plain class choice at equal size.
#include <gtest/gtest.h>

#include "music/codec/codec_support.h"
#include "music/codec/encoder.h"

namespace {

using namespace codectest;

struct RoundTrip {
  std::vector<uint8_t> stream;
  std::vector<int8_t> decoded;
  EncoderReport report;
};

RoundTrip Encode(const std::vector<int8_t>& input, EncoderOptions options = {}) {
  RoundTrip r;
  std::string error;
  EXPECT_TRUE(EncodeSamples(input.data(), input.size(), options, &r.stream, &r.report, &error)) << error;
  std::string invalid;
  EXPECT_TRUE(ValidateSampleStream(r.stream.data(), r.stream.size(), BareStreamStoredBytes, &invalid)) << invalid;
  r.decoded = Decode(r.stream);
  EXPECT_GE(r.decoded.size(), input.size());
  EXPECT_LT(r.decoded.size(), input.size() + 32);  // padded to a whole block, no more
  return r;
}

// The shift of `decoded` against `input` (within +-40 samples) with the most correlation.
int BestLag(const std::vector<int8_t>& input, const std::vector<int8_t>& decoded) {
  int best = 0;
  double bestSum = -1e300;
  for (int lag = -40; lag <= 40; ++lag) {
    double sum = 0;
    for (size_t i = 40; i + 40 < input.size(); ++i) sum += static_cast<double>(input[i]) * decoded[i + lag];
    if (sum > bestSum) {
      bestSum = sum;
      best = lag;
    }
  }
  return best;
}

std::vector<int8_t> Sine(size_t n, double cyclesPerSample, double amplitude) {
  std::vector<int8_t> out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<int8_t>(std::lround(amplitude * std::sin(2 * M_PI * cyclesPerSample * static_cast<double>(i))));
  return out;
}

TEST(EncodeSamples, SilenceStaysExactlySilentAndSmall) {
  for (size_t n : {0u, 1u, 31u, 32u, 1000u}) {
    RoundTrip r = Encode(std::vector<int8_t>(n, 0));
    for (int8_t v : r.decoded) EXPECT_EQ(v, 0);
    EXPECT_EQ(r.report.blocks, std::max<uint32_t>(15, static_cast<uint32_t>((n + 480 + 31) / 32)));
    EXPECT_EQ(r.stream.size(), 4 + 12 * ((r.report.blocks + 15) / 16));  // every band silent
  }
}

TEST(EncodeSamples, SineInEachBandComesBackAligned) {
  for (uint32_t b = 0; b < 32; ++b) {
    const std::vector<int8_t> input = Sine(3000, (b + 0.5) / 64, 100);
    RoundTrip r = Encode(input);
    // A loud tone in one band needs the coarsest class (steps of 16): about 20..26 dB.
    EXPECT_GT(Snr(input, r.decoded), 19) << "band " << b;
    EXPECT_EQ(r.report.snrDb, Snr(input, r.decoded)) << "band " << b;
  }
}

TEST(EncodeSamples, NoiseAndClick) {
  std::mt19937 rng(5);
  std::vector<int8_t> noise(5000);
  for (int8_t& v : noise) v = static_cast<int8_t>(static_cast<int32_t>(rng() % 201) - 100);
  RoundTrip n = Encode(noise);
  EXPECT_EQ(BestLag(noise, n.decoded), 0);
  EXPECT_GT(Snr(noise, n.decoded), 15);
  // Loud white noise spreads over every band at about 10 band units each: steps of 4
  // at best, so about 19 dB.
  EncoderOptions best;
  best.quality = 100;
  EXPECT_GT(Snr(noise, Encode(noise, best).decoded), 18);

  std::vector<int8_t> click(2000, 0);
  click[1000] = 127;
  click[1001] = -128;
  RoundTrip c = Encode(click, best);
  const auto peak = std::max_element(c.decoded.begin(), c.decoded.end());
  const auto trough = std::min_element(c.decoded.begin(), c.decoded.end());
  EXPECT_EQ(peak - c.decoded.begin(), 1000);
  EXPECT_EQ(trough - c.decoded.begin(), 1001);
  EXPECT_GT(Snr(click, c.decoded), 0);  // a lone click spreads thin over every band
  for (size_t i = 0; i + 600 < 1000; ++i) EXPECT_EQ(c.decoded[i], 0) << i;  // blocks before it stay silent
}

TEST(EncodeSamples, FirstAndLastSamplesLineUp) {
  // A slow tone from the first sample to the last: nothing is lost or shifted at either end.
  const std::vector<int8_t> tone = Sine(1000, 1.0 / 250, 100);
  EncoderOptions best;
  best.quality = 100;
  RoundTrip r = Encode(tone, best);
  for (size_t i : {size_t{0}, size_t{1}, size_t{62}, tone.size() - 64, tone.size() - 2, tone.size() - 1})
    EXPECT_NEAR(r.decoded[i], tone[i], 16) << i;  // within a step of the coarsest class
  EXPECT_GT(Snr(tone, r.decoded), 20);
}

TEST(EncodeSamples, SizeTargetAndQualityOrder) {
  std::mt19937 rng(9);
  std::vector<int8_t> input = Sine(20000, 0.01, 60);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int8_t>(input[i] + static_cast<int32_t>(rng() % 21) - 10);
  double previousSnr = -1;
  size_t previousSize = 0;
  for (double fraction : {0.1, 0.15, 0.2, 0.25}) {
    EncoderOptions o;
    o.sizeFraction = fraction;
    RoundTrip r = Encode(input, o);
    EXPECT_LE(static_cast<double>(r.stream.size()), fraction * static_cast<double>(input.size())) << fraction;
    EXPECT_GT(r.report.snrDb, previousSnr) << fraction;
    EXPECT_GT(r.stream.size(), previousSize) << fraction;
    previousSnr = r.report.snrDb;
    previousSize = r.stream.size();
  }
  EncoderOptions tiny;
  tiny.sizeFraction = 0.01;
  std::vector<uint8_t> stream;
  std::string error;
  EXPECT_FALSE(EncodeSamples(input.data(), input.size(), tiny, &stream, nullptr, &error));
  EXPECT_EQ(error, "no stream of these samples is that small");
}

TEST(EncodeSamples, TradeOffBeatsThePlainChoiceAtTheSameSize) {
  std::mt19937 rng(3);
  std::vector<int8_t> input(16000);
  double phase = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    phase += 0.02 + 0.01 * std::sin(static_cast<double>(i) / 900);
    const double decay = std::exp(-static_cast<double>(i % 4000) / 1200);
    input[i] = static_cast<int8_t>(std::lround(decay * (90 * std::sin(phase) + 20 * std::sin(7.3 * phase)) +
                                               static_cast<int32_t>(rng() % 5) - 2));
  }
  EncoderOptions plain;
  plain.plainClasses = true;
  RoundTrip p = Encode(input, plain);
  EncoderOptions traded;
  traded.sizeFraction = static_cast<double>(p.stream.size()) / static_cast<double>(input.size());
  RoundTrip t = Encode(input, traded);
  EXPECT_LE(t.stream.size(), p.stream.size());
  EXPECT_GT(t.report.snrDb, p.report.snrDb + 1);
}

TEST(EncodeSamples, RefusesMoreSamplesThanFit) {
  EncoderOptions o;
  o.maxBlocks = 40;
  std::vector<int8_t> input(32 * 40 - 480 + 1, 1);
  std::vector<uint8_t> stream;
  std::string error;
  EXPECT_FALSE(EncodeSamples(input.data(), input.size(), o, &stream, nullptr, &error));
  EXPECT_EQ(error, "801 samples need 41 blocks; at most 40 fit the module buffer");
  input.pop_back();
  EXPECT_TRUE(EncodeSamples(input.data(), input.size(), o, &stream, nullptr, &error));
}

}  // namespace
