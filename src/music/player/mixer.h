// The render loop and the mixer: ticks interleaved with runs of mixing, 32 channels summed
// into a MixBuffer of int32 pairs (left, right) on the 16-bit scale, unsaturated (sound
// output clips them to 16-bit samples). Sample positions are 32.32 fixed point, the tick
// countdown counts 1/256 frame. Streaming thread only.
#pragma once

#include <cstdint>

constexpr uint32_t MixBufferFrames = 65536;
constexpr uint32_t OutputRate = 44100;

// Length of one tick at a tempo, in 1/256 frame: 2.5 / tempo seconds, exact to 1/256
// frame; or, for a module with WholeFrameTicks, rounded down to whole frames as trackers
// time their ticks.
uint32_t TickLength(uint32_t tempo, uint16_t moduleFlags);

// Writes exactly 2n integers from buffer on; silence (and no change) while not playing.
void RenderFrames(int32_t* buffer, uint32_t n);
// Mixes every active channel for k frames with no tick between; returns buffer + 2k.
int32_t* MixChunk(uint32_t k, int32_t* buffer);
// The mixer's packed form (AVX2's operations: native where the processor has them, NEON or
// WebAssembly's vectors elsewhere) runs while VectorPath() is on (support/vector_path.h);
// both paths give the same words.
