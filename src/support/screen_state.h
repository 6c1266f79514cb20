// The show's process-wide screen state: the few variables that the shell, the display,
// presentation and the frame loop all read. A leaf: it includes nothing of the show, so
// any layer may use it without pulling in the layers that set it. Main thread only.
#pragma once

#include <cstdint>

// Errors the user should see are shown by the shell's ReportError. Presentation lies below
// the shell and reaches it through reportErrorTo, which the shell sets when its state is
// set up; until then a report goes nowhere.
using ErrorReporter = void (*)(const char* text);

// The screen state of one run, at its start values. The run's state (show/run_state.h)
// holds it; the names below are views into that one value, so nothing here outlives a run.
struct ScreenState {
  // Screen size: the display mode, or the window's outer size. Also the size and row
  // stride in Pixels of the output image handed to presentation.
  int32_t screenWidth = 0, screenHeight = 0;
  // Working frame size: 640 x 480 while the screen opens, 320 x 240 while the show runs.
  int32_t frameWidth = 0, frameHeight = 0;
  // Byte size of one output image, set once by OpenScreen (640 * 480 * 4).
  int32_t frameBytes = 0;
  int32_t keyTable[256] = {};  // 1 while the key with that virtual-key code is down
  int32_t windowed = 1;        // 1 while the display runs in a window
  int32_t displayReady = 0;    // 1 while the display surfaces exist
  ErrorReporter reportErrorTo = nullptr;
  bool operator==(const ScreenState&) const = default;
};

// Views into the run's screen state (defined in show/the_run.cpp).
extern int32_t& ScreenWidth;
extern int32_t& ScreenHeight;
extern int32_t& FrameWidth;
extern int32_t& FrameHeight;
extern int32_t& FrameBytes;
extern int32_t (&KeyTable)[256];
extern int32_t& Windowed;
extern int32_t& DisplayReady;
extern ErrorReporter& ReportErrorTo;
inline void ReportUserError(const char* text) {
  if (ReportErrorTo != nullptr) ReportErrorTo(text);
}

// Sets the screen state the show runs with once a 640 x 480 screen is open: screen
// 640 x 480, frame 320 x 240, FrameBytes 1 228 800. For the offline tools, the tests and
// the benchmarks, which draw the show without opening a screen.
void SetShowScreen();
