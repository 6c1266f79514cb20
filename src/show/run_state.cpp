#include "show/run_state.h"

#include "display/display.h"
#include "shell/shell.h"
#include "show/music.h"
#include "visual/flash_limiter.h"
#include "visual/landscape.h"

RunState TheRun;

namespace {
// The memory a run made, and the start values of what its passes carry.
void GiveBackMemory() {
  FreePages(TheRun.canvas);
  FreePages(TheRun.smearBuffer);
  FreePages(TheRun.landscapeBaseMap);
  for (Pixel* picture : TheRun.pictures) FreePages(picture);
  FreeLandscape();  // and the camera back at its start
  FreeFlashLimiter();
  TheRun = RunState{};
  RandomSeed = 1;
}
}  // namespace

// The music is left alone here: a tool may have started the song before it draws.
void StartRun(const ShowOptions& options) {
  GiveBackMemory();
  TheRun.options = options;
  ResetShellState();  // the screen state and the key table
  ResetDisplayState();
}

void FinishRun() {
  StopMusic();
  GiveBackMemory();
}
