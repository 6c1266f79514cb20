// Sound output: carries the rendered song to the sound device. OpenSoundOutput (main
// thread) loads the module into the player state held here, starts the device's looping
// ring of 65 536 bytes (44 100 Hz, 16-bit stereo, 371.5 ms) and starts StreamingThread.
// Every 25 ms that thread renders the frames played since its last pass and writes them,
// clipped to 16 bits, into the stretch of the ring just played; they sound one ring later.
// Ring offsets are in bytes and always multiples of 32 (8 frames). While the device is gone
// the song keeps the clock's time, unheard, so that it comes back where the pictures are.
//
// Threads: the main thread opens and closes; the streaming thread alone uses the ring, the
// MixBuffer and the position fields while it runs, and after StartSong the player state.
// The two share `StopCounter` and the player's `playing` flag, both atomic; no lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "music/player/mixer.h"
#include "music/player/player_state.h"
#include "platform/platform.h"
#include "platform/thread.h"

constexpr uint32_t PassMilliseconds = 25;
constexpr uint32_t CloseWaitMilliseconds = 1000;
constexpr uint32_t PlayerStateRoom = 65536;
static_assert(sizeof(PlayerState) <= PlayerStateRoom, "the player state outgrew its room");

// All of sound output's memory, one static block, cleared by OpenSoundOutput.
struct SoundOutputBlock {
  SoundRing* ring;                  // the looping ring; null when there is none
  std::atomic<uint32_t> StopCounter;  // raised by CloseSoundOutput; the thread ends when its low byte is not 0
  PlatformThread* thread;           // StreamingThread; null when none was started
  uint8_t* region1;                 // the locked stretch of the ring, lengths in bytes
  uint32_t region1Length;
  uint8_t* region2;                 // its part from offset 0 when it wraps; else null and 0
  uint32_t region2Length;
  uint32_t playCursor;              // last play cursor read
  uint32_t writePosition;           // written up to here
  uint64_t passClock;               // microseconds at the last pass
  uint64_t keptTime;                // microsecond-frames below a frame, while the ring is away
  bool resync;                      // the ring was away for whole passes: writing starts over
  PlayerState playerState;
  int32_t MixBuffer[2 * MixBufferFrames];
};

extern SoundOutputBlock SoundOutput;

// Clears the block, loads the image into its player state (even when the device fails, so
// StartSong can always follow), starts the ring playing silence and starts the thread.
// Returns false when there is no sound; the show then runs silent.
bool OpenSoundOutput(uint8_t* image);
// Stops the thread (waiting at most 1 000 ms) and releases the ring. Safe to call again.
void CloseSoundOutput();
uint32_t StreamingThread(void* parameter);
// Clamps count integers to -32 500..32 500 and stores them as signed 16-bit little-endian
// samples; the offline renderer clips with the same routine.
void ClipSamples(const int32_t* source, void* destination, uint32_t count);

// True while a thread that did not end within CloseSoundOutput's wait is still running.
// It keeps the block and its ring until it ends; OpenSoundOutput refuses to start over.
bool SoundOutputAbandoned();
