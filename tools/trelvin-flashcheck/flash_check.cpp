/*
 * Turns each frame into luminance and red values, follows every value over time and keeps the
 * worst figures of each second. AddFrame splits the rows into bands; AnalyseBand computes the
 * values and passes them to Follow, which counts transitions and so decides the masks. Once the
 * bands are joined, WorstWindow turns a mask into an area. The courses, last colours and masks
 * carry over from frame to frame, so frames must come in time order and from one caller at a time.
 */
#include "flash_check.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace flashcheck {

namespace {
// Worked out once for the 256 channel levels, so that no pixel costs a call of pow.
struct Tables {
  double linear[256];
  float luminance[3][256];  // each channel's share of relative luminance
  Tables() {
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int32_t i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      linear[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
      for (int32_t k = 0; k < 3; ++k) luminance[k][i] = static_cast<float>(weights[k] * linear[i]);
    }
  }
};
// A local static is built on first use, and the language makes other threads wait for it, so
// several bands may ask at once.
const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

// "More than 20": the smallest float step above it.
const float RedStepAbove = std::nextafter(static_cast<float>(RedStep), 1e9f);
}  // namespace

double Linear(uint8_t channel) { return TheTables().linear[channel]; }

double RelativeLuminance(uint32_t rgb) {
  return 0.2126 * Linear(static_cast<uint8_t>(rgb >> 16)) +
         0.7152 * Linear(static_cast<uint8_t>(rgb >> 8)) + 0.0722 * Linear(static_cast<uint8_t>(rgb));
}

// The test of the sum keeps black from dividing by zero. Linear (0.5, 0.05, 0.05) has a red share
// of about 0.83 and gives 0.4 x 320 = 128.
double RedValueOf(double r, double g, double b) {
  const double sum = r + g + b;
  if (sum <= 0 || r / sum < RedRatio) return 0;
  return std::max(0.0, (r - g - b) * RedScale);
}

double RedValue(uint32_t rgb) {
  // Linearising keeps the order of channel values, so red no larger than green or blue
  // has a share of a half at most.
  const uint32_t r = (rgb >> 16) & 0xFFu, g = (rgb >> 8) & 0xFFu, b = rgb & 0xFFu;
  if (r <= g || r <= b) return 0;
  return RedValueOf(Linear(static_cast<uint8_t>(rgb >> 16)), Linear(static_cast<uint8_t>(rgb >> 8)),
                    Linear(static_cast<uint8_t>(rgb)));
}

// 640 gives 8; any width below 160 gives 1, which makes FlashCheck follow single pixels.
int32_t ViewedSide(int32_t width) { return std::max<int32_t>(1, width / ViewedPerWidth); }

// The initialisers build on one another, so they depend on the order in which the header declares
// the fields. Sizes round up to take in partial neighbourhoods: 640x480 with side 8 gives 80 x 60
// values, at most 60 / 8 = 7 threads and a window of 27 x 20. last_ stays empty for
// neighbourhoods.
FlashCheck::FlashCheck(int32_t width, int32_t height, int32_t side, int32_t threads)
    : width_(width),
      height_(height),
      side_(std::max<int32_t>(1, side)),
      columns_((width + side_ - 1) / side_),
      rows_((height + side_ - 1) / side_),
      threads_(std::clamp<int32_t>(threads, 1, std::max<int32_t>(1, rows_ / 8))),
      windowWidth_(std::max<int32_t>(1, (columns_ + 1) / 3)),
      windowHeight_(std::max<int32_t>(1, (rows_ + 1) / 3)),
      general_(static_cast<size_t>(columns_) * rows_),
      red_(static_cast<size_t>(columns_) * rows_),
      last_(side_ == 1 ? static_cast<size_t>(width) * height : 0),
      generalMask_(static_cast<size_t>(columns_) * rows_),
      redMask_(static_cast<size_t>(columns_) * rows_),
      sums_(static_cast<size_t>(columns_ + 1) * (rows_ + 1)) {}

// Ages are differences modulo 65 536, so they come out right across the wrap: a stamp of 200
// against a time of 65 000 gives 736 ms, which still counts.
int32_t FlashCheck::Age(Course* c, int32_t now) {
  const uint16_t stamp = static_cast<uint16_t>(now);
  int32_t old = 0;
  while (old < c->count && static_cast<uint16_t>(stamp - c->times[old]) >= WindowMillis) ++old;
  if (old > 0) {
    std::copy(c->times + old, c->times + c->count, c->times);
    c->count = static_cast<uint8_t>(c->count - old);
  }
  return c->count;
}

int32_t FlashCheck::Follow(Course* c, float value, float step, bool darkLimit, int32_t now) {
  if (!c->started) {
    c->high = c->low = value;
    c->started = true;
  }
  // Before the first transition both extremes are kept, as either direction may come first. After
  // a rise only the high moves, so a further rise extends the same transition instead of adding
  // one.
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
  // Transitions a second old or more no longer count.
  const uint16_t stamp = static_cast<uint16_t>(now);
  int32_t old = 0;
  while (old < c->count && static_cast<uint16_t>(stamp - c->times[old]) >= WindowMillis) ++old;
  // times has eight slots, so the oldest gives way before the new stamp is written. The returned
  // count thus stops at eight, which is all the callers compare with.
  if (turned && c->count - old == FailingTransitions) ++old;  // only the latest eight matter
  if (old > 0) {
    std::copy(c->times + old, c->times + c->count, c->times);
    c->count = static_cast<uint8_t>(c->count - old);
  }
  if (turned) {
    c->times[c->count++] = stamp;
    // Stops at 255, as a wrap to 0 would lose the second's count.
    if (c->thisSecond < 255) ++c->thisSecond;
  }
  return c->count;
}

// Bands run at the same time without a lock: each writes only its own rows of the courses, masks
// and last colours, and its own figures.
void FlashCheck::AnalyseBand(const uint32_t* pixels, int32_t now, bool newSecond, int32_t first,
                             int32_t end, BandFigures* f) {
  const Tables& tables = TheTables();
  auto follow = [&](size_t i, float luminance, float redValue) {
    // Cleared before Follow, so that a transition in this very frame counts for the new second.
    if (newSecond) general_[i].thisSecond = red_[i].thisSecond = 0;
    const int32_t g = Follow(&general_[i], luminance, static_cast<float>(GeneralStep), true, now);
    const int32_t r = Follow(&red_[i], redValue, RedStepAbove, false, now);
    generalMask_[i] = g >= FailingTransitions;
    redMask_[i] = r >= FailingTransitions;
    f->generalMost = std::max(f->generalMost, g);
    f->redMost = std::max(f->redMost, r);
    f->generalInSecond = std::max<int32_t>(f->generalInSecond, general_[i].thisSecond);
    f->redInSecond = std::max<int32_t>(f->redInSecond, red_[i].thisSecond);
  };
  if (side_ == 1) {
    for (size_t i = static_cast<size_t>(first) * width_; i < static_cast<size_t>(end) * width_; ++i) {
      // The top byte is masked off first, or a difference there would pass for a change of colour.
      const uint32_t p = pixels[i] & 0x00FFFFFFu;
      // The same colour again moves no course: only its old transitions can drop out.
      if (!first_ && p == last_[i]) {
        // An unchanged pixel still adds its luminance, because the mean is taken over every pixel
        // of the frame.
        const uint32_t r = p >> 16, g = (p >> 8) & 0xFFu, b = p & 0xFFu;
        f->luminanceSum += static_cast<double>(tables.luminance[0][r]) + tables.luminance[1][g] +
                           tables.luminance[2][b];
        if (newSecond) general_[i].thisSecond = red_[i].thisSecond = 0;
        const int32_t g8 = Age(&general_[i], now), r8 = Age(&red_[i], now);
        generalMask_[i] = g8 >= FailingTransitions;
        redMask_[i] = r8 >= FailingTransitions;
        f->generalMost = std::max(f->generalMost, g8);
        f->redMost = std::max(f->redMost, r8);
        f->generalInSecond = std::max<int32_t>(f->generalInSecond, general_[i].thisSecond);
        f->redInSecond = std::max<int32_t>(f->redInSecond, red_[i].thisSecond);
        continue;
      }
      // On the first frame every pixel comes this way: last_ still holds zeros, and a black pixel
      // would match them and leave its courses unstarted.
      last_[i] = p;
      const double luminance = RelativeLuminance(p);
      f->luminanceSum += luminance;
      follow(i, static_cast<float>(luminance), static_cast<float>(RedValue(p)));
    }
    return;
  }
  std::vector<double> sums(static_cast<size_t>(columns_) * 3);
  for (int32_t row = first; row < end; ++row) {
    std::fill(sums.begin(), sums.end(), 0.0);
    const int32_t top = row * side_, bottom = std::min(height_, top + side_);
    for (int32_t y = top; y < bottom; ++y) {
      const uint32_t* line = pixels + static_cast<size_t>(y) * width_;
      for (int32_t x = 0; x < width_; ++x) {
        const uint32_t p = line[x];
        const uint32_t r = (p >> 16) & 0xFFu, g = (p >> 8) & 0xFFu, b = p & 0xFFu;
        double* s = &sums[static_cast<size_t>(x / side_) * 3];
        s[0] += tables.linear[r];
        s[1] += tables.linear[g];
        s[2] += tables.linear[b];
      }
    }
    for (int32_t column = 0; column < columns_; ++column) {
      const int32_t left = column * side_, right = std::min(width_, left + side_);
      // Neighbourhoods at the right and bottom edges may be cut off, so the real pixel count
      // divides the sums: at width 644 and side 8 the last column is 4 wide, 32 pixels in a full
      // row.
      const double n = static_cast<double>(right - left) * (bottom - top);
      const double* s = &sums[static_cast<size_t>(column) * 3];
      // Still a sum over the neighbourhood's pixels, which is what the frame's mean needs; only
      // the followed value is divided by n.
      const double luminance = 0.2126 * s[0] + 0.7152 * s[1] + 0.0722 * s[2];
      f->luminanceSum += luminance;
      follow(static_cast<size_t>(row) * columns_ + column, static_cast<float>(luminance / n),
             static_cast<float>(RedValueOf(s[0] / n, s[1] / n, s[2] / n)));
    }
  }
}

// Builds a summed-area table, so that each window position costs four look-ups whatever its size.
// With a window of 27 x 20 = 540 values, 135 set ones give 0.25.
double FlashCheck::WorstWindow(const std::vector<uint8_t>& mask) {
  const int32_t stride = columns_ + 1;
  int32_t total = 0;
  for (int32_t y = 0; y < rows_; ++y) {
    int32_t row = 0;
    for (int32_t x = 0; x < columns_; ++x) {
      row += mask[static_cast<size_t>(y) * columns_ + x];
      // Each entry counts the set values above and to the left of it. Row 0 and column 0 are not
      // written and keep their zeros, which spares the edges a special case.
      sums_[static_cast<size_t>(y + 1) * stride + x + 1] = sums_[static_cast<size_t>(y) * stride + x + 1] + row;
    }
    total += row;
  }
  if (total == 0) return 0;
  int32_t worst = 0;
  for (int32_t y = 0; y + windowHeight_ <= rows_; ++y) {
    const int32_t* top = &sums_[static_cast<size_t>(y) * stride];
    const int32_t* bottom = &sums_[static_cast<size_t>(y + windowHeight_) * stride];
    for (int32_t x = 0; x + windowWidth_ <= columns_; ++x) {
      // The strip above and the strip to the left are taken off, and their shared corner, taken
      // off twice, is added back.
      const int32_t inside = bottom[x + windowWidth_] - bottom[x] - top[x + windowWidth_] + top[x];
      worst = std::max(worst, inside);
    }
  }
  return static_cast<double>(worst) / (static_cast<double>(windowWidth_) * windowHeight_);
}

void FlashCheck::AddFrame(int64_t ms, const uint32_t* pixels) {
  const int32_t now = static_cast<int32_t>(ms);
  // Seconds round down for negative times too: -1 ms falls in second -1, where plain division
  // would put it in second 0.
  const int64_t second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  const bool newSecond = seconds_.empty() || seconds_.back().second != second;
  if (newSecond) {
    SecondFigures figures;
    figures.second = second;
    seconds_.push_back(figures);
  }
  // Bands of rows on threads of their own; every value's course lies in one band.
  std::vector<BandFigures> bands(static_cast<size_t>(threads_));
  std::vector<std::thread> helpers;
  // Each band ends where the next begins: 60 rows on 7 threads give 0-8, 8-17 and so on up to
  // 51-60. The last band runs on the calling thread.
  for (int32_t k = 0; k < threads_; ++k) {
    const int32_t first = rows_ * k / threads_, end = rows_ * (k + 1) / threads_;
    auto band = [=, this, &bands] { AnalyseBand(pixels, now, newSecond, first, end, &bands[k]); };
    if (k + 1 < threads_) {
      helpers.emplace_back(band);
    } else {
      band();
    }
  }
  // The join must come before the masks and figures are read and before first_ changes, since the
  // bands use them all.
  for (std::thread& helper : helpers) helper.join();
  first_ = false;
  BandFigures all;
  for (const BandFigures& b : bands) {
    all.generalMost = std::max(all.generalMost, b.generalMost);
    all.redMost = std::max(all.redMost, b.redMost);
    all.generalInSecond = std::max(all.generalInSecond, b.generalInSecond);
    all.redInSecond = std::max(all.redInSecond, b.redInSecond);
    all.luminanceSum += b.luminanceSum;
  }
  SecondFigures& s = seconds_.back();
  const double count = static_cast<double>(width_) * height_;
  // The old mean is weighted by the frames before this one, so the count goes up afterwards: 0.2
  // over three frames and then 0.6 gives 0.3.
  s.meanLuminance = (s.meanLuminance * s.frames + all.luminanceSum / count) / (s.frames + 1);
  ++s.frames;
  // Two transitions make a flash, so 7 count as 3 and 8 as 4. These are counted from the start of
  // the second, while the area looks back over the last 1000 ms; a burst across the boundary can
  // therefore give an area with fewer than four flashes here.
  s.generalFlashes = std::max(s.generalFlashes, all.generalInSecond / 2);
  s.redFlashes = std::max(s.redFlashes, all.redInSecond / 2);
  // Below eight transitions the mask is all zeros and the table need not be built.
  if (all.generalMost >= FailingTransitions) s.generalArea = std::max(s.generalArea, WorstWindow(generalMask_));
  if (all.redMost >= FailingTransitions) s.redArea = std::max(s.redArea, WorstWindow(redMask_));
}

}  // namespace flashcheck
