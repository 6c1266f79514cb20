// OpenSoundOutput, StreamingThread, ClipSamples and CloseSoundOutput over the platform's
// sound ring. Offsets and sizes in bytes (4 a frame); region boundaries multiples of 32.
#include "music/output/sound_output.h"

#include <cstring>

#include "music/player/module_format.h"
#include "support/packed.h"

SoundOutputBlock SoundOutput;

namespace {

// A thread that outlived CloseSoundOutput's wait, and the ring it was using. Both are left
// alone until the thread has ended; the process end takes them if it never does.
struct Leftover {
  PlatformThread* thread;
  SoundRing* ring;
};
Leftover Abandoned{nullptr, nullptr};

// Frees the leftovers once their thread has ended; false while it still runs.
bool ReapAbandoned() {
  if (Abandoned.thread == nullptr) return true;
  if (!WaitForThread(Abandoned.thread, 0)) return false;
  CloseThread(Abandoned.thread);
  if (SoundOutput.ring == Abandoned.ring) SoundOutput.ring = nullptr;
  if (Abandoned.ring != nullptr) Abandoned.ring->Release();
  Abandoned = {nullptr, nullptr};
  return true;
}

// Fills the whole ring with silence. False if it cannot be locked or unlocked.
bool ClearRing(SoundRing* ring) {
  uint8_t* region1 = nullptr;
  uint8_t* region2 = nullptr;
  uint32_t length1 = 0, length2 = 0;
  if (ring->Lock(0, 0, SoundLockEntire, &region1, &length1, &region2, &length2) != SoundResult::Ok)
    return false;
  if (region1 != nullptr) std::memset(region1, 0, length1);
  if (region2 != nullptr) std::memset(region2, 0, length2);
  return ring->Unlock(region1, length1, region2, length2) == SoundResult::Ok;
}

// Renders, and drops, the frames of `elapsed` microseconds: the song goes on while nothing
// can be heard, as it would on a device that played. From the next pass on, writing starts
// over at the play cursor.
void KeepSongTime(SoundOutputBlock& b, uint64_t elapsed) {
  b.keptTime += elapsed * SoundRate;
  uint64_t frames = b.keptTime / 1000000;
  b.keptTime -= frames * 1000000;
  while (frames > 0) {
    const uint32_t n = frames < MixBufferFrames ? static_cast<uint32_t>(frames) : MixBufferFrames;
    RenderFrames(b.MixBuffer, n);
    frames -= n;
  }
  b.resync = true;
}

// One pass after its sleep: lock what was played since the last pass, render that many
// frames, clip them into the ring, unlock.
//
// A lost ring is restored and the position read again at once, so a device that comes
// straight back costs no time; but only once per pass. A ring that stays lost would
// otherwise be retried in a spin that never looks at StopCounter, so the retry waits for
// the next pass instead (at most one Restore every 25 ms) and the thread stays stoppable.
// Meanwhile the song keeps the clock's time. Once the ring is back, the device plays it
// from a cursor that knows nothing of the time it was gone, and what the ring held is gone
// with the old device: writing starts again at the cursor, with the song where the clock
// has it, and is heard one ring later, as at the start.
void StreamOnePass(SoundOutputBlock& b) {
  SoundRing* ring = b.ring;
  b.region1 = nullptr;
  b.region2 = nullptr;
  // The song has kept the clock's time up to `since`; the device plays, or is gone, from there.
  const uint64_t since = b.passClock;
  b.passClock = MonotonicMicroseconds();
  bool restored = false;
  uint32_t size = 0;
  for (;;) {
    if (ring->GetPlayCursor(&b.playCursor) == SoundResult::Lost) {
      if (restored) {
        KeepSongTime(b, since != 0 ? b.passClock - since : 0);
        return;
      }
      ring->Restore();
      restored = true;
      continue;
    }
    const uint32_t target = b.playCursor & ~31u;
    if (b.resync) {
      // The device has just started again (opening it takes a while): the song catches up
      // to this moment, not the pass's start.
      const uint64_t now = MonotonicMicroseconds();
      KeepSongTime(b, now - since);
      b.passClock = now;
      b.resync = false;
      b.writePosition = target;
      return;
    }
    size = (target - b.writePosition) & (SoundRingBytes - 1);  // behind the cursor, modulo the ring
    const SoundResult locked = ring->Lock(b.writePosition, size, 0, &b.region1, &b.region1Length,
                                          &b.region2, &b.region2Length);
    b.writePosition = target;  // whether or not the lock worked: a skipped stretch stays skipped
    if (locked == SoundResult::Lost) {
      if (restored) return;
      ring->Restore();
      restored = true;
      continue;
    }
    break;
  }
  // Rendered even when the lock failed, so the song keeps its time.
  RenderFrames(b.MixBuffer, size / SoundFrameBytes);
  if (b.region1 != nullptr) ClipSamples(b.MixBuffer, b.region1, b.region1Length / 2);
  if (b.region2 != nullptr) ClipSamples(b.MixBuffer + b.region1Length / 2, b.region2, b.region2Length / 2);
  ring->Unlock(b.region1, b.region1Length, b.region2, b.region2Length);
}

}  // namespace

bool OpenSoundOutput(uint8_t* image) {
  // A thread that outlived an earlier close still renders from this block: clearing it
  // under that thread would also reset its StopCounter and start it again.
  if (!ReapAbandoned()) return false;
  SoundOutputBlock& b = SoundOutput;
  // The block is plain memory apart from its atomics, for which zero bytes are zero.
  std::memset(static_cast<void*>(&b), 0, sizeof b);
  LoadModule(&b.playerState, image);

  // One ring stands for the device, its cooperative level, the primary buffer and its
  // format: the platform opens the device for the ring's own format.
  b.ring = ThePlatform->CreateSoundRing();
  if (b.ring == nullptr || !ClearRing(b.ring) || b.ring->Play() != SoundResult::Ok) {
    CloseSoundOutput();
    return false;
  }
  // Writing starts where the device starts playing (0 on most devices); one whose cursor
  // stands for its own latency starts it earlier, and the song with it.
  uint32_t start = 0;
  if (b.ring->GetPlayCursor(&start) == SoundResult::Ok) b.writePosition = start & ~31u;
  b.thread = StartThread(StreamingThread, nullptr, ThreadPriority::Highest);
  return true;
}

uint32_t StreamingThread(void*) {
  SoundOutputBlock& b = SoundOutput;
  for (;;) {
    if ((b.StopCounter.load(std::memory_order_acquire) & 0xFFu) != 0) return 0;
    SleepMilliseconds(PassMilliseconds);
    StreamOnePass(b);
  }
}

void ClipSamples(const int32_t* source, void* destination, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t i = 0;
#if TRELVIN_PACKED_WIDE
  // Eight at a time. The pack saturates to 16 bits, and clamping that to +-32 500 gives what
  // clamping the 32-bit value gives, as the limits lie inside the 16-bit range. x86-64 and
  // arm64 store their words little-endian; the page clips with the plain loop.
  const simde__m128i high = simde_mm_set1_epi16(32500);
  const simde__m128i low = simde_mm_set1_epi16(-32500);
  for (; i + 8 <= count; i += 8) {
    const simde__m128i first = simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(source + i));
    const simde__m128i second = simde_mm_loadu_si128(reinterpret_cast<const simde__m128i*>(source + i + 4));
    const simde__m128i words = simde_mm_max_epi16(simde_mm_min_epi16(simde_mm_packs_epi32(first, second), high), low);
    simde_mm_storeu_si128(reinterpret_cast<simde__m128i*>(out + 2 * static_cast<size_t>(i)), words);
  }
#endif
  for (; i < count; ++i) {
    int32_t v = source[i];
    if (v < -32500) v = -32500;  // the limits are +-32 500, short of the 16-bit range
    if (v > 32500) v = 32500;
    const uint16_t word = static_cast<uint16_t>(v);
    out[2 * i] = static_cast<uint8_t>(word);
    out[2 * i + 1] = static_cast<uint8_t>(word >> 8);
  }
}

void CloseSoundOutput() {
  SoundOutputBlock& b = SoundOutput;
  b.StopCounter.fetch_add(1, std::memory_order_release);
  if (b.thread != nullptr) {
    if (WaitForThread(b.thread, CloseWaitMilliseconds)) {
      CloseThread(b.thread);
    } else {
      // Still inside a pass (a device call that does not come back, a starved machine).
      // Its ring, and the block it reads the ring from, stay as they are until it ends.
      Abandoned = {b.thread, b.ring};
    }
    b.thread = nullptr;
  }
  if (b.ring != nullptr && b.ring != Abandoned.ring) {
    b.ring->Release();
    b.ring = nullptr;
  }
  ReapAbandoned();
}

bool SoundOutputAbandoned() { return !ReapAbandoned(); }
