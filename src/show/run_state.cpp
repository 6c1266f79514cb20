#include "show/run_state.h"

#include "show/music.h"
#include "visual/flash_limiter.h"
#include "visual/landscape.h"

namespace {
// The memory a run made, and the start values of what its passes carry.
void GiveBackMemory() {
  FreePages(TheRun.canvas);
  FreePages(TheRun.smearBuffer);
  FreePages(TheRun.landscapeBaseMap);
  for (Pixel* picture : TheRun.pictures) FreePages(picture);
  FreeLandscape();
  FreeFlashLimiter();
  TheRun = {};
}
}  // namespace

// The music is left alone here: a tool may have started the song before it draws.
void StartRun(const ShowOptions& options) {
  GiveBackMemory();
  TheRun.options = options;
  ReportErrorTo = ReportError;
}

void FinishRun() {
  StopMusic();
  GiveBackMemory();
}
