// The show's process-wide screen state: the few variables that the shell, the display,
// presentation and the frame loop all read. A leaf: it includes nothing of the show, so
// any layer may use it without pulling in the layers that set it. Main thread only.
#pragma once

#include <cstdint>

// Screen size: the display mode, or the window's outer size. Also the size and row stride
// in Pixels of the output image handed to presentation.
extern int32_t ScreenWidth, ScreenHeight;
// Working frame size: 640 x 480 while the screen opens, 320 x 240 while the show runs.
extern int32_t FrameWidth, FrameHeight;
// Byte size of one output image, set once by OpenScreen (640 * 480 * 4).
extern int32_t FrameBytes;
extern int32_t KeyTable[256];  // 1 while the key with that virtual-key code is down
extern int32_t Windowed;       // 1 while the display runs in a window
extern int32_t DisplayReady;   // 1 while the display surfaces exist

// Errors the user should see are shown by the shell's ReportError. Presentation lies below
// the shell and reaches it through this pointer, which the shell sets when its state is
// set up; until then a report goes nowhere.
using ErrorReporter = void (*)(const char* text);
extern ErrorReporter ReportErrorTo;
inline void ReportUserError(const char* text) {
  if (ReportErrorTo != nullptr) ReportErrorTo(text);
}

// Puts the state back to its start values (tests and tools that run the show repeatedly).
void ResetScreenState();
// Sets the screen state the show runs with once a 640 x 480 screen is open: screen
// 640 x 480, frame 320 x 240, FrameBytes 1 228 800. For the offline tools, the tests and
// the benchmarks, which draw the show without opening a screen.
void SetShowScreen();
