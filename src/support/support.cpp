#include "support/support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

int32_t NextRandom() {
  RandomSeed = RandomSeed * 214013u + 2531011u;  // wraps modulo 2^32
  return static_cast<int32_t>((RandomSeed >> 16) & 0x7FFFu);
}

int64_t TruncToInt(double x) {
  // std::trunc ignores the rounding mode, so nothing needs restoring. NaN and values
  // beyond 64 bits give the processor's "integer indefinite", as its own conversion
  // does, instead of undefined behaviour.
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(std::trunc(x));
}

double Sine(double x) { return std::sin(x); }
double Cosine(double x) { return std::cos(x); }

int32_t AbsInt(int32_t a) {
  // -INT32_MIN does not exist; the wrap gives INT32_MIN back, as the machine negation would.
  return a >= 0 ? a : static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

int32_t CountBits(uint32_t x) { return __builtin_popcount(x); }

#ifdef _WIN32

// VirtualAlloc hands out whole zero-filled pages and VirtualFree gives a block back by its
// address alone.
void* AllocPages(size_t size) {
  if (size == 0) size = 1;
  void* block = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (block == nullptr) {
    std::fprintf(stderr, "trelvin: out of memory (%zu bytes)\n", size);
    std::abort();
  }
  return block;
}

void FreePages(void* block) {
  if (block) VirtualFree(block, 0, MEM_RELEASE);
}

#else

namespace {
// mmap hands out whole zero-filled pages; the block's size is kept so FreePages can give
// it back whole, as the caller passes only the address.
std::unordered_map<void*, size_t>& BlockSizes() {
  static std::unordered_map<void*, size_t> sizes;
  return sizes;
}
}  // namespace

void* AllocPages(size_t size) {
  if (size == 0) size = 1;
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    std::fprintf(stderr, "trelvin: out of memory (%zu bytes)\n", size);
    std::abort();
  }
  BlockSizes()[block] = size;
  return block;
}

void FreePages(void* block) {
  if (!block) return;
  auto& sizes = BlockSizes();
  auto it = sizes.find(block);
  if (it == sizes.end()) return;
  munmap(block, it->second);
  sizes.erase(it);
}

#endif  // _WIN32
