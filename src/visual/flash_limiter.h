// Reduced flashing: a limiter on the output image for viewers who must avoid flashing.
// Each pixel follows its own course of relative luminance (and of saturated red); a change
// that would turn that course (a rise or fall of nearly a tenth from its last extreme, or
// of the red value) is shown only when the pixel's last turn is at least LimiterSpacing ms
// old. Until then the pixel keeps what it showed.
//
// A viewer does not see single dots at the usual distance but the light of small areas:
// neighbouring pixels that each turn rarely, at different moments, can make their area's
// average turn far more often. So the image is also taken in square blocks, an 80th of its
// width across (8 x 8 pixels at 640 x 480, about a third of a degree when the picture's
// width spans 30 degrees of view), and each block's mean luminance and mean linear colour
// follow courses of their own under the same rule: where the pixels' changes would turn
// their block too soon, the whole block keeps what it showed.
//
// So no pixel and no block turns more than four times a second, half the rate at which
// flashing starts to count, whatever the picture does, and everything that changes slowly
// or little passes unchanged. Main thread only.
#pragma once

#include <cstdint>

#include "support/support.h"

constexpr int32_t LimiterSpacing = 250;  // ms between two turns of one pixel or block
constexpr int32_t LimiterBlocksAcross = 80;

// A block's course; the pixels keep theirs in separate arrays (below).
struct LimiterCourse {
  int16_t high, low;
  uint16_t lastTurn;  // ms, modulo 65 536
  int16_t direction;  // +1 after a rise, -1 after a fall, 0 before the first turn
};

// The limiter's state in one run: its size and memory, all of it made by
// StartFlashLimiter and given back by FreeFlashLimiter. The run's state
// (show/run_state.h) holds it; TheLimiter is a view into it.
struct FlashLimiterState {
  int32_t width = 0, height = 0, side = 1, columns = 0;
  Pixel* shown = nullptr;  // what each pixel showed last
  // Each pixel's two courses (luminance and red), one array per field; one last turn for
  // both, so a red turn also makes a luminance turn wait.
  int16_t* lumHigh = nullptr;
  int16_t* lumLow = nullptr;
  int16_t* lumDirection = nullptr;
  int16_t* redHigh = nullptr;
  int16_t* redLow = nullptr;
  int16_t* redDirection = nullptr;
  uint16_t* lastTurn = nullptr;
  LimiterCourse* blockLuminance = nullptr;
  LimiterCourse* blockRed = nullptr;
  // One band's worth (side rows): each pixel's values and whether it may change.
  int16_t* value = nullptr;
  int16_t* redValue = nullptr;
  int16_t* may = nullptr;  // -1 where the pixel shows its new colour, else 0
  int64_t* sums = nullptr;   // per block: linear R, G and B of what it would show
  bool* hold = nullptr;      // per block: whether it keeps what it showed
  bool started = false;
  int16_t linear[256] = {};  // LinearOf for every channel value
  // For red r and green g, blue values below redBlue[r][g] make a saturated red, exactly
  // as the share in double decides (the share falls as blue grows).
  uint8_t (*redBlue)[256] = nullptr;
  bool operator==(const FlashLimiterState&) const = default;
};
// The view into the run's limiter state (defined in show/the_run.cpp).
extern FlashLimiterState& TheLimiter;

// The side in pixels of the limiter's blocks for an image `width` pixels wide.
int32_t LimiterBlockSide(int32_t width);

// The limiter's memory for width x height pixels, every pixel without a course yet.
void StartFlashLimiter(int32_t width, int32_t height);
void FreeFlashLimiter();
// Limits the image in place (rows at `stride` Pixels) at show time t (ms, ascending).
void LimitFlashes(Pixel* image, int32_t stride, int32_t t);
