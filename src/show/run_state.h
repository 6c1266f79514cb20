// One run of the show and everything it owns. A process may run the show more than once
// (the page's "play again", the tools, the tests and the benchmarks), so nothing a run
// uses outlives it by accident: StartRun puts every piece of state a run reads back to its
// start value, and FinishRun gives back everything a run made. A second run therefore
// draws and plays exactly what the first did.
//
// The whole state is one value, TheRun: the frame loop's own fields and, by value, the
// state of each layer below (the screen state and the key table, the display's, the
// shell's, the landscape's tables and flight, the flash limiter's, the random generator).
// Each layer declares its state's type and, under the names its code reads (ScreenWidth,
// CameraX, RandomSeed ...), views into it; TheRun and the views are defined together in
// show/the_run.cpp, so no layer keeps a variable of its own. Starting a run is giving back
// what the last one made and TheRun = {}. Main thread only.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "shell/shell.h"
#include "support/screen_state.h"
#include "support/support.h"
#include "visual/flash_limiter.h"
#include "visual/landscape.h"
#include "visual/pictures.h"

// What the last pass drew, for tests and tools: the background table row (0 .. 7) and a
// bit per schedule step (1 << step, steps 1 .. 11), plus the pictures and inks chosen.
struct PassRecord {
  int32_t backgroundRow;
  uint32_t steps;
  int32_t overlayPicture;  // step 4
  Pixel scrollInk;         // step 6
  int32_t flashPicture;    // step 11
  bool operator==(const PassRecord&) const = default;
};

// How a run is shown, chosen before it starts.
struct ShowOptions {
  // The output image goes through the flash limiter (visual/flash_limiter.h).
  bool reduceFlashing = false;
  // The show starts in its 640 x 480 window instead of fullscreen; Alt+Enter still switches.
  bool window = false;
  bool operator==(const ShowOptions&) const = default;
};

struct RunState {
  ShowOptions options;
  int32_t demoTime = 0;
  // The tick count the frame loop read when it began (0 offline). The landscape's gap
  // clock is this plus the pass's time, so a pass depends on its time alone.
  uint32_t startTick = 0;
  Pixel* canvas = nullptr;
  Pixel* smearBuffer = nullptr;
  Pixel* landscapeBaseMap = nullptr;
  Pixel* pictures[PictureCount] = {};
  Pixel stripColour = 0;      // carried from pass to pass
  Pixel landscapeColour = 0;  // carried from pass to pass
  PassRecord lastPass = {};
  // Reduced flashing: the tint's entry kept, and since when (-1: none yet).
  int32_t heldTint = -1;
  int32_t tintSince = 0;
  // An OfflineShow (show/offline.h) draws this run; there is never a second at once.
  bool offline = false;

  // The layers' state.
  ScreenState screen;
  DisplayState display;
  ShellState shell;
  LandscapeState landscape;
  FlashLimiterState flashLimiter;
  uint32_t randomSeed = 1;  // NextRandom's generator, never reseeded within a run

  bool operator==(const RunState&) const = default;
};
extern RunState TheRun;

// Every piece of a run's state at its start value; the memory an earlier run left behind
// is given back first. A song already playing is left to play.
void StartRun(const ShowOptions& options = {});
// Gives back everything a run made (the frame loop's buffers, every picture, the
// landscape's tables) and stops its music, wherever the run ended: a finished loop, an
// Escape, an error. Safe to call twice, and before any run.
void FinishRun();
