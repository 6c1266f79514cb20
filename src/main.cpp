// The show's entry: runs it on the SDL backend. A normal run ends inside the window
// procedure; returning here means the screen could not be opened.
#include <cstdio>

#include "platform/sdl_platform.h"
#include "shell/shell.h"
#include "show/show.h"
#include "version.h"

int main(int argc, char** argv) {
  ShowOptions options;
  std::string unknown;
  switch (ParseShowArguments(std::vector<std::string>(argv + 1, argv + argc), &options, &unknown)) {
    case ShowCommand::Run:
      break;
    case ShowCommand::Help:
      std::fputs(TrelvinHelp, stdout);
      return 0;
    case ShowCommand::Version:
      std::printf("trelvin %s\n", TrelvinVersion);
      return 0;
    case ShowCommand::Unknown:
      std::fprintf(stderr, "%s\n%s\n", UnknownOptionText(unknown).c_str(), TrelvinUsage);
      return UsageExitCode;
  }
  SdlPlatform platform;
  ThePlatform = &platform;
  RunShow(options);
  platform.ExitProcess(FailureExitCode);
}
