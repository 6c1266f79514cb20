/*
 * Measures how much of a picture flashes, frame by frame, in general luminance and in saturated
 * red. AddFrame turns each pixel into two values and passes them to Follow, which keeps a course
 * per pixel and reports its recent turns. Pixels with enough turns go into a mask, and WorstWindow
 * finds the densest window of that mask. Results gather in one entry per second, while the courses
 * run on across seconds, so frames have to arrive in time order.
 */
#include "flash_check.h"

#include <algorithm>
#include <cmath>

namespace flashcheck {

namespace {
// The sRGB transfer curve, worked out once for the 256 channel values so that no pixel needs a
// call to pow.
struct Tables {
  double linear[256];
  Tables() {
    for (int32_t i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      linear[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
  }
};
const Tables& TheTables() {
  static const Tables tables;
  return tables;
}
}  // namespace

double Linear(uint8_t channel) { return TheTables().linear[channel]; }

double RelativeLuminance(uint32_t rgb) {
  return 0.2126 * Linear(static_cast<uint8_t>(rgb >> 16)) +
         0.7152 * Linear(static_cast<uint8_t>(rgb >> 8)) + 0.0722 * Linear(static_cast<uint8_t>(rgb));
}

double RedValue(uint32_t rgb) {
  const double r = Linear(static_cast<uint8_t>(rgb >> 16));
  const double g = Linear(static_cast<uint8_t>(rgb >> 8));
  const double b = Linear(static_cast<uint8_t>(rgb));
  const double sum = r + g + b;
  // The sum is tested first, since black would divide by zero.
  if (sum <= 0 || r / sum < RedRatio) return 0;
  return std::max(0.0, (r - g - b) * RedScale);
}

// The window is a third of each side, rounded to nearest and at least 1: 640 x 480 gives 213 x
// 160. The sums have one extra row and column.
FlashCheck::FlashCheck(int32_t width, int32_t height)
    : width_(width),
      height_(height),
      windowWidth_(std::max<int32_t>(1, (width + 1) / 3)),
      windowHeight_(std::max<int32_t>(1, (height + 1) / 3)),
      general_(static_cast<size_t>(width) * height),
      red_(static_cast<size_t>(width) * height),
      generalMask_(static_cast<size_t>(width) * height),
      redMask_(static_cast<size_t>(width) * height),
      sums_(static_cast<size_t>(width + 1) * (height + 1)) {}

// Compares with the last extreme, not the previous frame, so a slow ramp counts once it adds up to
// a step. With step 0.1 and no dark limit, 0.5, 0.45, 0.38 turns down at 0.38.
int32_t FlashCheck::Follow(Course* c, float value, float step, bool darkLimit, int32_t now) {
  if (!c->started) {
    c->high = c->low = value;
    c->started = true;
  }
  // Until the first turn the direction is 0 and both extremes are followed, so that turn may go
  // either way.
  if (c->direction >= 0) c->high = std::max(c->high, value);
  if (c->direction <= 0) c->low = std::min(c->low, value);
  bool turned = false;
  // A fall from the highest point since the last rise; the darker end is the value now.
  if (c->direction >= 0 && c->high - value >= step && (!darkLimit || value < DarkLimit)) {
    c->direction = -1;
    c->low = value;
    turned = true;
  } else if (c->direction <= 0 && value - c->low >= step && (!darkLimit || c->low < DarkLimit)) {
    c->direction = 1;
    c->high = value;
    turned = true;
  }
  if (turned) {
    // A ring of the latest turns; the oldest is overwritten, so the result never exceeds
    // FailingTransitions.
    c->times[c->next] = now;
    c->next = static_cast<uint8_t>((c->next + 1) % FailingTransitions);
    if (c->count < FailingTransitions) ++c->count;
    if (c->thisSecond < 255) ++c->thisSecond;
  }
  int32_t recent = 0;
  for (int32_t i = 0; i < c->count; ++i)
    if (c->times[i] > now - WindowMillis) ++recent;
  return recent;
}

// Builds a summed-area table, so each window costs four lookups whatever its size. Row 0 and
// column 0 are never written and must stay zero.
double FlashCheck::WorstWindow(const std::vector<uint8_t>& mask) {
  const int32_t stride = width_ + 1;
  int32_t total = 0;
  for (int32_t y = 0; y < height_; ++y) {
    int32_t row = 0;
    for (int32_t x = 0; x < width_; ++x) {
      row += mask[static_cast<size_t>(y) * width_ + x];
      sums_[static_cast<size_t>(y + 1) * stride + x + 1] = sums_[static_cast<size_t>(y) * stride + x + 1] + row;
    }
    total += row;
  }
  if (total == 0) return 0;
  int32_t worst = 0;
  for (int32_t y = 0; y + windowHeight_ <= height_; ++y) {
    const int32_t* top = &sums_[static_cast<size_t>(y) * stride];
    const int32_t* bottom = &sums_[static_cast<size_t>(y + windowHeight_) * stride];
    for (int32_t x = 0; x + windowWidth_ <= width_; ++x) {
      const int32_t inside = bottom[x + windowWidth_] - bottom[x] - top[x + windowWidth_] + top[x];
      worst = std::max(worst, inside);
    }
  }
  return static_cast<double>(worst) / (static_cast<double>(windowWidth_) * windowHeight_);
}

void FlashCheck::AddFrame(int64_t ms, const uint32_t* pixels) {
  const int32_t now = static_cast<int32_t>(ms);
  // Rounds down for negative times too: -1 ms belongs to second -1, not 0.
  const int64_t second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  const size_t count = static_cast<size_t>(width_) * height_;
  if (seconds_.empty() || seconds_.back().second != second) {
    SecondFigures figures;
    figures.second = second;
    seconds_.push_back(figures);
    // Only the per-second counts restart; the turn times stay, so a burst across the boundary is
    // still caught.
    for (size_t i = 0; i < count; ++i) general_[i].thisSecond = red_[i].thisSecond = 0;
  }
  int32_t generalMost = 0, redMost = 0, generalInSecond = 0, redInSecond = 0;
  double luminanceSum = 0;
  for (size_t i = 0; i < count; ++i) {
    const double luminance = RelativeLuminance(pixels[i]);
    luminanceSum += luminance;
    const int32_t g = Follow(&general_[i], static_cast<float>(luminance),
                             static_cast<float>(GeneralStep), true, now);
    // "More than 20": the smallest float step above it.
    const int32_t r = Follow(&red_[i], static_cast<float>(RedValue(pixels[i])),
                             std::nextafter(static_cast<float>(RedStep), 1e9f), false, now);
    generalMask_[i] = g >= FailingTransitions;
    redMask_[i] = r >= FailingTransitions;
    generalMost = std::max(generalMost, g);
    redMost = std::max(redMost, r);
    generalInSecond = std::max<int32_t>(generalInSecond, general_[i].thisSecond);
    redInSecond = std::max<int32_t>(redInSecond, red_[i].thisSecond);
  }
  SecondFigures& s = seconds_.back();
  s.meanLuminance = (s.meanLuminance * s.frames + luminanceSum / static_cast<double>(count)) / (s.frames + 1);
  ++s.frames;
  // Two opposing turns make one flash, so 5 turns count as 2.
  s.generalFlashes = std::max(s.generalFlashes, generalInSecond / 2);
  s.redFlashes = std::max(s.redFlashes, redInSecond / 2);
  if (generalMost >= FailingTransitions) s.generalArea = std::max(s.generalArea, WorstWindow(generalMask_));
  if (redMost >= FailingTransitions) s.redArea = std::max(s.redArea, WorstWindow(redMask_));
}

}  // namespace flashcheck
