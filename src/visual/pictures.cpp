#include "visual/pictures.h"

namespace {
constexpr Pixel White = 0x00FFFFFFu;
constexpr Pixel Black = 0x00000000u;
constexpr Pixel Red = 0x00FF0000u;

// The palettes of pictures 0 .. 7, one after another in picture order. Picture 6 shares
// block 6 with picture 5 and differs only in entry 1: black there, red here.
constexpr Pixel StoredPalettes[] = {
    White, Black, Red, White,  // 0: fade-in background
    White, Red,                // 1: strobe background; both values non-zero
    White, Black,              // 2: background
    Red, Black,                // 3: scroll band
    Red, Black,                // 4: column strip
    White, Black, Black, Red,  // 5: flash; red is what the flash skips
    White, Red, Black, Red,    // 6: flash
    Red, Black,                // 7: picture overlay
};
static_assert(sizeof(StoredPalettes) / sizeof(Pixel) == 22);

// Pictures 8 .. 13 each get their own copy of the red mask palette: stored 0 is red and
// shows, stored 1 is 0 and is transparent.
const Pixel MaskPalettes[6][2] = {
    {Red, Black}, {Red, Black}, {Red, Black}, {Red, Black}, {Red, Black}, {Red, Black},
};
}  // namespace

const PictureEntry PictureCatalogue[PictureCount] = {
    {1, 2, StoredPalettes + 0},    // 0: fade-in background, 0 .. 19 998 ms
    {2, 1, StoredPalettes + 4},    // 1: background 19 999 .. 32 999 ms
    {3, 1, StoredPalettes + 6},    // 2: background 33 000 .. 39 999 ms
    {4, 1, StoredPalettes + 8},    // 3: scroll band
    {5, 1, StoredPalettes + 10},   // 4: column strip, columns 135 .. 179
    {6, 2, StoredPalettes + 12},   // 5: flash
    {6, 2, StoredPalettes + 16},   // 6: flash, the same block again
    {7, 1, StoredPalettes + 20},   // 7: picture overlay 66 001 .. 73 000 ms
    {8, 1, MaskPalettes[0]},       // 8: red mask
    {9, 1, MaskPalettes[1]},       // 9: shear wipe
    {10, 1, MaskPalettes[2]},      // 10: mask pair, lower picture
    {11, 1, MaskPalettes[3]},      // 11: blinking mask
    {12, 1, MaskPalettes[4]},      // 12: picture overlay 73 001 .. 84 999 ms
    {13, 1, MaskPalettes[5]},      // 13: mask pair, upper picture
};

Pixel* ExpandPicture2(const uint8_t* data, const Pixel* palette, int32_t count) {
  Pixel* out = static_cast<Pixel*>(AllocPages(static_cast<size_t>(count) * sizeof(Pixel)));
  for (int32_t g = 0; 4 * g < count; ++g) {
    const uint32_t b = data[g];
    for (int32_t k = 0; k < 4; ++k) out[4 * g + k] = palette[(b >> (2 * k)) & 3u];
  }
  return out;
}

Pixel* ExpandPicture1(const uint8_t* data, const Pixel* palette, int32_t count) {
  Pixel* out = static_cast<Pixel*>(AllocPages(static_cast<size_t>(count) * sizeof(Pixel)));
  for (int32_t g = 0; 8 * g < count; ++g) {
    const uint32_t b = data[g];
    for (int32_t k = 0; k < 8; ++k) out[8 * g + k] = palette[(b >> k) & 1u];
  }
  return out;
}

int32_t PictureBlockBits(int32_t block) { return block == 1 || block == 6 ? 2 : 1; }

int32_t PictureBlockBytes(int32_t block) {
  return PicturePixels * PictureBlockBits(block) / 8;
}

void ExpandPictures(const uint8_t* const* blocks, Pixel** pictures) {
  for (int32_t i = 0; i < PictureCount; ++i) {
    const PictureEntry& entry = PictureCatalogue[i];
    const uint8_t* data = blocks[entry.block - 1];
    pictures[i] = entry.bits == 2 ? ExpandPicture2(data, entry.palette, PicturePixels)
                                  : ExpandPicture1(data, entry.palette, PicturePixels);
  }
}
