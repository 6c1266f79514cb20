// A lock of a ring held in memory, for the backends whose ring is their own memory: the
// stretch of `bytes` from `offset`, split where it wraps (the second region then starts at
// the ring's start; null and 0 when it does not wrap). With SoundLockEntire the whole ring.
// Failed for an empty stretch, or one longer than the ring or starting outside it.
#pragma once

#include "platform/platform.h"

inline SoundResult LockRingMemory(uint8_t* memory, uint32_t offset, uint32_t bytes, uint32_t flags,
                                  uint8_t** region1, uint32_t* length1, uint8_t** region2, uint32_t* length2) {
  if (flags & SoundLockEntire) {
    offset = 0;
    bytes = SoundRingBytes;
  }
  if (bytes == 0 || bytes > SoundRingBytes || offset >= SoundRingBytes) return SoundResult::Failed;
  const uint32_t first = bytes < SoundRingBytes - offset ? bytes : SoundRingBytes - offset;
  *region1 = memory + offset;
  *length1 = first;
  *region2 = first < bytes ? memory : nullptr;
  *length2 = bytes - first;
  return SoundResult::Ok;
}
