// RenderFrames and MixChunk. Formats: tickCountdown in 1/256 frame (24.8); positions
// 32.32 sample points whose fraction keeps its low 22 bits at 0, so inside a run a
// position is also exact in 1/1024 point, the unit of frequencyStep (6.10). Boundaries are
// found per run with one division, so the inner loops test nothing. Streaming thread only.
#include "music/player/mixer.h"

#include <cstring>

#include "music/player/module_format.h"
#include "music/player/player_state.h"
#include "music/player/sequencer.h"

namespace {

// Inner runs are cut to this many frames so that a relative position in 1/1024 point
// (fraction + frames x step, step < 2^16) stays inside 31 bits.
constexpr int32_t MaxSubRun = 16384;

inline int32_t LoadPoint16(const uint8_t* data, int32_t i) {
  int16_t v;
  std::memcpy(&v, data + 2 * static_cast<intptr_t>(i), 2);  // little-endian host, unaligned data
  return v;
}

// Mixes `frames` frames from the 1/1024-point offset q (0..1023) past point `base`, moving
// by `step` (signed, 1/1024 point) per frame. The interpolation and gain products are the
// exact equivalents of a + ((b - a) x t >> 16) with t = fraction >> 16 (whose low 6 bits
// are 0 here), and of v x (gain x 256) >> 16 for 8-bit points.
void MixRun8(const int8_t* data, int32_t base, int32_t q, int32_t step, int32_t frames, int32_t* out,
             int32_t leftGain, int32_t rightGain) {
  const int8_t* p0 = data + base;
  for (int32_t j = 0; j < frames; ++j, q += step, out += 2) {
    const int8_t* p = p0 + (q >> 10);
    const int32_t a = p[0];
    const int32_t v = a + (((p[1] - a) * (q & 1023)) >> 10);
    out[0] += (v * leftGain) >> 8;
    out[1] += (v * rightGain) >> 8;
  }
}

void MixRun16(const uint8_t* data, int32_t base, int32_t q, int32_t step, int32_t frames, int32_t* out,
              int32_t leftGain, int32_t rightGain) {
  for (int32_t j = 0; j < frames; ++j, q += step, out += 2) {
    const int32_t i = base + (q >> 10);
    const int32_t a = LoadPoint16(data, i);
    const int32_t b = LoadPoint16(data, i + 1);
    // (b - a) x t needs 33 bits with t in 2^-16; in 1/1024 point it fits in 27.
    const int32_t v = a + (((b - a) * (q & 1023)) >> 10);
    out[0] += (v * leftGain) >> 16;
    out[1] += (v * rightGain) >> 16;
  }
}

// Mixes r frames of one channel from its position and moves the position on by r steps.
void MixFrames(PlayerState* s, ChannelRecord& ch, int32_t r, int32_t* out) {
  const int32_t volume = ch.mixVolume;
  const int32_t panning = ch.mixPanning;
  s->rightGain = volume * panning;
  s->leftGain = volume * (255 - panning);
  const bool wide = (ch.sampleFlags & Sample16Bit) != 0;
  if (!wide) {
    // 8-bit points join the 16-bit scale through gains x 256 (applied as >> 8 below).
    s->rightGain *= 256;
    s->leftGain *= 256;
  }
  const int32_t step = (ch.sampleFlags & SampleBackwards) ? -static_cast<int32_t>(ch.frequencyStep)
                                                          : static_cast<int32_t>(ch.frequencyStep);
  const int32_t leftGain = wide ? s->leftGain : s->leftGain >> 8;
  const int32_t rightGain = wide ? s->rightGain : s->rightGain >> 8;
  int64_t position = (static_cast<int64_t>(ch.position) << 10) + (ch.positionFraction >> 22);
  for (int32_t done = 0; done < r;) {
    const int32_t frames = r - done < MaxSubRun ? r - done : MaxSubRun;
    const int32_t base = static_cast<int32_t>(position >> 10);
    const int32_t q = static_cast<int32_t>(position & 1023);
    if (wide)
      MixRun16(ch.sampleData, base, q, step, frames, out, leftGain, rightGain);
    else
      MixRun8(reinterpret_cast<const int8_t*>(ch.sampleData), base, q, step, frames, out, leftGain, rightGain);
    position += static_cast<int64_t>(frames) * step;
    out += 2 * frames;
    done += frames;
  }
  ch.position = static_cast<int32_t>(position >> 10);
  ch.positionFraction = static_cast<uint32_t>(position & 1023) << 22;
}

// One channel's part of a chunk. Long by nature: runs to the next boundary, and the end,
// wrap or turn at each boundary reached.
void MixChannel(PlayerState* s, ChannelRecord& ch) {
  if (ch.pendingPosition != -1) {
    ch.position = ch.pendingPosition;
    ch.positionFraction = 0;
    ch.pendingPosition = -1;
  }
  s->channelFramesLeft = s->chunkFrames;
  int32_t* out = s->chunkStart;
  while (s->channelFramesLeft > 0) {
    const bool backwards = (ch.sampleFlags & SampleBackwards) != 0;
    const int64_t step = backwards ? -static_cast<int64_t>(ch.frequencyStep) : ch.frequencyStep;
    const uint64_t step64 = static_cast<uint64_t>(step) << 22;
    s->stepInteger = static_cast<int32_t>(static_cast<uint32_t>(step64 >> 32));
    s->stepFraction = static_cast<uint32_t>(step64);
    const int64_t here = static_cast<int64_t>(ch.position) * 4294967296 + ch.positionFraction;
    const int64_t distance = (static_cast<int64_t>(ch.loopEnd) * 4294967296 - here) >> 22;
    int64_t r;
    if (step == 0) {
      // The position stands still. Where it already lies on or past the boundary, the
      // boundary is handled first instead of playing points beyond it for the whole chunk.
      const bool inside = backwards ? ch.position >= ch.loopEnd : ch.position < ch.loopEnd;
      r = inside ? s->channelFramesLeft : 0;
    } else {
      r = (distance + step - 1) / step;
      if (r < 0) r = 0;
      if (r > s->channelFramesLeft) r = s->channelFramesLeft;
    }
    s->channelFramesLeft -= static_cast<uint32_t>(r);
    if (r > 0) {
      MixFrames(s, ch, static_cast<int32_t>(r), out);
      out += 2 * r;
    }
    if (backwards ? ch.position >= ch.loopEnd : ch.position < ch.loopEnd) continue;
    // The boundary is reached (also when the chunk has just run out, so that a sample that
    // ends or turns exactly at a chunk's end is handled before the next chunk).
    if ((ch.sampleFlags & (SampleLooped | SamplePingPong)) == 0) {
      ch.active = 0;
      return;
    }
    if (ch.sampleFlags & SamplePingPong) {
      const int64_t position = static_cast<int64_t>(ch.position) * 4294967296 + ch.positionFraction;
      const int64_t reflected = 2 * static_cast<int64_t>(ch.loopEnd) * 4294967296 - position;
      ch.position = static_cast<int32_t>(reflected >> 32);
      ch.positionFraction = static_cast<uint32_t>(static_cast<uint64_t>(reflected));
      ch.sampleFlags ^= SampleBackwards;
      const int32_t other = ch.loopStart;
      ch.loopStart = ch.loopEnd;
      ch.loopEnd = other;
    } else {
      ch.position -= ch.loopEnd - ch.loopStart;  // the fraction stays
    }
  }
}

}  // namespace

int32_t* MixChunk(uint32_t k, int32_t* buffer) {
  PlayerState* s = Player;
  s->chunkFrames = k;
  s->chunkStart = buffer;
  std::memset(buffer, 0, sizeof(int32_t) * 2 * static_cast<size_t>(k));
  for (uint32_t c = 0; c < MaxChannels; ++c) {
    ChannelRecord& ch = s->channels[c];
    if (ch.active != 0) MixChannel(s, ch);
  }
  return buffer + 2 * static_cast<size_t>(k);
}

void RenderFrames(int32_t* buffer, uint32_t n) {
  PlayerState* s = Player;
  // Read once per call; pairs with the release store of StartSong.
  if (s->playing.load(std::memory_order_acquire) == 0) {
    std::memset(buffer, 0, sizeof(int32_t) * 2 * static_cast<size_t>(n));
    return;  // nothing in the state changes, the countdown included
  }
  s->framesToRender = n;
  while (s->framesToRender > 0) {
    if (s->tickCountdown < 256) {
      PlayerTick();
      if (s->tickObserver != nullptr) s->tickObserver(s->tickObserverContext);
      // 28 224 000 / tempo in 1/256 frame: a tick lasts 2.5 / tempo seconds.
      s->tickCountdown += 1411200000u / (s->tempo * 50u);
    }
    uint32_t k = s->tickCountdown >> 8;
    if (k > s->framesToRender) k = s->framesToRender;
    s->tickCountdown -= k * 256;
    s->framesToRender -= k;
    buffer = MixChunk(k, buffer);
  }
}

void ClipSamples(const int32_t* source, void* destination, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t v = source[i];
    if (v < -32500) v = -32500;
    if (v > 32500) v = 32500;
    const uint16_t word = static_cast<uint16_t>(v);
    out[2 * i] = static_cast<uint8_t>(word);
    out[2 * i + 1] = static_cast<uint8_t>(word >> 8);
  }
}
