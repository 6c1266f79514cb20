// The web mapping of the platform layer.
// - The display offers one mode, 640 x 480 at 32 bits (XRGB, as the desktop's); the window
//   is 640 x 480 and never moves or changes size: the page scales the canvas, not the show.
// - Flip and copy hand the image to the page: the back surface is converted to RGBA into a
//   staging buffer, which the page copies out once per browser frame (ImageData cannot
//   live in shared memory). The show waits for that copy before it writes the staging
//   buffer again, so the browser's frames pace the show; a hidden page draws no frames,
//   and after 100 ms the show goes on by its clock and drops the images meanwhile.
// - The sound ring lives in the heap and the page's AudioWorklet plays it: it takes 128
//   frames at the play cursor on each render quantum and moves the cursor on, exactly the
//   part a sound device's callback plays on the desktop. A 128-frame quantum (512 bytes)
//   divides the ring.
// - The tick count is the browser's high-resolution clock, or, while the test hook has
//   made the clock manual, a value the page sets between passes.
#include "platform/web_platform.h"

#include <emscripten/emscripten.h>
#ifndef TRELVIN_WEB_TASKS
#include <emscripten/threading.h>
#include <pthread.h>
#endif

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rgba_row.h"
#include "platform/ring_lock.h"
#include "platform/thread.h"

namespace {
constexpr int32_t ImageWidth = 640;
constexpr int32_t ImageHeight = 480;

alignas(16) std::atomic<int32_t> Shared[WebSlotCount];

int32_t Load(int32_t slot) { return Shared[slot].load(std::memory_order_acquire); }
void Store(int32_t slot, int32_t value) { Shared[slot].store(value, std::memory_order_release); }

int32_t Address(const void* pointer) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(pointer));
}

void* AllocZeroed(size_t bytes) {
  void* memory = std::aligned_alloc(16, (bytes + 15) / 16 * 16);
  if (!memory) std::abort();  // the heap is sized for these at start; nothing else to do
  std::memset(memory, 0, bytes);
  return memory;
}
}  // namespace

static_assert(sizeof(std::atomic<int32_t>) == 4 && sizeof(std::atomic<uint8_t>) == 1,
              "the page reads the shared block as plain 32-bit words and bytes");
static_assert(sizeof(Message) == 12, "the page writes key messages as three words");

std::atomic<int32_t>* WebSharedBlock() { return Shared; }

extern "C" EMSCRIPTEN_KEEPALIVE int32_t* trelvin_web_shared() {
  return reinterpret_cast<int32_t*>(Shared);
}

#ifdef TRELVIN_WEB_TASKS
void WebWaitWhile(int32_t slot, int32_t value, double milliseconds) {
  WebTaskWait(&Shared[slot], value, milliseconds);
}

// The page runs only between the show's turns and reads the block then: nobody to wake.
void WebNotify(int32_t) {}

namespace {
// The page's side of the ring (Module.trelvinRing in web/page.js), which forwards to the
// worklet: a new silent ring at cursor 0, bytes written at an offset, playing or not.
EM_JS(void, PageRingReset, (), { Module.trelvinRing.reset(); });
EM_JS(void, PageRingWrite, (uint32_t offset, const uint8_t* bytes, uint32_t length),
      { Module.trelvinRing.write(offset, bytes, length); });
EM_JS(void, PageRingPlay, (int32_t playing), { Module.trelvinRing.play(playing !== 0); });
}  // namespace
#else
void WebWaitWhile(int32_t slot, int32_t value, double milliseconds) {
  emscripten_futex_wait(&Shared[slot], static_cast<uint32_t>(value),
                        milliseconds < 0 ? INFINITY : milliseconds);
}

void WebNotify(int32_t slot) { emscripten_futex_wake(&Shared[slot], INT_MAX); }
#endif

// The ring and one freshness flag per 32-byte block. Unlock raises the flags of the blocks
// the streaming thread wrote; the worklet clears them as it plays. A quantum whose flags
// are not all up when its turn comes plays bytes from the lap before: an underrun, which
// the worklet counts. The silence written before Play raises them all, so the first lap,
// which plays that silence by design, counts as written.
//
// One static ring serves every run: the worklet may still be inside a quantum when the
// show releases it, and then reads bytes that still belong to the ring.
class WebSoundRing : public SoundRing {
 public:
  SoundResult GetPlayCursor(uint32_t* cursor) override {
    *cursor = static_cast<uint32_t>(Load(WebPlayCursor)) & (SoundRingBytes - 1);
    return SoundResult::Ok;
  }
  SoundResult Lock(uint32_t offset, uint32_t bytes, uint32_t flags, uint8_t** region1,
                   uint32_t* length1, uint8_t** region2, uint32_t* length2) override {
    return LockRingMemory(memory_, offset, bytes, flags, region1, length1, region2, length2);
  }
  SoundResult Unlock(uint8_t* region1, uint32_t length1, uint8_t* region2, uint32_t length2) override {
    MarkFresh(region1, length1);
    MarkFresh(region2, length2);
    return SoundResult::Ok;
  }
  SoundResult Play() override {
    Store(WebRingPlaying, 1);
#ifdef TRELVIN_WEB_TASKS
    PageRingPlay(1);
#endif
    return SoundResult::Ok;
  }
  SoundResult Restore() override { return SoundResult::Ok; }  // a page's ring is never lost
  void Release() override {
    Store(WebRingPlaying, 0);
#ifdef TRELVIN_WEB_TASKS
    PageRingPlay(0);
#endif
    in_use_ = false;
  }

  // A silent, stopped ring at cursor 0 for a new run; null while the last one is held.
  static WebSoundRing* Take() {
    static WebSoundRing ring;
    if (ring.in_use_) return nullptr;
    ring.in_use_ = true;
    std::memset(ring.memory_, 0, sizeof ring.memory_);
    for (auto& flag : ring.fresh_) flag.store(0, std::memory_order_relaxed);
    Store(WebRingPlaying, 0);
    Store(WebPlayCursor, 0);
    Store(WebFramesPlayed, 0);
    Store(WebUnderruns, 0);
    Store(WebLateUnderruns, 0);
    Store(WebFreshAddress, Address(ring.fresh_));
    Store(WebRingAddress, Address(ring.memory_));
#ifdef TRELVIN_WEB_TASKS
    PageRingReset();
#endif
    return &ring;
  }

 private:
  void MarkFresh(const uint8_t* region, uint32_t length) {
    if (!region || length == 0) return;
    const uint32_t offset = static_cast<uint32_t>(region - memory_);
    // Writes cover whole blocks (the streaming thread works in multiples of 32 bytes).
    for (uint32_t block = offset / WebRingBlock; block < (offset + length) / WebRingBlock; ++block)
      fresh_[block].store(1, std::memory_order_release);
#ifdef TRELVIN_WEB_TASKS
    PageRingWrite(offset, region, length);
#endif
  }

  alignas(16) uint8_t memory_[SoundRingBytes];
  std::atomic<uint8_t> fresh_[SoundRingBytes / WebRingBlock];
  bool in_use_ = false;
};

WebPlatform::WebPlatform() {
  staging_ = static_cast<uint8_t*>(AllocZeroed(size_t{ImageWidth} * ImageHeight * 4));
  histogram_ = static_cast<uint32_t*>(AllocZeroed(sizeof(uint32_t) * WebHistogramBins));
  keys_ = static_cast<Message*>(AllocZeroed(sizeof(Message) * WebKeyEntries));
  slowPasses_ = static_cast<int32_t*>(AllocZeroed(sizeof(int32_t) * 2 * WebSlowPassEntries));
  Store(WebImageWidth, ImageWidth);
  Store(WebImageHeight, ImageHeight);
  Store(WebPassHistogram, Address(histogram_));
  Store(WebKeyQueue, Address(keys_));
  Store(WebSlowPasses, Address(slowPasses_));
  Store(WebStagingAddress, Address(staging_));
}

WebPlatform::~WebPlatform() {
  ReleaseBack();
  std::free(staging_);
  std::free(histogram_);
  std::free(keys_);
  std::free(slowPasses_);
}

void WebPlatform::ResetForRun() {
  ReleaseBack();
  windowCreated_ = false;
  window_ = {0, 0, 0, 0};
  fullscreen_ = primary_ = locked_ = endPump_ = false;
  passStart_ = -1;
  std::memset(histogram_, 0, sizeof(uint32_t) * WebHistogramBins);
  Store(WebPassCount, 0);
  Store(WebPassMaxMicros, 0);
  Store(WebPassLastMicros, 0);
  Store(WebPassMaxIndex, 0);
  Store(WebSlowPassCount, 0);
  // The manual clock starts every run afresh: at tick 0, with no pass asked for or made.
  Store(WebManualTick, 0);
  Store(WebManualRequests, 0);
  Store(WebManualDone, 0);
  // Keys pressed between runs (the Escape that ended the last one) are not this run's.
  Store(WebKeyRead, Load(WebKeyWrite));
}

bool WebPlatform::CreateMainWindow(const char*, int32_t x, int32_t y, int32_t width,
                                   int32_t height, WindowProcedure) {
  window_ = {x, y, x + width, y + height};
  windowCreated_ = true;
  return true;
}

void WebPlatform::ClientToScreen(int32_t* x, int32_t* y) {
  *x += window_.left;
  *y += window_.top;
}

// The page shows the same 640 x 480 canvas whatever the show asks for, so a placement
// only records the rectangle; no size or move message follows.
void WebPlatform::PlaceWindow(const Rect32& rect) {
  fullscreen_ = false;
  window_ = rect;
}

// A key down ends the pump that takes it, so the frame loop sees the key held for at least
// one pass even when its key up is already queued (a tap quicker than a frame).
bool WebPlatform::PeekMessage(Message* message) {
  if (endPump_) {
    endPump_ = false;
    return false;
  }
  const int32_t read = Load(WebKeyRead);
  if (read == Load(WebKeyWrite)) return false;
  *message = keys_[static_cast<uint32_t>(read) % WebKeyEntries];
  Store(WebKeyRead, read + 1);
  endPump_ = message->type == MessageType::KeyDown || message->type == MessageType::SysKeyDown;
  return true;
}

// Text on standard error reaches the browser's console as an error.
void WebPlatform::ShowMessageBox(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

// A run ends by ending its thread; the thread that started it then tells the page, which
// shows its end screen. Other threads (the streaming thread) are left as they are, as a
// process end would leave them; the next run stops them first.
void WebPlatform::ExitProcess(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  Store(WebExitCode, code);
#ifdef TRELVIN_WEB_TASKS
  WebTaskExit();
#else
  pthread_exit(nullptr);
#endif
}

bool WebPlatform::SetDisplayMode(int32_t width, int32_t height, int32_t depth) {
  if (width != ImageWidth || height != ImageHeight || depth != 32) return false;
  fullscreen_ = true;
  return true;
}

bool WebPlatform::CreateFlipChain() {
  if (!fullscreen_) return false;
  primary_ = true;
  return CreateOffscreen(ImageWidth, ImageHeight);
}

bool WebPlatform::CreateWindowedPrimary() {
  primary_ = true;
  return true;
}

bool WebPlatform::CreateOffscreen(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > MaxScreenSide || height > MaxScreenSide) return false;
  ReleaseBack();
  back_ = static_cast<uint32_t*>(AllocZeroed(size_t(width) * size_t(height) * 4));
  backWidth_ = width;
  backHeight_ = height;
  Store(WebBackAddress, Address(back_));
  return true;
}

bool WebPlatform::GetPixelFormat(PixelFormatDesc* format) {
  if (!primary_) return false;
  *format = {32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu};
  return true;
}

void WebPlatform::ReleaseBack() {
  Store(WebBackAddress, 0);
  std::free(back_);
  back_ = nullptr;
  backWidth_ = backHeight_ = 0;
  locked_ = false;
}

bool WebPlatform::LockBack(SurfaceLock* lock) {
  if (!back_) return false;
  lock->memory = reinterpret_cast<uint8_t*>(back_);
  lock->pitch = backWidth_ * 4;
  locked_ = true;
  return true;
}

bool WebPlatform::UnlockBack() {
  if (!back_ || !locked_) return false;
  locked_ = false;
  return true;
}

bool WebPlatform::Flip() {
  if (!primary_ || !back_) return false;
  return Present();
}

bool WebPlatform::CopyToWindow(const Rect32&, const Rect32&) {
  if (!primary_ || !back_) return false;
  return Present();
}

// A pass runs from the return of one presentation to the start of the next: the message
// pump, the drawing and the conversion, without the waits for the page.
void WebPlatform::NotePassStart() { passStart_ = emscripten_get_now(); }

bool WebPlatform::Present() {
  if (passStart_ >= 0) {
    const double micros = (emscripten_get_now() - passStart_) * 1000.0;
    const int32_t whole = micros >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(micros);
    const int32_t bin = whole / 10 < WebHistogramBins ? whole / 10 : WebHistogramBins - 1;
    ++histogram_[bin];
    // Which passes were slow, not only how many: the first ones of a run are logged, so
    // a stall can be laid beside what the show was doing then.
    const int32_t pass = Load(WebPassCount) + 1;
    const int32_t slow = Load(WebSlowPassCount);
    if (whole >= WebSlowPassMicros && slow < WebSlowPassEntries) {
      slowPasses_[2 * slow] = pass;
      slowPasses_[2 * slow + 1] = whole;
      Store(WebSlowPassCount, slow + 1);
    }
    Store(WebPassLastMicros, whole);
    if (whole > Load(WebPassMaxMicros)) {
      Store(WebPassMaxMicros, whole);
      Store(WebPassMaxIndex, pass);
    }
    Store(WebPassCount, pass);
  }
  const bool manual = Load(WebManualClock) != 0;
  // The page takes the previous image on its next frame; until then the staging buffer is
  // its. A manual clock waits as long as it takes: every pass must reach the canvas.
  const int32_t produced = Load(WebFramesProduced);
  for (int32_t consumed = Load(WebFramesConsumed); consumed != produced; consumed = Load(WebFramesConsumed)) {
    if (!manual) {
      WebWaitWhile(WebFramesConsumed, consumed, 100);
      break;
    }
    WebWaitWhile(WebFramesConsumed, consumed, -1);
  }
  if (Load(WebFramesConsumed) == produced) {
    // The image is the window's 640 x 480: the top-left of the back surface.
    const int32_t rows = backHeight_ < ImageHeight ? backHeight_ : ImageHeight;
    const int32_t columns = backWidth_ < ImageWidth ? backWidth_ : ImageWidth;
    if (rows < ImageHeight || columns < ImageWidth) std::memset(staging_, 0, size_t{ImageWidth} * ImageHeight * 4);
    for (int32_t y = 0; y < rows; ++y) {
      const uint32_t* source = back_ + size_t(y) * size_t(backWidth_);
      ConvertRowRgba(staging_ + size_t(y) * ImageWidth * 4, source, columns);
    }
    Store(WebFramesProduced, produced + 1);
  }
  if (manual) {
    // The test hook reads the canvas and the back surface now, then sets the next time.
    const int32_t done = Load(WebManualDone) + 1;
    Store(WebManualDone, done);
    WebNotify(WebManualDone);
    for (int32_t requests = Load(WebManualRequests); requests < done; requests = Load(WebManualRequests))
      WebWaitWhile(WebManualRequests, requests, -1);
  }
  NotePassStart();
  return true;
}

// Without a sound output the page says so before the start, and the run is silent, as the
// desktop's is without a device.
SoundRing* WebPlatform::CreateSoundRing() {
  if (Load(WebNoSound) != 0) return nullptr;
  return WebSoundRing::Take();
}

uint32_t WebPlatform::GetTickCount() {
  if (Load(WebManualClock) != 0) return static_cast<uint32_t>(Load(WebManualTick));
  return static_cast<uint32_t>(static_cast<uint64_t>(emscripten_get_now()));
}

void WebPlatform::Sleep(uint32_t milliseconds) { SleepMilliseconds(milliseconds); }
