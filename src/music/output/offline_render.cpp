/*
 * Mixes through one stack buffer, clipping each request into the destination before the next
 * overwrites it.
 */
#include "music/output/offline_render.h"

#include "music/output/sound_output.h"
#include "music/player/mixer.h"

void RenderClippedFrames(uint8_t* destination, uint64_t frames) {
  int32_t mix[2 * OfflineRequestFrames];
  while (frames > 0) {
    // The last request may be short: 2 500 frames go as 1 102, 1 102 and 296.
    const uint32_t n = static_cast<uint32_t>(frames < OfflineRequestFrames ? frames : OfflineRequestFrames);
    RenderFrames(mix, n);
    ClipSamples(mix, destination, 2 * n);
    destination += 4 * static_cast<uint64_t>(n);
    frames -= n;
  }
}
