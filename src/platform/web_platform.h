// The web backend of the platform layer: the show compiled to WebAssembly with threads.
// The show's main thread runs in a worker (so the frame loop may block), the streaming
// thread is a real thread beside it, and the browser's main thread only presents, plays
// and forwards input. The two sides meet in one block of 32-bit words in the shared heap
// (WebShared) that the page reads and writes with Atomics; web/page.js names the same
// slots. Nothing here calls into JavaScript, so no call ever waits for the browser's
// main thread, which may be busy or throttled (the single-threaded form below apart).
//
// Where the browser gives the page no shared memory, the same show is built without
// threads (TRELVIN_WEB_TASKS, see web_tasks.h) and runs in the page's own thread: the block
// is then plain memory that the page reads between the show's turns, waits are turns given
// to the other tasks, and the sound ring's writes are handed to the page (which posts them
// to its worklet), since a worklet cannot see memory that is not shared.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "platform/web_tasks.h"

// Slots of the shared block. The page finds the block through trelvin_web_shared().
// Keep in step with the list in web/page.js.
enum WebSlot : int32_t {
  WebState = 0,         // WebStateLoading .. WebStateEnded, set by the show's side
  WebStartRequests,     // raised by the page on each start click (futex-notified)
  WebExitCode,          // the code the last run ended with
  WebFramesProduced,    // images written to the staging buffer
  WebFramesConsumed,    // images the page has copied out of it (futex-notified)
  WebStagingAddress,    // 640 x 480 RGBA bytes, the form ImageData takes
  WebImageWidth,
  WebImageHeight,
  WebRingAddress,       // the ring's bytes, 0 while there is no ring
  WebRingPlaying,       // 1 from Play until Release
  WebPlayCursor,        // byte offset of the next byte the worklet takes; the worklet moves it
  WebFreshAddress,      // one flag byte per 32-byte block of the ring, see WebSoundRing
  WebFramesPlayed,      // sound frames the worklet has taken since Play (wraps)
  WebUnderruns,         // 128-frame quanta the worklet found not yet written, all told
  WebLateUnderruns,     // the same, once the first 100 ms (4 410 frames) have played
  WebManualClock,       // 1: the tick count is the page's (test hook), set before the start
  WebManualTick,        // the tick count while the clock is manual
  WebManualRequests,    // raised by the page after it sets WebManualTick (futex-notified)
  WebManualDone,        // the request whose pass has been presented
  WebBackAddress,       // the back surface's words, as presentation wrote them
  WebPassCount,         // passes timed so far in this run
  WebPassMaxMicros,     // the longest pass, µs
  WebPassLastMicros,
  WebPassHistogram,     // address of WebHistogramBins counters of 10 µs each, the last open
  WebKeyWrite,          // key queue: the page writes entries and then moves this on
  WebKeyRead,           // the show's side takes entries and moves this on
  WebKeyQueue,          // address of WebKeyEntries entries of 3 words (type, wParam, lParam)
  WebRuns,              // runs started since the page loaded
  WebReduceFlashing,    // 1: the next run is shown with reduced flashing, set before the start
  WebPassMaxIndex,      // which pass (counted from 1) was the longest
  WebSlowPasses,        // address of WebSlowPassEntries pairs (pass number, µs), passes over 4 ms
  WebSlowPassCount,     // entries written there in this run (the first ones only)
  WebNoSound,           // 1: the page has no sound output; the next run is silent
  WebSlotCount
};

enum WebStateValue : int32_t {
  WebStateLoading = 0,  // decoding the song
  WebStateReady = 1,    // waiting for the start click
  WebStateRunning = 2,
  WebStateEnded = 3,    // the run is over; a new start request runs it again
};

constexpr int32_t WebHistogramBins = 2000;  // 0 .. 20 ms in steps of 10 µs
constexpr int32_t WebKeyEntries = 64;
constexpr int32_t WebSlowPassEntries = 256;
constexpr int32_t WebSlowPassMicros = 4000;  // a pass this long or longer is logged
constexpr uint32_t WebRingBlock = 32;       // bytes per freshness flag

// The block itself, zeroed at start.
std::atomic<int32_t>* WebSharedBlock();
extern "C" int32_t* trelvin_web_shared();

// Blocks the calling worker until *slot differs from `value` or `milliseconds` pass
// (negative: no time limit). The page wakes it with Atomics.notify.
void WebWaitWhile(int32_t slot, int32_t value, double milliseconds);
void WebNotify(int32_t slot);

class WebSoundRing;

// Thrown nowhere: a run ends by ending its thread (see ExitProcess).
class WebPlatform : public Platform {
 public:
  WebPlatform();
  ~WebPlatform() override;

  // Between runs on the controlling thread: forget the last run's window and surfaces.
  void ResetForRun();

  bool CreateMainWindow(const char* title, int32_t x, int32_t y, int32_t width, int32_t height,
                        WindowProcedure procedure) override;
  bool WindowExists() override { return windowCreated_; }
  void ShowWindow() override {}
  Rect32 GetWindowRect() override { return window_; }
  Rect32 GetClientRect() override { return {0, 0, window_.Width(), window_.Height()}; }
  void ClientToScreen(int32_t* x, int32_t* y) override;
  void PlaceWindow(const Rect32& rect) override;
  void ShowCursor(bool) override {}
  void HideCursorForRequest() override {}
  void DefaultProcessing(const Message&) override {}
  FrameMetrics GetFrameMetrics() override { return {0, 0, 0}; }
  bool CreateShortcutTable() override { return true; }
  bool PeekMessage(Message* message) override;
  void ShowMessageBox(const char* caption, const char* text) override;
  void PostQuit() override {}
  [[noreturn]] void ExitProcess(int code) override;

  bool CreateDevice() override { return true; }
  bool SetCooperativeLevel(bool) override { return windowCreated_; }
  bool SetDisplayMode(int32_t width, int32_t height, int32_t depth) override;
  void RestoreDisplayMode() override { fullscreen_ = false; }
  bool CreateFlipChain() override;
  bool CreateWindowedPrimary() override;
  bool CreateOffscreen(int32_t width, int32_t height) override;
  bool GetPixelFormat(PixelFormatDesc* format) override;
  void ReleaseBack() override;
  void ReleasePrimary() override { primary_ = false; }
  bool HasSurfaces() override { return primary_ && back_ != nullptr; }
  bool LockBack(SurfaceLock* lock) override;
  bool UnlockBack() override;
  bool Flip() override;
  bool CopyToWindow(const Rect32& dest, const Rect32& source) override;
  // Nothing was shown this pass: wait a refresh interval (the page's frames are not
  // waited for, since no image is on its way to them).
  void WaitForRefresh() override { Sleep(16); }

  SoundRing* CreateSoundRing() override;

  uint32_t GetTickCount() override;
  void Sleep(uint32_t milliseconds) override;

 private:
  bool Present();
  void NotePassStart();

  bool windowCreated_ = false;
  Rect32 window_{0, 0, 0, 0};
  bool fullscreen_ = false;
  bool primary_ = false;
  bool locked_ = false;
  bool endPump_ = false;         // the last message taken was a key down
  uint32_t* back_ = nullptr;     // the back surface, backWidth_ x backHeight_ words
  int32_t backWidth_ = 0, backHeight_ = 0;
  uint8_t* staging_ = nullptr;   // 640 x 480 RGBA for the page
  double passStart_ = -1;        // when the current pass began, ms; -1 before the first
  uint32_t* histogram_ = nullptr;
  int32_t* slowPasses_ = nullptr;  // WebSlowPassEntries pairs: which pass, how long (µs)
  Message* keys_ = nullptr;
};
