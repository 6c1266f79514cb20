/*
 * Holds the shared screen variables and sets them together, either to start values or to the
 * show's sizes.
 */
#include "support/screen_state.h"

int32_t ScreenWidth = 0, ScreenHeight = 0;
int32_t FrameWidth = 0, FrameHeight = 0;
int32_t FrameBytes = 0;
int32_t KeyTable[256] = {};
int32_t Windowed = 1;
int32_t DisplayReady = 0;
ErrorReporter ReportErrorTo = nullptr;

// ReportErrorTo is left alone, so a reporter already set stays in place.
void ResetScreenState() {
  ScreenWidth = ScreenHeight = 0;
  FrameWidth = FrameHeight = 0;
  FrameBytes = 0;
  for (int32_t& key : KeyTable) key = 0;
  Windowed = 1;
  DisplayReady = 0;
}

void SetShowScreen() {
  ScreenWidth = 640;
  ScreenHeight = 480;
  FrameWidth = 320;
  FrameHeight = 240;
  FrameBytes = 640 * 480 * 4;
}
