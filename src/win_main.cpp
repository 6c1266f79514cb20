// The show's entry on Windows: runs it on the Win32 backend (DirectDraw, DirectSound). A
// normal run ends inside the window procedure; returning here means the screen could not
// be opened.
#include <sstream>
#include <string>

#include "platform/win32_platform.h"
#include "shell/shell.h"
#include "show/show.h"
#include "version.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  Win32Platform platform;
  ThePlatform = &platform;
  std::vector<std::string> words;
  std::istringstream line(commandLine ? commandLine : "");
  for (std::string word; line >> word;) words.push_back(word);
  ShowOptions options;
  std::string unknown;
  // A program without a console: what the command line asks to see goes into a message box,
  // one that informs for what was asked for and one that warns for a word not understood.
  switch (ParseShowArguments(words, &options, &unknown)) {
    case ShowCommand::Run:
      break;
    case ShowCommand::Help:
      platform.ShowInformation("trelvin", TrelvinHelpBox);
      platform.ExitProcess(0);
    case ShowCommand::Version:
      platform.ShowInformation("trelvin", (std::string("trelvin ") + TrelvinVersion).c_str());
      platform.ExitProcess(0);
    case ShowCommand::Unknown:
      platform.ShowMessageBox("trelvin", (UnknownOptionText(unknown) + "\n\n" + TrelvinUsage).c_str());
      platform.ExitProcess(UsageExitCode);
  }
  RunShow(options);
  platform.ExitProcess(FailureExitCode);
}
