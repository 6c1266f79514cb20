// The start-up and shutdown order. Everything it calls lies below it: the shell (window,
// screen, errors), the frame loop, the player and the sound output.
#include "show/show.h"

#include "data/builtin_song.h"
#include "music/output/sound_output.h"
#include "music/player/player.h"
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

// Without a song there is nothing to play, and the show runs silent.
void StartMusic() {
  uint8_t* image = BuiltinModuleImage();
  if (image == nullptr) return;
  OpenSoundOutput(image);  // without sound the song state still exists; nothing renders it
  StartSong(0);
}

void StopMusic() {
  if (BuiltinModuleImage() == nullptr) return;
  StopSong();
  CloseSoundOutput();
}
