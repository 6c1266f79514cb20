// The show's music: the built-in song started in the sound output, and stopped again. The
// start-up order starts it; a run's finish stops it wherever the run ended. Main thread.
#pragma once

// Builds the song's module image, opens the sound output and starts the song at order
// position 0.
void StartMusic();
// Stops the song and closes the sound output. Safe to call when no music was started.
void StopMusic();
