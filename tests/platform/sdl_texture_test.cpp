// The SDL backend's textures read the bytes the row converters write: a pixel of the
// output image reaches the texture with red, green and blue in place, at every depth.
// SDL's software renderer draws into a memory surface here, so no display is needed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "display/present.h"
#include "platform/sdl_platform.h"

namespace {

struct DepthCase {
  int32_t depth;
  RowConverter convert;
  int32_t redBits, greenBits, blueBits;  // what the format keeps of each channel
};

// The channel at shift (16 red, 8 green, 0 blue) of a 0x00RRGGBB word, cut to its top bits.
uint32_t Top(uint32_t pixel, int32_t shift, int32_t bits) {
  return ((pixel >> shift) & 0xFFu) >> (8 - bits);
}

// Converts row with the depth's converter into a texture of the backend's format for that
// depth, draws it and reads it back as 0xAARRGGBB.
std::vector<uint32_t> ThroughTexture(const DepthCase& c, const std::vector<uint32_t>& row) {
  const int n = static_cast<int>(row.size());
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, n, 1, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SdlTextureFormat(c.depth),
                                                      SDL_TEXTUREACCESS_STREAMING, n, 1)
                                  : nullptr;
  std::vector<uint32_t> out(row.size(), 0xDEADBEEFu);
  void* memory = nullptr;
  int pitch = 0;
  if (texture && SDL_LockTexture(texture, nullptr, &memory, &pitch) == 0) {
    c.convert(static_cast<uint8_t*>(memory), row.data(), n, 1 << 20);
    SDL_UnlockTexture(texture);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), n * 4);
  }
  EXPECT_NE(texture, nullptr) << c.depth << " bits: " << SDL_GetError();
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (target) SDL_FreeSurface(target);
  return out;
}

}  // namespace

TEST(SdlTextures, EveryDepthKeepsRedGreenAndBlueInPlace) {
  const DepthCase cases[] = {
      {32, ConvertRow32, 8, 8, 8},
      {24, ConvertRow24, 8, 8, 8},
      {16, ConvertRow16, 5, 6, 5},
      {15, ConvertRow15, 5, 5, 5},
  };
  const std::vector<uint32_t> row = {0x00123456u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu,
                                     0x00FFFFFFu, 0x0089ABCDu, 0x00000000u, 0xFF102030u};
  for (const DepthCase& c : cases) {
    const std::vector<uint32_t> out = ThroughTexture(c, row);
    for (size_t i = 0; i < row.size(); ++i) {
      EXPECT_EQ(Top(out[i], 16, c.redBits), Top(row[i], 16, c.redBits))
          << c.depth << " bits, red of " << std::hex << row[i] << " read " << out[i];
      EXPECT_EQ(Top(out[i], 8, c.greenBits), Top(row[i], 8, c.greenBits))
          << c.depth << " bits, green of " << std::hex << row[i] << " read " << out[i];
      EXPECT_EQ(Top(out[i], 0, c.blueBits), Top(row[i], 0, c.blueBits))
          << c.depth << " bits, blue of " << std::hex << row[i] << " read " << out[i];
    }
  }
}

TEST(SdlTextures, A24BitPixelReachesTheTextureUnchanged) {
  const std::vector<uint32_t> out = ThroughTexture({24, ConvertRow24, 8, 8, 8}, {0x00123456u});
  EXPECT_EQ(out[0] & 0x00FFFFFFu, 0x00123456u) << std::hex << "read " << out[0]
                                               << ": red 0x12, green 0x34, blue 0x56 wanted";
}
