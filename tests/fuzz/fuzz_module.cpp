// A module image from a file: the validator must refuse it or make it safe to play. An
// accepted image is loaded and played from every order position of its song, through the
// mixer and the output clipping, so that an image that drives the sequencer, a command,
// the pitch or the mixer out of bounds is found.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "music/output/sound_output.h"
#include "music/player/player.h"
#include "support/vector_path.h"

namespace {

constexpr uint32_t RequestFrames = 1102;  // a streaming pass
// The sound of one input in all, shared out over the start positions, each getting at
// least a tenth of a second and at most two seconds.
constexpr uint32_t TotalFrames = 8 * OutputRate;
constexpr uint32_t MinFramesPerOrder = OutputRate / 10;
constexpr uint32_t MaxFramesPerOrder = 2 * OutputRate;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  if (!ValidateModule(data, size, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
    return 0;
  }
  std::vector<uint8_t> image(data, data + size);
  image.resize(size + ModuleImagePadding, 0);
  static std::unique_ptr<PlayerState> state(new PlayerState());
  static std::vector<int32_t> mix(2 * RequestFrames);
  static std::vector<int16_t> pcm(2 * RequestFrames);
  SetVectorPath((size & 1) == 0);
  const uint32_t songLength = ReadU32(data + HeaderSongLength);
  uint32_t perOrder = TotalFrames / songLength;
  if (perOrder < MinFramesPerOrder) perOrder = MinFramesPerOrder;
  if (perOrder > MaxFramesPerOrder) perOrder = MaxFramesPerOrder;
  for (uint32_t order = 0; order < songLength; ++order) {
    if (!LoadModule(state.get(), image.data())) __builtin_trap();
    StartSong(order);
    for (uint32_t done = 0; done < perOrder; done += RequestFrames) {
      const uint32_t n = perOrder - done < RequestFrames ? perOrder - done : RequestFrames;
      RenderFrames(mix.data(), n);
      ClipSamples(mix.data(), pcm.data(), 2 * n);
    }
    StopSong();
  }
  return 0;
}
