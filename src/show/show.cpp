// The start-up and shutdown order. Everything it calls lies below it: the shell (window,
// screen, errors), the frame loop and the music (show/music.h).
#include "show/show.h"

#include <algorithm>

#include "shell/shell.h"
#include "show/frame_loop.h"
#include "show/music.h"
#include "show/run_state.h"

bool RunShow(const ShowOptions& options) {
  StartRun(options);
  // These follow StartRun because its fresh TheRun puts both sizes back to 0.
  ScreenWidth = 640;
  ScreenHeight = 480;
  if (!OpenScreen(640, 480, options.window ? 0 : 1)) {
    ReportError("cannot init screen");
    return false;
  }
  FrameWidth = 320;
  FrameHeight = 240;
  StartMusic();
  RunFrameLoop();
  StopMusic();
  CloseScreen();
}

ShowCommand ParseShowArguments(const std::vector<std::string>& words, ShowOptions* options,
                               std::string* unknown) {
  const auto given = [&](const char* word) {
    return std::find(words.begin(), words.end(), word) != words.end();
  };
  // Looked for among all the words before any is refused, so "--bogus --version" gives Version;
  // help wins over version in either order.
  if (given("--help") || given("-h")) return ShowCommand::Help;
  if (given("--version")) return ShowCommand::Version;
  // Gathered in a local, so a refused word leaves the caller's options untouched: "--window
  // --bogus" sets window here, then returns Unknown without reaching the assignment to *options.
  ShowOptions chosen;
  for (const std::string& word : words) {
    if (word == "--reduce-flashing") {
      chosen.reduceFlashing = true;
    } else if (word == "--window") {
      chosen.window = true;
    } else {
      // Returning at once makes this the first unknown word.
      if (unknown != nullptr) *unknown = word;
      return ShowCommand::Unknown;
    }
  }
  *options = chosen;
  return ShowCommand::Run;
}

std::string UnknownOptionText(const std::string& word) {
  return "trelvin: unknown option '" + word + "'";
}
