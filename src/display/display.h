// The display device: opening and releasing it, the fullscreen mode search, the pixel
// format, switching between fullscreen and windowed, and keeping the copy rectangles in
// step with the window. Presentation of each finished image is in display/present.h.
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/platform.h"

extern int32_t PixelDepth;  // 32, 24, 16 (5-6-5) or 15 (5-5-5 in 16 bits); 0 until a display opened
extern Rect32 SourceRect;   // windowed: the client rectangle in client coordinates
extern Rect32 DestRect;     // windowed: the client rectangle in screen coordinates
extern Rect32 WindowRect;   // the window's outer rectangle as last saved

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

void ResetDisplayState();
