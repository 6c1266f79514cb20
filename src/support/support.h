// Small routines the whole program shares: per-byte pixel arithmetic, the grey level
// table, the one random generator, truncation, sine and cosine, bit counting and the
// page allocator behind every large buffer. Their exact arithmetic is relied on bit for
// bit by the effects.
#pragma once

#include <cstddef>
#include <cstdint>

using Pixel = uint32_t;  // 0x00RRGGBB; the top byte takes part in the arithmetic

// The size of a frame the effects draw into, in Pixels; rows follow each other with no gap
// (row stride = width).
struct FrameSize {
  int32_t width, height;
};

// (a_k * b_k) >> 8 in each of the four bytes; a result byte never exceeds 254.
inline Pixel PixelMul(Pixel a, Pixel b) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t product = ((a >> shift) & 0xFFu) * ((b >> shift) & 0xFFu);
    result |= (product >> 8) << shift;
  }
  return result;
}

// min(a_k + b_k, 255) in each of the four bytes; no carry passes between bytes.
inline Pixel PixelAddSat(Pixel a, Pixel b) {
  const uint32_t sum = (a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu);   // low seven bits of each lane
  const uint32_t carry = ((a & b) | ((a | b) & sum)) & 0x80808080u;  // lanes that overflow 255
  const uint32_t high = (a ^ b) & 0x80808080u;
  const uint32_t result = sum ^ high;
  const uint32_t saturate = (carry >> 7) * 0xFFu;  // 0xFF in every lane that overflowed
  return result | saturate;
}

// Closes a run of PixelMul/PixelAddSat. The portable forms above share no state with the
// floating-point unit, so there is nothing to reset.
inline void EndPixelOps() {}

// Packed levels: entry i = i * 0x01010101, except entry 0 = 0x01010101 (entry 0 equals
// entry 1: both act as a zero weight). Made by the compiler, never written.
inline constexpr auto LevelTableEntries = [] {
  struct Table {
    Pixel entries[256];
  } table{};
  for (uint32_t i = 0; i < 256; ++i) table.entries[i] = (i == 0 ? 1 : i) * 0x01010101u;
  return table;
}();
inline constexpr const Pixel (&LevelTable)[256] = LevelTableEntries.entries;

extern uint32_t& RandomSeed;  // 1 at start, never reseeded; a view into the run's state
int32_t NextRandom();        // 0 .. 32 767

int64_t TruncToInt(double x);  // toward zero, whatever the rounding mode
double Sine(double x);
double Cosine(double x);
int32_t AbsInt(int32_t a);
int32_t CountBits(uint32_t x);

// Whole zero-filled pages, readable and writable. Never fails silently: a block that cannot
// be had ends the process with a message, since no caller can go on without it.
void* AllocPages(size_t size);
void FreePages(void* block);
