// The Win32 backend of the platform layer: the real window and its procedure, DirectDraw
// for the display and DirectSound for the sound ring, built with mingw-w64 for Windows.
// Main thread only, except the sound ring (see SoundRing).
#pragma once

#include <windows.h>
#include <mmsystem.h>  // WAVEFORMATEX, which <dsound.h> needs
#include <ddraw.h>
#include <dsound.h>

#include <cstdint>
#include <vector>

// <windows.h> maps PeekMessage to PeekMessageA; here it is the platform's operation.
#undef PeekMessage

#include "platform/platform.h"

// Failures on demand, for a test build of the show: what the desktop under test cannot
// provoke by itself. The show is built with none of them; it reads no configuration.
struct Win32Faults {
  bool noDisplayDevice = false;       // DirectDraw cannot be created
  bool refuseSurfacesLater = false;   // once the first display is released, no primary surface can be made
  uint32_t loseSurfacesAtLock = 0;    // the back surface's n-th Lock (1 = first) reports it lost
  uint32_t loseSoundAtRead = 0;       // the ring's n-th play cursor read reports it lost
};

// What the backend went through that the show itself does not see: lost surfaces and
// rings and their restoring. Read by a test build; the show leaves it unset.
using Win32Note = void (*)(const char* event);

class Win32SoundRing;

class Win32Platform : public Platform {
 public:
  explicit Win32Platform(Win32Faults faults = {}, Win32Note note = nullptr);
  ~Win32Platform() override;

  bool CreateMainWindow(const char* title, int32_t x, int32_t y, int32_t width, int32_t height,
                        WindowProcedure procedure) override;
  bool WindowExists() override { return window_ != nullptr; }
  void ShowWindow() override;
  Rect32 GetWindowRect() override;
  Rect32 GetClientRect() override;
  void ClientToScreen(int32_t* x, int32_t* y) override;
  void PlaceWindow(const Rect32& rect) override;
  void ShowCursor(bool show) override;
  void HideCursorForRequest() override;
  void DefaultProcessing(const Message& message) override;
  FrameMetrics GetFrameMetrics() override;
  bool CreateShortcutTable() override;
  bool PeekMessage(Message* message) override;
  void ShowMessageBox(const char* caption, const char* text) override;
  // A box that informs (no error icon): what --help and --version ask to see.
  void ShowInformation(const char* caption, const char* text);
  void PostQuit() override;
  [[noreturn]] void ExitProcess(int code) override;

  bool CreateDevice() override;
  bool SetCooperativeLevel(bool exclusiveFullscreen) override;
  bool SetDisplayMode(int32_t width, int32_t height, int32_t depth) override;
  void RestoreDisplayMode() override;
  bool CreateFlipChain() override;
  bool CreateWindowedPrimary() override;
  bool CreateOffscreen(int32_t width, int32_t height) override;
  bool GetPixelFormat(PixelFormatDesc* format) override;
  void ReleaseBack() override;
  void ReleasePrimary() override;
  bool HasSurfaces() override { return primary_ != nullptr && back_ != nullptr; }
  bool LockBack(SurfaceLock* lock) override;
  bool UnlockBack() override;
  bool Flip() override;
  bool CopyToWindow(const Rect32& dest, const Rect32& source) override;
  // Nothing was shown this pass: the rest of a 1/60 s interval, as after a present that
  // waited for nothing.
  void WaitForRefresh() override;

  SoundRing* CreateSoundRing() override;

  uint32_t GetTickCount() override;
  void Sleep(uint32_t milliseconds) override;

 private:
  void ShowBox(const char* caption, const char* text, unsigned icon);
  // One message on its way through the shell's procedure, so that DefaultProcessing can
  // hand exactly it to DefWindowProcA. Messages nest (a placement sends more), hence a stack.
  struct Dispatch {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool defaulted;
    LRESULT result;
  };

  static LRESULT CALLBACK WindowProcedureEntry(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void RestoreLostSurfaces();
  void Paced(int64_t before);
  void Note(const char* event) const;

  Win32Faults faults_;
  Win32Note note_;
  HINSTANCE instance_ = nullptr;
  HWND window_ = nullptr;
  HACCEL shortcuts_ = nullptr;
  WindowProcedure procedure_ = nullptr;
  std::vector<Dispatch> dispatching_;

  IDirectDraw* directDraw_ = nullptr;
  IDirectDrawSurface* primary_ = nullptr;
  IDirectDrawSurface* back_ = nullptr;
  bool fullscreen_ = false;        // the primary surface is a flip chain
  bool surfacesRefused_ = false;   // the refuseSurfacesLater fault has struck
  uint32_t locks_ = 0;

  int64_t frequency_ = 0;          // performance counter ticks per second
  int64_t lastPresent_ = 0;
  bool timerPeriodSet_ = false;

  friend class Win32SoundRing;
};
