// The lock of a ring held in memory, shared by the backends whose ring is their own memory
// (SDL, libpulse, web, headless): the stretch of `bytes` from `offset`, split where it wraps
// (the second region then starts at the ring's start; null and 0 when it does not wrap).
// With SoundLockEntire the whole ring. Failed for an empty stretch, or one longer than the
// ring or starting outside it.
#pragma once

#include "platform/platform.h"

// The stretch a lock asks for: the whole ring with SoundLockEntire. False when it is empty,
// longer than the ring or starts outside it.
inline bool RingLockStretch(uint32_t flags, uint32_t* offset, uint32_t* bytes) {
  if (flags & SoundLockEntire) {
    *offset = 0;
    *bytes = SoundRingBytes;
  }
  return *bytes != 0 && *bytes <= SoundRingBytes && *offset < SoundRingBytes;
}

// The regions of a valid stretch of the ring at `memory`.
inline void SplitRingLock(uint8_t* memory, uint32_t offset, uint32_t bytes, uint8_t** region1, uint32_t* length1,
                          uint8_t** region2, uint32_t* length2) {
  const uint32_t first = bytes < SoundRingBytes - offset ? bytes : SoundRingBytes - offset;
  *region1 = memory + offset;
  *length1 = first;
  *region2 = first < bytes ? memory : nullptr;
  *length2 = bytes - first;
}

inline SoundResult LockRingMemory(uint8_t* memory, uint32_t offset, uint32_t bytes, uint32_t flags,
                                  uint8_t** region1, uint32_t* length1, uint8_t** region2, uint32_t* length2) {
  if (!RingLockStretch(flags, &offset, &bytes)) return SoundResult::Failed;
  SplitRingLock(memory, offset, bytes, region1, length1, region2, length2);
  return SoundResult::Ok;
}
