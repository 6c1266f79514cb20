// The in-memory backend: a display with a configurable mode list and pixel formats,
// scripted messages, a manual clock, and failures on demand. Unit tests and the offline
// tools run the show's own code on it. Every call that matters is logged in order, so a
// test can check what was tried and when.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

struct HeadlessMode {
  int32_t width, height, depth;
  PixelFormatDesc format;  // what the surfaces report while this mode is set
};

PixelFormatDesc HeadlessFormat(int32_t depth);  // the usual masks of a depth (16 is 5-6-5)
PixelFormatDesc HeadlessFormat555();            // 16 bits with a 5-bit green field

// Thrown by ExitProcess, so a test can see the process end and its exit code.
struct HeadlessExit {
  int code;
};

// The sound ring in memory. Nothing plays it: a test moves the play cursor by hand, reads
// what was written, and makes operations fail or the ring get lost on demand. Safe to
// drive from the test's thread while the streaming thread uses the ring; every call is
// logged under a lock (a test's convenience, not something a real device would do).
class HeadlessSoundRing : public SoundRing {
 public:
  struct Call {
    std::string name;  // "GetPlayCursor", "Lock", "Unlock", "Play", "Restore", "Release"
    SoundResult result;
    uint32_t offset = 0, bytes = 0;  // Lock: as asked
    uint32_t length1 = 0, length2 = 0;  // Lock: as given; Unlock: as handed back
    uint8_t* region1 = nullptr;
    uint8_t* region2 = nullptr;
  };

  // --- test controls; any thread, at any time ---
  std::atomic<uint32_t> cursor{0};
  std::atomic<bool> lost{false};             // position and lock report Lost until restored
  std::atomic<bool> restoreFails{false};     // Restore leaves the ring lost
  std::atomic<int32_t> lockFailures{0};      // the next N non-empty locks fail (not lost)
  std::atomic<int32_t> lockLosses{0};        // the next N non-empty locks lose the ring
  std::atomic<bool> unlockFails{false};
  std::atomic<bool> playFails{false};
  std::atomic<bool> hold{false};             // GetPlayCursor waits while set: a stuck device
  std::atomic<int32_t> holding{0};           // threads waiting inside GetPlayCursor now

  // --- what happened ---
  std::atomic<bool> playing{false};
  std::atomic<bool> released{false};
  std::atomic<int32_t> usesAfterRelease{0};  // calls made on the ring after its Release

  HeadlessSoundRing() : memory_(SoundRingBytes, 0) {}
  std::vector<Call> Calls();
  std::vector<uint8_t> Memory();             // a copy of the ring as it stands
  int32_t Count(const std::string& name);
  // Waits (up to a generous limit, against a hang) until done(calls) holds; false if not.
  bool WaitUntil(const std::function<bool(const std::vector<Call>&)>& done);

  SoundResult GetPlayCursor(uint32_t* cursor) override;
  SoundResult Lock(uint32_t offset, uint32_t bytes, uint32_t flags, uint8_t** region1,
                   uint32_t* length1, uint8_t** region2, uint32_t* length2) override;
  SoundResult Unlock(uint8_t* region1, uint32_t length1, uint8_t* region2, uint32_t length2) override;
  SoundResult Play() override;
  SoundResult Restore() override;
  void Release() override;
  ~HeadlessSoundRing() override = default;

 private:
  SoundResult Log(Call call);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
  std::vector<uint8_t> memory_;
};

class HeadlessPlatform : public Platform {
 public:
  // --- configuration ---
  std::vector<HeadlessMode> modes;          // the modes SetDisplayMode accepts
  PixelFormatDesc desktopFormat = HeadlessFormat(32);  // what a windowed primary reports
  FrameMetrics frameMetrics{0, 0, 0};
  std::set<std::string> failing;            // names of operations that fail (e.g. "Flip")
  uint32_t soundCursorAtStart = 0;          // the play cursor of every new sound ring
  uint32_t tick = 0;                        // the manual clock
  uint32_t tickAdvance = 0;                 // added after every GetTickCount
  uint32_t tickAdvancePerPump = 0;          // added each time the message queue runs dry
  int32_t pitchPadding = 12;                // extra bytes per surface row, so pitch != width
  // Messages that become pending once the clock reaches their time.
  std::vector<std::pair<uint32_t, Message>> scripted;

  // Sound rings made so far, kept (released or not) for the test to look at. Failures on
  // demand through `failing`: "CreateSoundRing" (no device), and for the rings made from
  // then on "LockSoundRing", "UnlockSoundRing", "PlaySoundRing".
  std::vector<std::unique_ptr<HeadlessSoundRing>> soundRings;
  HeadlessSoundRing* SoundRingMade() { return soundRings.empty() ? nullptr : soundRings.back().get(); }

  // --- what happened ---
  std::vector<std::string> calls;           // display and window operations, in order
  std::vector<std::string> messageBoxes;    // texts shown
  std::deque<Message> queue;                // pending messages
  Rect32 window{0, 0, 0, 0};
  bool windowCreated = false;
  bool windowShown = false;
  bool shortcutTable = false;
  int32_t cursorCount = 0;                  // ShowCursor display counter, as on the desktop
  int32_t quitPosts = 0;
  int32_t flips = 0, copies = 0;
  int32_t refreshWaits = 0;                 // frames that showed nothing and waited instead
  Rect32 lastCopyDest{}, lastCopySource{};
  bool deviceCreated = false;
  bool exclusive = false;
  const HeadlessMode* currentMode = nullptr;
  bool primary = false;
  PixelFormatDesc primaryFormat{};
  std::vector<uint8_t> back;                // the back surface's memory
  int32_t backWidth = 0, backHeight = 0, backPitch = 0, backBytesPerPixel = 0;
  bool locked = false;

  void Post(MessageType type, uint32_t wParam = 0, uint32_t lParam = 0) {
    queue.push_back({type, wParam, lParam});
  }
  // Pixel (x, y) of the back surface as its raw bytes, little-endian, in the low bits.
  uint32_t BackPixel(int32_t x, int32_t y) const;
  // Resizes or moves the window as a user would: new rectangle, then Size/Move messages.
  void UserPlaceWindow(const Rect32& rect);

  // --- Platform ---
  bool CreateMainWindow(const char* title, int32_t x, int32_t y, int32_t width, int32_t height,
                        WindowProcedure procedure) override;
  bool WindowExists() override { return windowCreated; }
  void ShowWindow() override;
  Rect32 GetWindowRect() override { return window; }
  Rect32 GetClientRect() override;
  void ClientToScreen(int32_t* x, int32_t* y) override;
  void PlaceWindow(const Rect32& rect) override;
  void ShowCursor(bool show) override { cursorCount += show ? 1 : -1; }
  void HideCursorForRequest() override { calls.push_back("SetCursor null"); }
  void DefaultProcessing(const Message& message) override;
  FrameMetrics GetFrameMetrics() override { return frameMetrics; }
  bool CreateShortcutTable() override;
  bool PeekMessage(Message* message) override;
  void ShowMessageBox(const char* caption, const char* text) override;
  void PostQuit() override { ++quitPosts; }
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
  bool HasSurfaces() override { return primary && !back.empty(); }
  bool LockBack(SurfaceLock* lock) override;
  bool UnlockBack() override;
  bool Flip() override;
  bool CopyToWindow(const Rect32& dest, const Rect32& source) override;
  void WaitForRefresh() override { ++refreshWaits; }  // the manual clock does not move

  SoundRing* CreateSoundRing() override;

  uint32_t GetTickCount() override;
  void Sleep(uint32_t milliseconds) override { tick += milliseconds; }

 private:
  bool Fails(const char* operation);
  void MakeBack(int32_t width, int32_t height, const PixelFormatDesc& format);
  WindowProcedure procedure_ = nullptr;
};
