#include "show/music.h"

#include "music/output/sound_output.h"
#include "music/player/player.h"
#include "music/player/player_state.h"
#include "show/builtin_song.h"

// The song's samples are decoded here, at start-up. Without a sound device the song state
// still exists and StartSong still runs; nothing renders it, and the show is silent.
void StartMusic() {
  uint8_t* image = BuiltinModuleImage();
  OpenSoundOutput(image);
  StartSong(0);
}

void StopMusic() {
  if (Player != nullptr) StopSong();
  CloseSoundOutput();
}
