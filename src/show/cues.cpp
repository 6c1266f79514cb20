/*
 * Turns a pass time t, in milliseconds, into figures, flags and phases by arithmetic on the
 * timeline constants. LandscapeCuesAt combines ComputePassFigures, BeatAmplitude and
 * LandscapeRush; the other functions stand alone. No state is kept between calls.
 */
#include "show/cues.h"

#include "show/timeline.h"

using namespace timeline;

PassFigures ComputePassFigures(int32_t t) {
  PassFigures figures;
  figures.centreX = static_cast<int32_t>(TruncToInt(35 * Sine(0.005 * t) + 270));
  figures.centreY = static_cast<int32_t>(TruncToInt(35 * Cosine(0.005 * t) + 50));
  figures.landscapeTime = static_cast<float>(20 * Sine(SwayRate * t) + 0.1 * t);
  if (t < SmoothTerrainEnd)
    figures.smoothTerrain = 1;
  else if (DetailedTerrain.Holds(t))
    figures.smoothTerrain = 0;
  else  // flickers between the shapes, faster towards the end of every 20 s
    figures.smoothTerrain = (t / ((t % TerrainFlicker) / 100 + 5)) % 2;
  return figures;
}

int32_t StrobeParity(int32_t t) {
  // The + 1 below keeps d from being 0 at StrobeStart, where since is 0.
  const int64_t since = int64_t{t} - StrobeStart;
  const int64_t d = since * since / 100 + 1;  // flips every ms at first, then slower
  return static_cast<int32_t>((t / d) % 2);
}

int32_t FadeLevel(int32_t t) {
  // At 15 000 ms x is 5 000, half the peak, and 127.5 truncates to 127; past 20 000 ms the level
  // would be negative.
  const int32_t x = FadePeak - AbsInt(t - FadePeak);
  return static_cast<int32_t>(TruncToInt((x * (1.0 / FadePeak)) * 255));
}

// The beat level H falls from 2.4 by 0.00125 per ms over each period of its window;
// Amp = H^7 + 1, so exactly 1 outside the windows.
float BeatAmplitude(int32_t t) {
  double h = 0.0;
  if (FirstBeat.Holds(t)) {
    h = 2.4 - static_cast<double>((t + FirstBeatPhase) % BeatPeriod) * 0.00125;
  } else if (LaterBeats[0].Holds(t) || LaterBeats[1].Holds(t)) {
    h = 2.4 - static_cast<double>((t + LaterBeatPhase) % BeatPeriod) * 0.00125;
  }
  // The seventh power makes a sharp spike: h = 2.4 gives about 460, h = 1.4 only about 11.5.
  return static_cast<float>(h * h * h * h * h * h * h + 1.0);
}

bool LandscapeRush(int32_t t) { return t % RushPeriod > RushAfter && t < WhiteEnd; }

int32_t ScrollBandRows(int32_t t) {
  const int32_t start = ScrollBand[0].from;
  if (t >= start + ScrollGrowth) return LayerHeight;
  // Multiplies before dividing, as the time fraction alone would truncate to 0 during the growth.
  const int64_t grown = int64_t{LayerHeight} * (int64_t{t} - start) / ScrollGrowth;
  return grown < 0 ? 0 : grown > LayerHeight ? LayerHeight : static_cast<int32_t>(grown);
}

bool ScrollBandRacing(int32_t t) { return t > ScrollRacing; }

int32_t ShearWipeCut(int32_t t) {
  // The cut reaches LayerWidth at ShearWipe.to and has no upper clamp, so callers test the window
  // first.
  const int32_t closing = ShearWipe.to - ShearClosing;
  if (t <= closing) return 0;
  return static_cast<int32_t>(int64_t{LayerWidth} * (int64_t{t} - closing) / ShearClosing);
}

MaskPhase MaskPairPhase(int32_t t) {
  // The order of the tests matters: a t beyond both upper thresholds gets PictureCycle.
  if (t > MaskPairCycle) return MaskPhase::PictureCycle;
  if (t > MaskPairUpperOnly) return MaskPhase::UpperOnly;
  if (t < MaskPairAlternates) return MaskPhase::LowerOnly;
  return MaskPhase::Alternating;
}

LandscapeCues LandscapeCuesAt(int32_t t, uint32_t startTick) {
  const PassFigures figures = ComputePassFigures(t);
  // The unsigned sum wraps as the tick counter does.
  return {figures.landscapeTime, t,
          figures.smoothTerrain,       BeatAmplitude(t),
          LandscapeRush(t),            startTick + static_cast<uint32_t>(t)};
}
