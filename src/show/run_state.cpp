#include "show/run_state.h"

#include "display/display.h"
#include "shell/shell.h"
#include "show/show.h"
#include "visual/landscape.h"

RunState TheRun;

namespace {
void GiveBackMemory() {
  FreePages(TheRun.canvas);
  FreePages(TheRun.smearBuffer);
  FreePages(TheRun.landscapeBaseMap);
  for (Pixel* picture : TheRun.pictures) FreePages(picture);
  FreeLandscape();  // and the camera back at its start
  TheRun = RunState{};
}
}  // namespace

// The music is left alone here: a tool may have started the song before it draws.
void StartRun() {
  GiveBackMemory();
  ResetShellState();  // the screen state and the key table
  ResetDisplayState();
  RandomSeed = 1;
}

void FinishRun() {
  StopMusic();
  GiveBackMemory();
}
