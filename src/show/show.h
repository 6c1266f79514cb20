// The show's start-up and shutdown sequence on the main thread: open the screen, start the
// music, run the frame loop, stop the music, close the screen.
#pragma once

// Runs the whole show; returns 0 only when the screen cannot be opened.
int RunShow();
void StartMusic();
void StopMusic();
