// The show's entry: runs it on the SDL backend. A normal run ends inside the window
// procedure; returning here means the screen could not be opened.
#include <cstdio>

#include "platform/sdl_platform.h"
#include "shell/shell.h"
#include "show/show.h"

int main(int argc, char** argv) {
  ShowOptions options;
  if (!ParseShowArguments(std::vector<std::string>(argv + 1, argv + argc), &options)) {
    std::fprintf(stderr, "%s\n", TrelvinUsage);
    return FailureExitCode;
  }
  SdlPlatform platform;
  ThePlatform = &platform;
  RunShow(options);
  platform.ExitProcess(FailureExitCode);
}
