// The show's entry on Windows: runs it on the Win32 backend (DirectDraw, DirectSound). A
// normal run ends inside the window procedure; returning here means the screen could not
// be opened.
#include <sstream>

#include "platform/win32_platform.h"
#include "shell/shell.h"
#include "show/show.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  Win32Platform platform;
  ThePlatform = &platform;
  std::vector<std::string> words;
  std::istringstream line(commandLine ? commandLine : "");
  for (std::string word; line >> word;) words.push_back(word);
  ShowOptions options;
  if (!ParseShowArguments(words, &options)) {
    platform.ShowMessageBox("Error", TrelvinUsage);
    platform.ExitProcess(FailureExitCode);
  }
  RunShow(options);
  platform.ExitProcess(FailureExitCode);
}
