// The show's timeline: every moment at which something starts, stops or changes, in
// milliseconds of DemoTime, named once. The frame loop and the cues (show/cues.h) read it;
// the effects below take what it decides as arguments. Whether a bound is strict matters,
// so each window says which ends it holds, and the users compare as the names say:
//   Window w    holds t when w.from < t < w.to (both ends strict);
//   "... End"   is the first moment that no longer belongs to what ends there;
//   "... Last"  is the last moment that still does.
#pragma once

#include <cstdint>

namespace timeline {

// A stretch of time that holds neither of its ends.
struct Window {
  int32_t from, to;
  constexpr bool Holds(int32_t t) const { return t > from && t < to; }
};

// --- The background acts, in order; the first that holds draws the background ---
constexpr int32_t FadeLast = 19998;     // the fade-in out of red (and the zoom blur)
constexpr int32_t StrobeStart = 19999;  // red flickers over the first picture, slower and slower
constexpr int32_t StrobeLast = 21999;
constexpr int32_t FirstPictureEnd = 33000;
constexpr int32_t SecondPictureEnd = 40000;
constexpr int32_t WhiteEnd = 98000;     // the white act; the column strip, the landscape's rush
constexpr int32_t BlackEnd = 124000;    // the black act, with the shear wipe
constexpr int32_t RedEnd = 164000;      // the red act, with the mask pair; then the finale

// The fade-in is brightest half way through its 20 s.
constexpr int32_t FadePeak = 10000;

// --- Overlays ---
constexpr Window PictureOverlay = {66000, 85000};
constexpr int32_t FirstOverlayLast = 73000;  // picture 7 up to here, then picture 12
constexpr Window MaskPair = {125000, RedEnd};
constexpr int32_t MaskPairAlternates = 137500;  // from here the two masks take turns
constexpr int32_t MaskPairUpperOnly = 144000;   // after this only the upper mask, in black
constexpr int32_t MaskPairCycle = 151000;       // after this every picture in turn, blinking
// The scroll band's three windows; it is black in the middle one, red otherwise.
constexpr Window ScrollBand[3] = {{13500, 60000}, {73000, WhiteEnd}, {125000, 145000}};
constexpr Window BlackScroll = {60000, 125000};
constexpr int32_t ScrollGrowth = 3000;  // the band grows to full height over its first 3 s
constexpr int32_t ScrollRacing = 125000;  // after this the band scrolls much faster
constexpr Window ColumnStrip = {0, WhiteEnd};
constexpr Window ShearWipe = {WhiteEnd, BlackEnd};
constexpr int32_t ShearClosing = 3000;  // the wipe closes over its last 3 s
constexpr int32_t EndPictureAfter = RedEnd;
constexpr Window BlinkingMask = {150000, RedEnd};

// --- The landscape ---
constexpr int32_t SmoothTerrainEnd = 73000;  // smooth before; detailed in its window; else both
constexpr Window DetailedTerrain = {100000, BlackEnd};
constexpr int32_t TerrainFlicker = 20000;    // the flicker between the shapes restarts every 20 s
// The beat wobble: its level restarts every BeatPeriod, with a phase of its own in the
// first window and a shared one in the other two.
constexpr int32_t BeatPeriod = 1840;
constexpr Window FirstBeat = {31080, 58680};
constexpr int32_t FirstBeatPhase = 200;
constexpr Window LaterBeats[2] = {{73000, WhiteEnd}, {125000, 150000}};
constexpr int32_t LaterBeatPhase = -920;
// Before WhiteEnd the last 999 ms of every 5 s the landscape flies eight times as fast.
constexpr int32_t RushPeriod = 5000;
constexpr int32_t RushAfter = 4000;  // within each period

// --- Rhythms that run through the whole show ---
constexpr int32_t FlashPeriod = 10000;  // the flash pictures in the last 400 ms of every 10 s

}  // namespace timeline
