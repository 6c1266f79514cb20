// The show on the Win32 backend with one failure on demand, named by the first argument:
// what Wine on a test display cannot provoke by itself. Everything else is the show as it
// ships. What the backend goes through (lost and restored surfaces and sound buffers) is
// written to standard error, one line an event, for the test to read.
//
//   no-display-device   DirectDraw cannot be created: "cannot init screen"
//   refuse-surfaces     after the first display no surfaces can be made: Alt+Enter gives
//                       "window-switching failed", then "window-restore failed"
//   lose-surfaces       the back surface is found lost at its 30th lock
//   lose-sound          the sound buffer is found lost at the 20th read of its play cursor
//   none                no failure
#include <cstdio>
#include <cstring>

#include "platform/win32_platform.h"
#include "shell/shell.h"
#include "show/show.h"

namespace {
void NoteEvent(const char* event) {
  std::fprintf(stderr, "%s\n", event);
  std::fflush(stderr);
}
}  // namespace

int main(int argc, char** argv) {
  const char* fault = argc > 1 ? argv[1] : "";
  Win32Faults faults;
  if (std::strcmp(fault, "no-display-device") == 0) {
    faults.noDisplayDevice = true;
  } else if (std::strcmp(fault, "refuse-surfaces") == 0) {
    faults.refuseSurfacesLater = true;
  } else if (std::strcmp(fault, "lose-surfaces") == 0) {
    faults.loseSurfacesAtLock = 30;
  } else if (std::strcmp(fault, "lose-sound") == 0) {
    faults.loseSoundAtRead = 20;
  } else if (std::strcmp(fault, "none") != 0) {
    std::fprintf(stderr, "usage: trelvin-faults no-display-device|refuse-surfaces|lose-surfaces|lose-sound|none\n");
    return 2;
  }
  Win32Platform platform(faults, NoteEvent);
  ThePlatform = &platform;
  RunShow();
  platform.ExitProcess(FailureExitCode);
}
