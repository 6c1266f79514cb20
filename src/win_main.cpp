// The show's entry on Windows: runs it on the Win32 backend (DirectDraw, DirectSound). A
// normal run ends inside the window procedure; returning here means the screen could not
// be opened.
#include "platform/win32_platform.h"
#include "shell/shell.h"
#include "show/show.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Win32Platform platform;
  ThePlatform = &platform;
  RunShow();
  platform.ExitProcess(FailureExitCode);
}
