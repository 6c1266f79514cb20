#include "visual/output_stage.h"

#include "shell/shell.h"

namespace {
constexpr int32_t SourceWidth = 320;
constexpr int32_t SourceHeight = 240;
}  // namespace

const uint32_t TintTable[8] = {
    0xFFFFFFFFu, 0xFF00FFFFu, 0xFFFF00FFu, 0x00FFFFFFu,
    0x0000FFFFu, 0xFF0000FFu, 0x00FF00FFu, 0xFF0000FFu,
};

void SmearAndTint(const Pixel* canvas, Pixel* smear) {
  NextRandom();
  NextRandom();
  const uint32_t tint = TintTable[NextRandom() % 8];
  NextRandom();
  // With the low two bits of every byte cleared, each lane's sum stays below 1 024 and the
  // shift gives the exact per-channel value; only the top lane's excess runs off the word.
  constexpr uint32_t m = 0xFCFCFCFCu;
  constexpr int32_t n = SourceWidth * SourceHeight;
  uint32_t running = 0;
  for (int32_t j = 0; j < n - 1; ++j) {
    const int32_t k = n - 1 - j;  // canvas[j] is canvas[k] mirrored through the centre
    running = ((canvas[k] & m) + 2u * (running & m) + (canvas[j] & m)) >> 2;
    // The tint works on the whole word: the signed shift carries borrows across bytes, so
    // colours come out exchanged or inverted depending on the tint.
    const uint32_t shifted = static_cast<uint32_t>(static_cast<int32_t>(tint - running) >> 8);
    smear[k] = tint - shifted;
  }
}

void WriteDotPattern(const Pixel* smear, Pixel* canvas) {
  // Canvas is sized for the largest screen, so any ScreenWidth the display takes keeps
  // row 479 inside it. Below 640 the rows overlap, and the loop order below decides which
  // write wins.
  const int64_t stride = ScreenWidth;
  for (int32_t by = 0; by < SourceHeight; by += 4) {
    for (int32_t bx = 0; bx < SourceWidth; bx += 4) {
      for (int32_t k = 0; k < 8; ++k) {
        // Band by shows source rows by .. by + 7: the lower four come again at the top of
        // the next band, and the last band reads the four zero rows past the frame.
        const Pixel* src = smear + SourceWidth * (by + k) + bx;
        Pixel* dst = canvas + (2 * by + k) * stride + 2 * bx;
        const uint32_t mask = src[0] & 0xFFu;  // the group's first pixel gates all eight
        const uint32_t rot = k == 4 ? 4 : 0;
        for (uint32_t c = 0; c < 8; ++c)
          dst[c] = (mask >> ((c + rot) & 7u)) & 1u ? src[c / 2] : 0;
      }
    }
  }
}
