// What the timeline (show/timeline.h) decides at a pass's time t, for the background and
// for each effect: the figures the frame loop hands the layers, the zoom blur and the
// landscape. Pure functions of t.
#pragma once

#include <cstdint>

#include "visual/landscape.h"
#include "visual/layers.h"

// The time-driven figures of one pass, computed on every pass whether or not the effect
// that takes them runs.
struct PassFigures {
  int32_t centreX, centreY;  // zoom blur centre
  float landscapeTime;       // computed in double, narrowed to float
  int32_t smoothTerrain;     // the landscape's generator flag
};
PassFigures ComputePassFigures(int32_t t);

// (t / d) mod 2 with d = (t - 19 999)^2 / 100 + 1, for 19 999 <= t <= 21 999.
int32_t StrobeParity(int32_t t);
// The fade-in's brightness, 0 at 0 ms, 255 at its peak, 0 again at 20 000 ms.
int32_t FadeLevel(int32_t t);
// The beat wobble's amplitude: exactly 1 outside its three windows.
float BeatAmplitude(int32_t t);
// True in the last 999 ms of every 5 s before the white act ends.
bool LandscapeRush(int32_t t);
// How many rows of the scroll band show: it grows over its first window's first 3 s.
int32_t ScrollBandRows(int32_t t);
bool ScrollBandRacing(int32_t t);
// Pixels left out of every row of the shear wipe: 0, then closing over its last 3 s.
int32_t ShearWipeCut(int32_t t);
MaskPhase MaskPairPhase(int32_t t);
// Everything the landscape takes for the pass at t of a run whose frame loop began at
// startTick: its gap clock is the tick count of that pass, startTick + t.
LandscapeCues LandscapeCuesAt(int32_t t, uint32_t startTick);
