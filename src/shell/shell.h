// The program's window side on the main thread: the window procedure with the KeyTable,
// opening and closing the screen, the message pump the frame loop calls once per pass, and
// error reporting. The screen state it shares with the display, presentation and the frame
// loop is in support/screen_state.h.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "support/screen_state.h"

constexpr const char* WindowName = "trelvin directDraw window";

// Exit code of the ways out that are failures ("cannot init screen", "window-restore failed").
constexpr int FailureExitCode = 1;

bool OpenScreen(int32_t width, int32_t height, int32_t fullscreen);
bool CreateMainWindow(int32_t width, int32_t height);
[[noreturn]] void CloseScreen();
void ReportError(const char* text);
void PumpMessages();
intptr_t WindowProc(const Message& message);

// The shell's own state in one run (the run's state holds it; RunShell is a view).
struct ShellState {
  // 1 while the display is closed because a reopen after a resize failed.
  int32_t reopenFailed = 0;
  bool operator==(const ShellState&) const = default;
};
extern ShellState& RunShell;
