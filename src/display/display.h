// The display device: opening and releasing it, the fullscreen mode search, the pixel
// format, switching between fullscreen and windowed, and keeping the copy rectangles in
// step with the window. Presentation of each finished image is in display/present.h.
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The display's state in one run, at its start values; the run's state
// (show/run_state.h) holds it, and the names below are views into it.
struct DisplayState {
  int32_t pixelDepth = 0;         // 32, 24, 16 (5-6-5) or 15 (5-5-5 in 16 bits); 0 until a display opened
  Rect32 sourceRect = {0, 0, 0, 0};  // windowed: the client rectangle in client coordinates
  Rect32 destRect = {0, 0, 0, 0};    // windowed: the client rectangle in screen coordinates
  Rect32 windowRect = {0, 0, 0, 0};  // the window's outer rectangle as last saved
  bool deviceCreated = false;     // the platform's display device exists
  bool operator==(const DisplayState&) const = default;
};

// Views into the run's display state (defined in show/the_run.cpp).
extern DisplayState& RunDisplay;
extern int32_t& PixelDepth;
extern Rect32& SourceRect;
extern Rect32& DestRect;
extern Rect32& WindowRect;

bool OpenDisplay();
void ReleaseDisplay();
bool CreateFullscreenSurfaces();
bool CreateWindowedSurfaces();
bool FindDisplayMode(int32_t width, int32_t height);
bool TryDisplayMode(int32_t width, int32_t height, int32_t depth);
bool DetectPixelFormat();
bool SwitchDisplay(int32_t toggle);
void TakeWindowSize();
void UpdateBlitRects();
