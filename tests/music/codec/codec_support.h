// Helpers for the codec tests: a stream writer independent of the encoder, random streams,
// the decoder run step by step exactly as its reference form describes, and small files.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "music/codec/sample_codec.h"
#include "music/player/module_format.h"

namespace codectest {

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
}

// One group: a class per band and, per block, a code per band (ignored for class 0).
struct Group {
  std::array<uint8_t, 32> classes{};
  std::vector<std::array<int32_t, 32>> codes;  // codes[j][b]
};

inline void AppendGroup(std::vector<uint8_t>& out, const Group& group) {
  uint32_t masks[3] = {0, 0, 0};
  for (uint32_t b = 0; b < 32; ++b)
    for (int k = 0; k < 3; ++k) masks[k] |= ((group.classes[b] >> (2 - k)) & 1u) << b;
  for (uint32_t m : masks) PutU32(out, m);
  for (uint32_t b = 0; b < 32; ++b) {
    const uint32_t bits = ClassBits[group.classes[b]];
    if (bits == 0) continue;
    std::vector<uint8_t> bytes((group.codes.size() * bits + 7) / 8, 0);
    for (size_t j = 0; j < group.codes.size(); ++j) {
      const uint32_t field = static_cast<uint32_t>(group.codes[j][b]) & ((1u << bits) - 1);
      const size_t bit = j * bits;
      bytes[bit / 8] |= static_cast<uint8_t>(field << (8 - bits - bit % 8));
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
}

inline std::vector<uint8_t> WriteStream(const std::vector<Group>& groups) {
  uint32_t n = 0;
  for (const Group& g : groups) n += static_cast<uint32_t>(g.codes.size());
  std::vector<uint8_t> out;
  PutU32(out, n);
  for (const Group& g : groups) AppendGroup(out, g);
  return out;
}

// A stream of n blocks with random classes (class 0 with probability `silent`) and codes.
inline std::vector<uint8_t> RandomStream(uint32_t n, uint32_t seed, double silent = 0.2) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Group> groups;
  for (uint32_t first = 0; first < n; first += 16) {
    Group g;
    for (uint8_t& c : g.classes) c = unit(rng) < silent ? 0 : static_cast<uint8_t>(1 + rng() % 7);
    g.codes.resize(std::min<uint32_t>(16, n - first));
    for (auto& block : g.codes)
      for (int32_t& q : block) q = static_cast<int32_t>(rng() % 16) - 8;
    groups.push_back(g);
  }
  return WriteStream(groups);
}

// Every one of the 32N samples, none dropped, by the reference steps: read a group when
// the block position reaches 16, synthesize, emit Overlap[511] down to [480], shift by 32.
inline std::vector<int8_t> ReferenceSamples(const std::vector<uint8_t>& stream) {
  std::unique_ptr<DecoderState> st(new DecoderState());
  const uint32_t n = ReadU32(stream.data());
  InitSynthesis(st.get());
  std::vector<int8_t> all;
  size_t cursor = 4;
  uint32_t pos = 16;
  for (uint32_t block = 0; block < n; ++block) {
    if (pos == 16) {
      cursor += ReadBlockGroup(st.get(), stream.data() + cursor, std::min<uint32_t>(n - block, 16));
      pos = 0;
    }
    SynthesizeBlock(st.get(), st->Bands[pos]);
    for (int m = 0; m < 32; ++m) all.push_back(OutputSample(st->Overlap[511 - m]));
    for (int k = 511; k >= 32; --k) st->Overlap[k] = st->Overlap[k - 32];
    for (int k = 0; k < 32; ++k) st->Overlap[k] = 0.0;
    ++pos;
  }
  return all;
}

inline std::vector<int8_t> Decode(const std::vector<uint8_t>& stream) {
  std::unique_ptr<DecoderState> st(new DecoderState());
  std::vector<int8_t> out(DecodedSampleCount(ReadU32(stream.data())));
  DecodeSamples(st.get(), stream.data(), out.data());
  return out;
}

// Signal-to-noise ratio in dB of `decoded` against `input` over their common length.
inline double Snr(const std::vector<int8_t>& input, const std::vector<int8_t>& decoded) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < input.size() && i < decoded.size(); ++i) {
    signal += static_cast<double>(input[i]) * input[i];
    const double d = static_cast<double>(input[i]) - decoded[i];
    noise += d * d;
  }
  if (noise == 0) return 200;
  return 10 * std::log10(signal / noise);
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

template <typename Bytes>
inline void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct ToolResult {
  int exitCode;
  std::string out, err;
};

// Runs build/bin/<tool> with the arguments, capturing its output.
inline ToolResult RunTool(const std::string& tool, const std::string& args) {
  const std::string dir = ::testing::TempDir();
  const std::string out = dir + tool + "_stdout.txt", err = dir + tool + "_stderr.txt";
  const std::string command = std::string(TRELVIN_BIN_DIR) + "/" + tool + " " + args + " >" + out + " 2>" + err;
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
}

}  // namespace codectest
