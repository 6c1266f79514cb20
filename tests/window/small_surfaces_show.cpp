// The show on an SDL backend whose surfaces cannot be larger than 800 pixels a side, for
// the window test in which a resize beyond that makes the reopen fail.
#include "platform/sdl_platform.h"
#include "shell/shell.h"
#include "show/show.h"

int main() {
  SdlPlatform platform(SdlOptions{.maxSurfaceSide = 800});
  ThePlatform = &platform;
  RunShow();
  platform.ExitProcess(FailureExitCode);
}
