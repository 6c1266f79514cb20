// The show's start-up and shutdown sequence on the main thread: open the screen, start the
// music, run the frame loop, stop the music, close the screen.
#pragma once

#include <string>
#include <vector>

#include "show/run_state.h"

// Runs the whole show from the start values of every piece of its state (show/run_state.h);
// returns, false, only when the screen cannot be opened.
bool RunShow(const ShowOptions& options = {});
// The show's command line (the words after the program's name): nothing, or
// --reduce-flashing. False, with the options untouched, for anything else.
bool ParseShowArguments(const std::vector<std::string>& words, ShowOptions* options);
constexpr const char* TrelvinUsage = "usage: trelvin [--reduce-flashing]";
void StartMusic();
// Safe to call when no music was started.
void StopMusic();
