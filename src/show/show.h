// The show's start-up and shutdown sequence on the main thread: open the screen, start the
// music, run the frame loop, stop the music, close the screen.
#pragma once

// Runs the whole show from the start values of every piece of its state (show/run_state.h);
// returns, false, only when the screen cannot be opened.
bool RunShow();
void StartMusic();
// Safe to call when no music was started.
void StopMusic();
