#include "visual/flash_limiter.h"

#include <cmath>

namespace {
// Values are whole numbers on a scale of 65 535 for 1: relative luminance, and for red the
// linear R - G - B (the red value is that times 320).
constexpr int32_t Unit = 65535;
// The limiter counts a turn a little before a flash check would (a smaller step, a higher
// bound for the darker state), so small differences in how a check measures cannot make a
// turn it missed. Saturated red is a hard boundary, so it is drawn exactly where a check
// draws it: a red share of 0.8 or more, in double.
constexpr int32_t Step = Unit * 8 / 100;        // 0.08; a flash needs 0.1
constexpr int32_t DarkLimit = Unit * 85 / 100;  // 0.85; a flash needs its darker end below 0.8
constexpr int32_t NoLimit = Unit + 1;
constexpr int32_t RedStep = Unit * 16 / 320;    // a red value of 16; a red flash needs over 20
constexpr double RedShare = 0.8;

struct Course {
  uint16_t high, low;
  uint16_t lastTurn;  // ms, modulo 65 536
  int8_t direction;   // +1 after a rise, -1 after a fall, 0 before the first turn
  uint8_t unused;
};

struct Limiter {
  int32_t width = 0, height = 0;
  Course* luminance = nullptr;
  Course* red = nullptr;
  Pixel* shown = nullptr;  // what each pixel showed last
  bool started = false;
  // Each channel's share of relative luminance, and its linear value, on the scale above.
  uint16_t share[3][256];
  uint16_t linear[256];
  double linearWide[256];
};
Limiter L;

// +1 or -1 when showing v turns the course, else 0; darkLimit applies to the darker end.
inline int32_t Turn(const Course& c, int32_t v, int32_t step, int32_t darkLimit) {
  const int32_t high = c.direction >= 0 && v > c.high ? v : c.high;
  const int32_t low = c.direction <= 0 && v < c.low ? v : c.low;
  if (c.direction >= 0 && high - v >= step && v < darkLimit) return -1;
  if (c.direction <= 0 && v - low >= step && low < darkLimit) return 1;
  return 0;
}

inline void Show(Course* c, int32_t v, int32_t turn, int32_t t) {
  if (turn < 0) {
    *c = {c->high, static_cast<uint16_t>(v), static_cast<uint16_t>(t), -1, 0};
  } else if (turn > 0) {
    *c = {static_cast<uint16_t>(v), c->low, static_cast<uint16_t>(t), 1, 0};
  } else {
    if (c->direction >= 0 && v > c->high) c->high = static_cast<uint16_t>(v);
    if (c->direction <= 0 && v < c->low) c->low = static_cast<uint16_t>(v);
  }
}

inline bool Soon(const Course& c, int32_t t) {
  return static_cast<uint16_t>(static_cast<uint16_t>(t) - c.lastTurn) < LimiterSpacing;
}
}  // namespace

void StartFlashLimiter(int32_t width, int32_t height) {
  FreeFlashLimiter();
  const size_t count = static_cast<size_t>(width) * height;
  L.width = width;
  L.height = height;
  L.luminance = static_cast<Course*>(AllocPages(count * sizeof(Course)));
  L.red = static_cast<Course*>(AllocPages(count * sizeof(Course)));
  L.shown = static_cast<Pixel*>(AllocPages(count * sizeof(Pixel)));
  L.started = false;
  const double weights[3] = {0.2126, 0.7152, 0.0722};
  for (int32_t i = 0; i < 256; ++i) {
    const double c = i / 255.0;
    L.linearWide[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    L.linear[i] = static_cast<uint16_t>(std::lround(L.linearWide[i] * Unit));
    // Rounded down, so the three shares of white add up to at most 65 535.
    for (int32_t k = 0; k < 3; ++k)
      L.share[k][i] = static_cast<uint16_t>(std::floor(L.linearWide[i] * weights[k] * Unit));
  }
}

void FreeFlashLimiter() {
  FreePages(L.luminance);
  FreePages(L.red);
  FreePages(L.shown);
  L.luminance = L.red = nullptr;
  L.shown = nullptr;
  L.width = L.height = 0;
  L.started = false;
}

void LimitFlashes(Pixel* image, int32_t stride, int32_t t) {
  if (L.shown == nullptr) return;
  const bool started = L.started;
  L.started = true;
  for (int32_t y = 0; y < L.height; ++y) {
    Pixel* row = image + static_cast<int64_t>(y) * stride;
    Pixel* shown = L.shown + static_cast<size_t>(y) * L.width;
    Course* luminance = L.luminance + static_cast<size_t>(y) * L.width;
    Course* red = L.red + static_cast<size_t>(y) * L.width;
    for (int32_t x = 0; x < L.width; ++x) {
      const Pixel p = row[x] & 0x00FFFFFFu;  // the top byte is never shown
      if (started && p == (shown[x] & 0x00FFFFFFu)) {
        shown[x] = row[x];  // showing the same colour again moves no course
        continue;
      }
      const uint32_t r = (p >> 16) & 0xFFu, g = (p >> 8) & 0xFFu, b = p & 0xFFu;
      const int32_t lum = L.share[0][r] + L.share[1][g] + L.share[2][b];
      int32_t redValue = 0;
      const int32_t excess = L.linear[r] - L.linear[g] - L.linear[b];
      if (excess > 0) {  // else the red value is 0 however red the share
        const double wr = L.linearWide[r];
        if (wr / (wr + L.linearWide[g] + L.linearWide[b]) >= RedShare) redValue = excess;
      }
      if (!started) {
        const uint16_t before = static_cast<uint16_t>(t - LimiterSpacing);
        luminance[x] = {static_cast<uint16_t>(lum), static_cast<uint16_t>(lum), before, 0, 0};
        red[x] = {static_cast<uint16_t>(redValue), static_cast<uint16_t>(redValue), before, 0, 0};
        shown[x] = row[x];
        continue;
      }
      const int32_t turnL = Turn(luminance[x], lum, Step, DarkLimit);
      const int32_t turnR = Turn(red[x], redValue, RedStep, NoLimit);
      if ((turnL != 0 && Soon(luminance[x], t)) || (turnR != 0 && Soon(red[x], t))) {
        row[x] = shown[x];  // what it showed does not move its courses
      } else {
        Show(&luminance[x], lum, turnL, t);
        Show(&red[x], redValue, turnR, t);
        shown[x] = row[x];
      }
    }
  }
}
