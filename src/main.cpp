// The show's entry: runs it on the SDL backend. A normal run ends inside the window
// procedure; returning here means the screen could not be opened.
#include "platform/sdl_platform.h"
#include "shell/shell.h"
#include "show/show.h"

int main() {
  SdlPlatform platform;
  ThePlatform = &platform;
  RunShow();
  platform.ExitProcess(FailureExitCode);
}
