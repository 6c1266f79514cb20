/*
 * Writes through views into TheRun, so a later StartRun undoes it.
 */
#include "support/screen_state.h"

void SetShowScreen() {
  ScreenWidth = 640;
  ScreenHeight = 480;
  FrameWidth = 320;
  FrameHeight = 240;
  FrameBytes = 640 * 480 * 4;
}
