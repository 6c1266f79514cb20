// The SDL2 backend of the platform layer: the real window, display, keyboard and sound.
// Main thread only, except the sound ring (see SoundRing).
#pragma once

#include <SDL.h>

#include "platform/platform.h"

struct SdlOptions {
  // A mode the display does not offer is shown on the desktop, scaled. Off, only the
  // display's own modes are taken (a test stands for a display without emulation).
  bool emulateModes = true;
  // Surfaces larger than this a side fail, as on a device with a small texture limit
  // (a test stands for one, to make a reopen after a resize fail). 0: no limit of our own.
  int32_t maxSurfaceSide = 0;
};

class SdlSoundRing;

// The SDL texture format whose bytes the row converter of a display depth writes.
uint32_t SdlTextureFormat(int32_t depth);

class SdlPlatform : public Platform {
 public:
  // Sets the sound server's buffer in the environment and the desktop's priority broker:
  // make the backend before SDL or any other thread starts.
  explicit SdlPlatform(SdlOptions options = {});
  ~SdlPlatform() override;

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
  FrameMetrics GetFrameMetrics() override { return {0, 0, 0}; }
  bool CreateShortcutTable() override;
  bool PeekMessage(Message* message) override;
  void ShowMessageBox(const char* caption, const char* text) override;
  void PostQuit() override {}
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
  bool HasSurfaces() override { return renderer_ != nullptr && texture_ != nullptr; }
  bool LockBack(SurfaceLock* lock) override;
  bool UnlockBack() override;
  bool Flip() override;
  bool CopyToWindow(const Rect32& dest, const Rect32& source) override;
  void WaitForRefresh() override;

  SoundRing* CreateSoundRing() override;
  // The audio device of the ring in use, 0 when there is none (a test announces its removal).
  uint32_t SoundDevice() const;

  uint32_t GetTickCount() override { return SDL_GetTicks(); }
  void Sleep(uint32_t milliseconds) override { SDL_Delay(milliseconds); }

 private:
  bool CreateRenderer();
  bool MakeTexture(int32_t width, int32_t height, uint32_t format);
  void Present();
  bool TranslateEvent(const SDL_Event& event, Message* message);

  SdlOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool videoReady_ = false;
  bool shortcutTable_ = false;
  bool locked_ = false;
  int32_t cursorCount_ = 0;
  // The mode in use while fullscreen: its size and SDL pixel format, and whether it is a
  // real display mode or the desktop scaled to show that size.
  int32_t modeWidth_ = 0, modeHeight_ = 0;
  uint32_t modeFormat_ = 0;
  bool fullscreen_ = false;
  // Placement the program asked for or was told of. The desktop's answers to our own
  // placement arrive later as events; those that match are not passed on, so a switch
  // does not start another one.
  Rect32 known_{0, 0, 0, 0};
  uint64_t lastPresent_ = 0;
  // The ring of the sound device in use, so that its removal can mark it lost.
  SdlSoundRing* soundRing_ = nullptr;
  friend class SdlSoundRing;
};
