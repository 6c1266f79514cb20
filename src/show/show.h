// The show's start-up and shutdown sequence on the main thread: open the screen, start the
// music, run the frame loop, stop the music, close the screen.
#pragma once

#include <string>
#include <vector>

#include "show/run_state.h"

// Runs the whole show from the start values of every piece of its state (show/run_state.h);
// returns, false, only when the screen cannot be opened.
bool RunShow(const ShowOptions& options = {});
// What the show's command line (the words after the program's name) asks for: nothing,
// --reduce-flashing and --window (in any order, each any number of times) run the show;
// --help and --version only print, whatever else stands there; any other word is refused
// (Unknown), *unknown then holds the first such word, and the show ends with
// UnknownOptionText, the usage line and UsageExitCode. The options are set only for Run.
enum class ShowCommand { Run, Help, Version, Unknown };
ShowCommand ParseShowArguments(const std::vector<std::string>& words, ShowOptions* options,
                               std::string* unknown = nullptr);
// "trelvin: unknown option 'WORD'".
std::string UnknownOptionText(const std::string& word);
constexpr const char* TrelvinUsage = "usage: trelvin [--reduce-flashing] [--window] [--help] [--version]";
// The exit code of a command line the show does not understand (1 is a failed run).
constexpr int UsageExitCode = 2;
// For a terminal: 80 columns, the options in a column.
constexpr const char* TrelvinHelp =
    "usage: trelvin [--reduce-flashing] [--window] [--help] [--version]\n"
    "\n"
    "A self-running audio-visual show: three minutes of software-rendered effects\n"
    "(picture layers, a zoom blur, a voxel landscape) to music from its own tracker\n"
    "player. It opens fullscreen and ends by itself.\n"
    "\n"
    "Warning: the show flashes the whole screen in changing colours up to 30 times a\n"
    "second, which may trigger seizures in people with photosensitive epilepsy; use\n"
    "--reduce-flashing to avoid that.\n"
    "\n"
    "Keys:\n"
    "  Escape             ends the show\n"
    "  Alt+Enter          switches between fullscreen and a window\n"
    "\n"
    "Options:\n"
    "  --reduce-flashing  no second over the general-flash or red-flash threshold\n"
    "  --window           starts in a 640 x 480 window instead of fullscreen\n"
    "  --help             shows this text\n"
    "  --version          shows the version\n";
// The same for a message box, which wraps its own lines in a proportional font: one line
// a paragraph, no columns to line up.
constexpr const char* TrelvinHelpBox =
    "A self-running audio-visual show: three minutes of software-rendered effects (picture "
    "layers, a zoom blur, a voxel landscape) to music from its own tracker player. It opens "
    "fullscreen and ends by itself.\n"
    "\n"
    "Warning: the show flashes the whole screen in changing colours up to 30 times a second, "
    "which may trigger seizures in people with photosensitive epilepsy. Start it with "
    "--reduce-flashing (or trelvin-reduced-flashing.cmd) to avoid that.\n"
    "\n"
    "Keys:\n"
    "Escape: ends the show\n"
    "Alt+Enter: switches between fullscreen and a window\n"
    "\n"
    "Options:\n"
    "--reduce-flashing: no second over the general-flash or red-flash threshold\n"
    "--window: starts in a 640 x 480 window instead of fullscreen\n"
    "--help: shows this text\n"
    "--version: shows the version";
