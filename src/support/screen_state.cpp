#include "support/screen_state.h"

// The error route is the shell's to set; the rest starts afresh.
void ResetScreenState() {
  const ErrorReporter reportErrorTo = ReportErrorTo;
  RunScreen = {};
  ReportErrorTo = reportErrorTo;
}

void SetShowScreen() {
  ScreenWidth = 640;
  ScreenHeight = 480;
  FrameWidth = 320;
  FrameHeight = 240;
  FrameBytes = 640 * 480 * 4;
}
