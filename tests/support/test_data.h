// Helpers the test suites share: a checksum over bytes and deterministic test words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// 64-bit FNV-1a, continued from hash over size bytes. Start from FnvStart.
constexpr uint64_t FnvStart = 0xCBF29CE484222325ull;
inline uint64_t Fnv(uint64_t hash, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}

// The next word of a 32-bit linear congruential sequence (every bit of the word varies,
// the top byte included, so carries between bytes show up in the pixel arithmetic).
inline uint32_t NextTestWord(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state;
}

// count words of that sequence from seed.
inline std::vector<uint32_t> TestWords(size_t count, uint32_t seed) {
  std::vector<uint32_t> words(count);
  for (uint32_t& w : words) w = NextTestWord(&seed);
  return words;
}
