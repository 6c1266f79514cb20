// The flash analysis of trelvin-flashcheck, from the published definitions used for
// broadcast and the web:
//   - relative luminance from sRGB: each channel linearised (c / 12.92 up to 0.04045, else
//     ((c + 0.055) / 1.055)^2.4), then 0.2126 R + 0.7152 G + 0.0722 B;
//   - a general flash is a pair of opposing changes of at least 0.1 in relative luminance
//     where the darker state is below 0.8;
//   - a red flash is a pair of opposing transitions involving saturated red: a colour is
//     saturated red where R / (R + G + B) >= 0.8 (linear values), its red value is then
//     (R - G - B) x 320 (0 for any other colour), and a transition is a change of the red
//     value of more than 20;
//   - a second fails where more than three flashes (so at least eight transitions) fall
//     within one second over a combined area of at least a quarter of any 10-degree field
//     of view, taken as a window of a third of the picture's width and height (the picture
//     shown full screen at a typical viewing distance).
//
// The check follows either each pixel on its own or, as a viewer sees the picture, the
// averages of small square neighbourhoods (ViewedSide): a third of the width spans the
// 10-degree field, so the whole width spans 30 degrees, and a 640-pixel picture has about
// 21 pixels a degree. Detail finer than a few tenths of a degree is not seen flickering
// on its own; neighbouring dots that change at different moments blend into their
// average. A neighbourhood is an 80th of the width (8 x 8 pixels at 640 x 480, 0.375
// degrees): averaged linear light, so the luminance of a neighbourhood is the mean of its
// pixels' luminances, and its red value is that of its mean linear colour.
//
// Each value (a pixel's or a neighbourhood's) is followed on its own. A transition is
// counted once the value has moved the full step away from the last extreme in the other
// direction (for a general flash, with the darker end below 0.8), so slow drifts and small
// jitter count for nothing. A value is flashing at a frame when at least eight of its
// transitions lie within the second that ends at that frame; the frame's area is the
// largest share of any window's values that are flashing together.
#pragma once

#include <cstdint>
#include <vector>

namespace flashcheck {

constexpr double GeneralStep = 0.1;
constexpr double DarkLimit = 0.8;
constexpr double RedRatio = 0.8;
constexpr double RedScale = 320.0;
constexpr double RedStep = 20.0;
constexpr int32_t MaxFlashes = 3;                         // in any one second
constexpr int32_t FailingTransitions = 2 * (MaxFlashes + 1);  // 8: four opposing pairs
constexpr double AreaShare = 0.25;
constexpr int64_t WindowMillis = 1000;
constexpr int32_t ViewedPerWidth = 80;  // neighbourhoods across the picture

double Linear(uint8_t channel);
double RelativeLuminance(uint32_t rgb);  // 0x00RRGGBB
double RedValue(uint32_t rgb);           // 0 unless saturated red
// The same from linear channel values (0 .. 1).
double RedValueOf(double r, double g, double b);

// The side in pixels of the neighbourhoods a viewer sees as one, for a picture `width`
// pixels wide (at least 1).
int32_t ViewedSide(int32_t width);

// The worst moments of one second of the input.
struct SecondFigures {
  int64_t second = 0;
  double generalArea = 0, redArea = 0;      // share of the worst window (0 .. 1)
  int32_t generalFlashes = 0, redFlashes = 0;  // most flashes of one value in this second
  double meanLuminance = 0;  // over every pixel of every frame of the second
  int32_t frames = 0;
  bool Fails() const { return generalArea >= AreaShare || redArea >= AreaShare; }
};

class FlashCheck {
 public:
  // side 1 follows every pixel; a larger side follows side x side neighbourhoods (the last
  // column and row of them may be narrower). threads: bands of rows analysed at once.
  FlashCheck(int32_t width, int32_t height, int32_t side = 1, int32_t threads = 1);
  // One frame at time ms (not earlier than the one before), width x height words
  // 0x00RRGGBB, row-major; the top byte is ignored.
  void AddFrame(int64_t ms, const uint32_t* pixels);
  // Every second that holds a frame, in order.
  const std::vector<SecondFigures>& Seconds() const { return seconds_; }
  // The field window, in followed values (pixels or neighbourhoods).
  int32_t WindowWidth() const { return windowWidth_; }
  int32_t WindowHeight() const { return windowHeight_; }
  int32_t Side() const { return side_; }

 private:
  // One value's course for one kind of flash: 28 bytes.
  struct Course {
    float high = 0, low = 0;
    // The latest transitions' times (ms, modulo 65 536), oldest first; every call drops
    // those a second old, so none is ever older than the wrap.
    uint16_t times[FailingTransitions] = {};
    int8_t direction = 0;  // +1 after a rise, -1 after a fall, 0 before the first
    bool started = false;
    uint8_t count = 0;       // how many of `times` are filled
    uint8_t thisSecond = 0;  // transitions in the current second of the input
  };
  // What one band of rows found in a frame.
  struct BandFigures {
    int32_t generalMost = 0, redMost = 0, generalInSecond = 0, redInSecond = 0;
    double luminanceSum = 0;
  };
  // Drops the transitions a second old or more (for a value shown again unchanged, which
  // cannot turn); returns the number left.
  static int32_t Age(Course* course, int32_t now);
  // Follows one value; returns the number of its transitions within the second.
  static int32_t Follow(Course* course, float value, float step, bool darkLimit, int32_t now);
  // Rows first .. end - 1 of followed values.
  void AnalyseBand(const uint32_t* pixels, int32_t now, bool newSecond, int32_t first,
                   int32_t end, BandFigures* figures);
  // The largest share of any window's values set in `mask`.
  double WorstWindow(const std::vector<uint8_t>& mask);

  int32_t width_, height_, side_, columns_, rows_, threads_, windowWidth_, windowHeight_;
  std::vector<Course> general_, red_;
  std::vector<uint32_t> last_;  // each pixel's colour in the frame before (per-pixel check)
  std::vector<uint8_t> generalMask_, redMask_;
  std::vector<int32_t> sums_;  // summed-area table, (columns + 1) x (rows + 1)
  std::vector<SecondFigures> seconds_;
  bool first_ = true;
};

}  // namespace flashcheck
