// The start-up and shutdown order. Everything it calls lies below it: the shell (window,
// screen, errors), the frame loop, and later the music.
#include "show/show.h"

#include "shell/shell.h"
#include "show/frame_loop.h"

int RunShow() {
  ScreenWidth = 640;
  ScreenHeight = 480;
  if (!OpenScreen(640, 480, 1)) {
    ReportError("cannot init screen");
    return 0;
  }
  FrameWidth = 320;
  FrameHeight = 240;
  StartMusic();
  RunFrameLoop();
  StopMusic();
  CloseScreen();
}

// The music joins here once the player and the sound output exist.
void StartMusic() {}
void StopMusic() {}
