// The window and its procedure, opening and closing the screen, the message pump and
// error reporting. Main thread only: the window procedure runs inside PumpMessages and
// inside platform calls that deliver messages (window placement, the message box), never
// beside a frame, so the KeyTable needs no lock.
#include "shell/shell.h"

#include <cstdlib>

#include "display/display.h"

namespace {
// While the display is closed because a reopen after a resize failed, the window still
// answers Alt+Enter and resizes, so the user can bring the picture back; otherwise a
// closed display ignores them, as it does in the middle of a switch.
bool CanSwitch() { return DisplayReady || RunShell.reopenFailed; }
}  // namespace

bool CreateMainWindow(int32_t width, int32_t height) {
  // Resizable, at (0, 0), not yet shown; the outer size is the screen size.
  return ThePlatform->CreateMainWindow(WindowName, 0, 0, width, height, WindowProc);
}

bool OpenScreen(int32_t width, int32_t height, int32_t fullscreen) {
  ReportErrorTo = ReportError;  // presentation reports through the shell from now on
  if (ScreenWidth == 0 && ScreenHeight == 0) {
    ScreenWidth = width;
    ScreenHeight = height;
  }
  if (!CreateMainWindow(ScreenWidth, ScreenHeight)) return false;
  FrameWidth = width;
  FrameHeight = height;
  FrameBytes = width * height * 4;
  Windowed = fullscreen == 0 ? 1 : 0;
  ThePlatform->ShowWindow();
  WindowRect = ThePlatform->GetWindowRect();
  // A failed fullscreen start falls back to a window (and a failed window to fullscreen).
  if (!OpenDisplay() && !SwitchDisplay(1)) return false;
  if (!ThePlatform->CreateShortcutTable()) ReportError("init for keyboard-shortcut failed");
  DisplayReady = 1;
  return true;
}

void CloseScreen() {
  // The close handling releases the display and ends the process.
  WindowProc({MessageType::Close, 0, 0});
  ThePlatform->ExitProcess(0);  // not reached
  std::abort();
}

void ReportError(const char* text) {
  if (ThePlatform->WindowExists()) {
    // A fullscreen window must no longer cover the message box.
    ThePlatform->PlaceWindow({WindowRect.left, WindowRect.top, WindowRect.left + ScreenWidth,
                              WindowRect.top + ScreenHeight});
  }
  ThePlatform->ShowCursor(true);
  ThePlatform->ShowMessageBox("Error", text);
  ThePlatform->PostQuit();  // nothing acts on it; the caller decides whether the show goes on
}

void PumpMessages() {
  // Never blocks, and never looks at a quit request: the show ends only through the frame
  // loop or the close handling.
  Message message;
  while (ThePlatform->PeekMessage(&message)) WindowProc(message);
}

namespace {
void SwitchOnAltEnter() {
  if (SwitchDisplay(1)) return;
  ReportError("window-switching failed");
  if (SwitchDisplay(1)) return;  // back to the mode that worked
  ReportError("window-restore failed");
  ReleaseDisplay();
  ThePlatform->PostQuit();
  // Ending because neither mode can be shown is a failure, and says so in the exit code.
  ThePlatform->ExitProcess(FailureExitCode);
}
}  // namespace

intptr_t WindowProc(const Message& message) {
  switch (message.type) {
    case MessageType::KeyDown:
      KeyTable[message.wParam & 0xFF] = 1;
      ThePlatform->DefaultProcessing(message);
      return 0;
    case MessageType::KeyUp:
      KeyTable[message.wParam & 0xFF] = 0;
      ThePlatform->DefaultProcessing(message);
      return 0;
    case MessageType::Command:
      if ((message.wParam & 0xFFFF) != AltEnterCommand) {
        ThePlatform->DefaultProcessing(message);
        return 0;
      }
      if (CanSwitch()) {
        RunShell.reopenFailed = 0;  // the switch's own messages find the display closed
        SwitchOnAltEnter();
      }
      return 0;
    case MessageType::Move:
      if (Windowed && DisplayReady) UpdateBlitRects();
      return 0;
    case MessageType::Size:
      if (Windowed && CanSwitch()) {
        RunShell.reopenFailed = 0;
        ReleaseDisplay();
        TakeWindowSize();
        // Reopens in the same way at the new size. A failure leaves the display closed,
        // with no message; the next resize or Alt+Enter tries again.
        if (!SwitchDisplay(0)) RunShell.reopenFailed = 1;
      }
      return 0;
    case MessageType::Activate:
      if (Windowed) ThePlatform->DefaultProcessing(message);
      return 0;
    case MessageType::SetCursor:
      if (Windowed) {
        ThePlatform->DefaultProcessing(message);
      } else {
        ThePlatform->HideCursorForRequest();
      }
      return 0;
    case MessageType::Close:
    case MessageType::Destroy:
      ReleaseDisplay();
      ThePlatform->PostQuit();
      ThePlatform->ExitProcess(0);
      std::abort();  // ExitProcess does not return
    default:
      ThePlatform->DefaultProcessing(message);
      return 0;
  }
}

