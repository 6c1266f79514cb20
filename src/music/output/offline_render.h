// The song rendered away from the device, as the sound output plays it: the player's
// RenderFrames in requests of one streaming pass (1 102 frames, 25 ms at 44 100 Hz),
// each clipped to 16 bits with ClipSamples. mxm-render and trelvin-capture both write
// their sound through here, so a WAV file, a video's sound track and the show agree.
#pragma once

#include <cstdint>

constexpr uint32_t OfflineRequestFrames = 1102;

// Renders the next `frames` frames of the song the player is playing into destination as
// 16-bit little-endian stereo (4 bytes a frame). Requests are counted from the start of
// each call, so consecutive calls whose lengths are multiples of OfflineRequestFrames cut
// the song where one long call would. Silence while the song is not playing. Same thread
// rules as RenderFrames: one thread renders at a time.
void RenderClippedFrames(uint8_t* destination, uint64_t frames);
