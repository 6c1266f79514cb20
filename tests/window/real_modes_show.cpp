// The show on an SDL backend that takes only the display's own modes, for the window test
// that stands for a display offering nothing but 1280 x 960.
#include "platform/sdl_platform.h"
#include "shell/shell.h"
#include "show/show.h"

int main() {
  SdlPlatform platform(SdlOptions{.emulateModes = false});
  ThePlatform = &platform;
  RunShow();
  platform.ExitProcess(FailureExitCode);
}
