// The platform layer: the few machine operations that the shell, the display and the
// sound output need, behind one small interface. Four backends implement it: SDL2 for the
// show on the Linux desktop (platform/sdl_platform.cpp), Win32 with DirectDraw and
// DirectSound for Windows (platform/win32_platform.cpp), a canvas and an audio worklet in
// a web page (platform/web_platform.cpp), and an in-memory one for tests and tools
// (platform/headless_platform.h). Main thread only, unless an operation says otherwise.
#pragma once

#include <cstdint>

#include "platform/virtual_keys.h"

struct Rect32 {
  int32_t left, top, right, bottom;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const Rect32&) const = default;
};

// Window messages, delivered in order to the shell's WindowProc. Keys carry Windows
// virtual-key codes (platform/virtual_keys.h).
enum class MessageType : uint32_t {
  KeyDown,     // wParam: virtual key
  KeyUp,       // wParam: virtual key
  SysKeyDown,  // keys pressed with Alt, and F10; these never touch the KeyTable
  SysKeyUp,
  Command,     // wParam: command id (1000 is Alt+Enter, sent only while the shortcut table exists)
  Move,
  Size,
  Activate,
  SetCursor,
  Close,
  Destroy,
};

struct Message {
  MessageType type;
  uint32_t wParam;
  uint32_t lParam;
};

// The command Alt+Enter sends once the shortcut table exists.
constexpr uint32_t AltEnterCommand = 1000;

// The largest window or screen side any backend offers. The show's 12.20 stretch needs
// sides below 2048, and its output image buffers are sized for a square of this side, so
// no size a backend can give makes the frame loop or presentation leave them.
constexpr int32_t MaxScreenSide = 2047;

using WindowProcedure = intptr_t (*)(const Message& message);

struct SurfaceLock {
  uint8_t* memory;
  int32_t pitch;  // bytes from one row to the next
};

struct PixelFormatDesc {
  uint32_t rgbBitCount;
  uint32_t redMask, greenMask, blueMask;
};

// The sound ring: a looping ring of 65 536 bytes of 44 100 Hz 16-bit stereo (16 384
// frames, 371.5 ms) that the device plays from, and that the streaming thread writes into
// behind the play cursor. Results: Ok, Lost when the device went away (Restore brings it
// back), Failed for anything else.
constexpr uint32_t SoundRingBytes = 65536;
constexpr uint32_t SoundRate = 44100;
constexpr uint32_t SoundFrameBytes = 4;  // left then right, signed 16-bit little-endian
constexpr uint32_t SoundLockEntire = 1;  // Lock flag: the whole ring, offset and size ignored

enum class SoundResult : int32_t { Ok = 0, Failed = -1, Lost = -2 };

class SoundRing {
 public:
  // Main thread: Play, Release, and Lock/Unlock before Play. The streaming thread: the play
  // cursor, Lock, Unlock and Restore while it runs. The two never use one ring at once.
  //
  // Offset of the next byte the device takes, in bytes; everything before it (back to one
  // ring) has been handed to the device. Leaves *cursor alone unless the result is Ok.
  virtual SoundResult GetPlayCursor(uint32_t* cursor) = 0;
  // Locks `bytes` bytes from `offset` for writing. The part that runs past the end of the
  // ring comes back as a second region at offset 0; without one, region 2 is null and 0.
  // An empty or oversized request fails. Leaves the regions alone unless the result is Ok.
  virtual SoundResult Lock(uint32_t offset, uint32_t bytes, uint32_t flags, uint8_t** region1,
                           uint32_t* length1, uint8_t** region2, uint32_t* length2) = 0;
  virtual SoundResult Unlock(uint8_t* region1, uint32_t length1, uint8_t* region2,
                             uint32_t length2) = 0;
  virtual SoundResult Play() = 0;     // from the play cursor, looping, until released
  virtual SoundResult Restore() = 0;  // after Lost: the device back, playing if it was
  virtual void Release() = 0;         // stops the sound; the ring is gone afterwards

 protected:
  virtual ~SoundRing() = default;
};

// Border sizes of a window (the Win32 frame metrics SM_CXFRAME, SM_CYFRAME, SM_CYMENU).
struct FrameMetrics {
  int32_t cxFrame, cyFrame, cyMenu;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Window. There is one top-level window; its rectangles are outer rectangles in screen
  // coordinates, except GetClientRect, which is (0, 0, client width, client height).
  virtual bool CreateMainWindow(const char* title, int32_t x, int32_t y, int32_t width,
                                int32_t height, WindowProcedure procedure) = 0;
  virtual bool WindowExists() = 0;
  virtual void ShowWindow() = 0;
  virtual Rect32 GetWindowRect() = 0;
  virtual Rect32 GetClientRect() = 0;
  virtual void ClientToScreen(int32_t* x, int32_t* y) = 0;
  // Places the window not topmost and shows it. Like the desktop's own placement, this may
  // deliver Move and Size messages to the window procedure before it returns.
  virtual void PlaceWindow(const Rect32& rect) = 0;
  virtual void ShowCursor(bool show) = 0;
  virtual void HideCursorForRequest() = 0;   // a cursor request answered with "no cursor"
  virtual void DefaultProcessing(const Message& message) = 0;
  virtual FrameMetrics GetFrameMetrics() = 0;
  virtual bool CreateShortcutTable() = 0;    // Alt+Enter gives command 1000 from now on
  virtual bool PeekMessage(Message* message) = 0;  // takes the next pending message, never waits
  virtual void ShowMessageBox(const char* caption, const char* text) = 0;
  virtual void PostQuit() = 0;
  [[noreturn]] virtual void ExitProcess(int code) = 0;

  // Display device. A fullscreen display has a mode and a flip chain; a windowed one a
  // primary surface clipped to the window and an offscreen back surface copied into it.
  virtual bool CreateDevice() = 0;
  virtual bool SetCooperativeLevel(bool exclusiveFullscreen) = 0;
  virtual bool SetDisplayMode(int32_t width, int32_t height, int32_t depth) = 0;
  virtual void RestoreDisplayMode() = 0;
  virtual bool CreateFlipChain() = 0;                         // primary with one back buffer
  virtual bool CreateWindowedPrimary() = 0;                   // primary with a clipper
  virtual bool CreateOffscreen(int32_t width, int32_t height) = 0;  // windowed back surface
  virtual bool GetPixelFormat(PixelFormatDesc* format) = 0;   // of the primary surface
  virtual void ReleaseBack() = 0;
  virtual void ReleasePrimary() = 0;
  virtual bool HasSurfaces() = 0;                             // primary and back both exist
  virtual bool LockBack(SurfaceLock* lock) = 0;
  virtual bool UnlockBack() = 0;
  virtual bool Flip() = 0;                                    // waits for vertical sync
  virtual bool CopyToWindow(const Rect32& dest, const Rect32& source) = 0;
  // For a frame that shows nothing: waits as a flip or copy would, until a refresh
  // interval (1/60 s) has passed since the last one, so the frame loop keeps its pace.
  virtual void WaitForRefresh() = 0;

  // Sound: the default device with a silent, stopped ring, or null when there is none.
  virtual SoundRing* CreateSoundRing() = 0;

  // Time: a 32-bit millisecond counter that wraps.
  virtual uint32_t GetTickCount() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
};

// The backend in use; set once by the program entry, a tool or a test.
extern Platform* ThePlatform;
