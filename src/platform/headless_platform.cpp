/*
 * Simulates the window, display and sound ring in plain fields, so callers can read the outcome of
 * each operation back. Logged operations write their entry before testing for failure, so a
 * refused attempt still appears in the log. Display state builds up in steps: SetDisplayMode picks
 * the mode that CreateFlipChain needs, while the windowed path takes desktopFormat for both its
 * primary and its offscreen surface. Time moves only through tick, which also decides when
 * scripted messages join the queue. Ring calls finish in Log, whose mutex guards the call list and
 * wakes WaitUntil.
 */
#include "platform/headless_platform.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/ring_lock.h"

PixelFormatDesc HeadlessFormat(int32_t depth) {
  switch (depth) {
    case 32: return {32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    case 24: return {24, 0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    case 16: return {16, 0xF800u, 0x07E0u, 0x001Fu};
    case 15: return {15, 0x7C00u, 0x03E0u, 0x001Fu};
    default: return {static_cast<uint32_t>(depth), 0, 0, 0};  // palettised: no masks
  }
}

PixelFormatDesc HeadlessFormat555() { return {16, 0x7C00u, 0x03E0u, 0x001Fu}; }

// The match is on the exact string and nothing is used up, so an operation keeps failing until its
// name is taken out of the set.
bool HeadlessPlatform::Fails(const char* operation) { return failing.count(operation) != 0; }

// The pixel must lie inside an existing back surface, since nothing is checked here. With 2 bytes
// per pixel, bytes 0x34 0x12 give 0x34 | 0x12 << 8 = 0x1234.
uint32_t HeadlessPlatform::BackPixel(int32_t x, int32_t y) const {
  const uint8_t* p = back.data() + static_cast<size_t>(y) * backPitch +
                     static_cast<size_t>(x) * backBytesPerPixel;
  uint32_t value = 0;
  for (int32_t i = 0; i < backBytesPerPixel; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
  return value;
}

bool HeadlessPlatform::CreateMainWindow(const char*, int32_t x, int32_t y, int32_t width,
                                        int32_t height, WindowProcedure procedure) {
  calls.push_back("CreateMainWindow " + std::to_string(width) + "x" + std::to_string(height));
  if (Fails("CreateMainWindow")) return false;
  window = {x, y, x + width, y + height};
  windowCreated = true;
  procedure_ = procedure;
  return true;
}

void HeadlessPlatform::ShowWindow() { windowShown = true; }

// Takes a frame from both sides and the menu height once, never going below zero. With cxFrame 4,
// cyFrame 4 and cyMenu 20, a 648x508 window has a 640x480 client area.
Rect32 HeadlessPlatform::GetClientRect() {
  const int32_t w = window.Width() - 2 * frameMetrics.cxFrame;
  const int32_t h = window.Height() - 2 * frameMetrics.cyFrame - frameMetrics.cyMenu;
  return {0, 0, w > 0 ? w : 0, h > 0 ? h : 0};
}

void HeadlessPlatform::ClientToScreen(int32_t* x, int32_t* y) {
  *x += window.left + frameMetrics.cxFrame;
  *y += window.top + frameMetrics.cyFrame + frameMetrics.cyMenu;
}

void HeadlessPlatform::PlaceWindow(const Rect32& rect) {
  calls.push_back("PlaceWindow " + std::to_string(rect.left) + "," + std::to_string(rect.top) +
                  " " + std::to_string(rect.Width()) + "x" + std::to_string(rect.Height()));
  const Rect32 old = window;
  // Stored before the procedure runs, so a handler that asks for the window or client rectangle
  // already gets the new one.
  window = rect;
  windowShown = true;
  // The desktop tells the window about its own placement at once, inside the call.
  if (procedure_ && (old.left != rect.left || old.top != rect.top))
    procedure_({MessageType::Move, 0, 0});
  if (procedure_ && (old.Width() != rect.Width() || old.Height() != rect.Height()))
    procedure_({MessageType::Size, 0, 0});
}

// Unlike PlaceWindow, this only queues the messages: the procedure is not called here, and they
// come out later through PeekMessage, behind whatever was pending.
void HeadlessPlatform::UserPlaceWindow(const Rect32& rect) {
  const Rect32 old = window;
  window = rect;
  if (old.left != rect.left || old.top != rect.top) Post(MessageType::Move);
  if (old.Width() != rect.Width() || old.Height() != rect.Height()) Post(MessageType::Size);
}

void HeadlessPlatform::DefaultProcessing(const Message& message) {
  if (message.type == MessageType::SetCursor) calls.push_back("SetCursor arrow");
}

bool HeadlessPlatform::CreateShortcutTable() {
  calls.push_back("CreateShortcutTable");
  if (Fails("CreateShortcutTable")) return false;
  shortcutTable = true;
  return true;
}

// Due scripted messages first move to the back of the queue in list order, then one message is
// taken from the front. Later ones stay in the list for another call.
bool HeadlessPlatform::PeekMessage(Message* message) {
  for (auto it = scripted.begin(); it != scripted.end();) {
    if (it->first <= tick) {
      queue.push_back(it->second);
      it = scripted.erase(it);
    } else {
      ++it;
    }
  }
  // Without a shortcut table Alt+Enter is only a system key.
  while (!queue.empty()) {
    Message m = queue.front();
    queue.pop_front();
    // Decided when the message is taken, not when it was posted, so a table created in between
    // still lets a queued command through.
    if (m.type == MessageType::Command && m.wParam == AltEnterCommand && !shortcutTable) {
      m = {MessageType::SysKeyDown, VkReturn, 0};
    }
    *message = m;
    return true;
  }
  // Comes after the scripted list was examined, so a message that falls due now waits for the next
  // call. With tick 0, an advance of 16 and a message at 16, the first call returns false and the
  // second delivers it.
  tick += tickAdvancePerPump;  // once per message pump: a clock that moves once per pass
  return false;
}

void HeadlessPlatform::ShowMessageBox(const char* caption, const char* text) {
  calls.push_back(std::string("MessageBox ") + caption + ": " + text);
  messageBoxes.push_back(text);
}

void HeadlessPlatform::ExitProcess(int code) {
  calls.push_back("ExitProcess " + std::to_string(code));
  throw HeadlessExit{code};
}

bool HeadlessPlatform::CreateDevice() {
  calls.push_back("CreateDevice");
  if (Fails("CreateDevice")) return false;
  deviceCreated = true;
  return true;
}

bool HeadlessPlatform::SetCooperativeLevel(bool exclusiveFullscreen) {
  calls.push_back(exclusiveFullscreen ? "SetCooperativeLevel exclusive" : "SetCooperativeLevel normal");
  // The level is part of the name, so a test can make exclusive mode fail while the return to
  // normal still works.
  if (Fails(exclusiveFullscreen ? "SetCooperativeLevel exclusive" : "SetCooperativeLevel normal"))
    return false;
  exclusive = exclusiveFullscreen;
  return true;
}

bool HeadlessPlatform::SetDisplayMode(int32_t width, int32_t height, int32_t depth) {
  calls.push_back("SetDisplayMode " + std::to_string(width) + "x" + std::to_string(height) + "x" +
                  std::to_string(depth));
  for (const HeadlessMode& mode : modes) {
    if (mode.width == width && mode.height == height && mode.depth == depth) {
      // Points into the modes list, so that list must not be changed while a mode is set. When no
      // entry matches, the earlier mode stays current.
      currentMode = &mode;
      return true;
    }
  }
  return false;
}

void HeadlessPlatform::RestoreDisplayMode() {
  calls.push_back("RestoreDisplayMode");
  currentMode = nullptr;
}

void HeadlessPlatform::MakeBack(int32_t width, int32_t height, const PixelFormatDesc& format) {
  backBytesPerPixel = format.rgbBitCount == 15 ? 2 : static_cast<int32_t>((format.rgbBitCount + 7) / 8);
  backWidth = width;
  backHeight = height;
  // Rows are wider than their pixels, so code that mistakes width for pitch shows up. At 640
  // pixels, 16 bits and the default padding, the pitch is 640 * 2 + 12 = 1292 bytes.
  backPitch = width * backBytesPerPixel + pitchPadding;
  back.assign(static_cast<size_t>(backPitch) * height, 0xCD);  // never-written bytes stand out
}

bool HeadlessPlatform::CreateFlipChain() {
  calls.push_back("CreateFlipChain");
  if (Fails("CreateFlipChain") || !currentMode) return false;
  primary = true;
  primaryFormat = currentMode->format;
  MakeBack(currentMode->width, currentMode->height, primaryFormat);
  return true;
}

bool HeadlessPlatform::CreateWindowedPrimary() {
  calls.push_back("CreateWindowedPrimary");
  if (Fails("CreateWindowedPrimary")) return false;
  primary = true;
  primaryFormat = desktopFormat;
  return true;
}

bool HeadlessPlatform::CreateOffscreen(int32_t width, int32_t height) {
  calls.push_back("CreateOffscreen " + std::to_string(width) + "x" + std::to_string(height));
  if (Fails("CreateOffscreen") || width <= 0 || height <= 0) return false;
  MakeBack(width, height, desktopFormat);
  return true;
}

bool HeadlessPlatform::GetPixelFormat(PixelFormatDesc* format) {
  if (Fails("GetPixelFormat") || !primary) return false;
  *format = primaryFormat;
  return true;
}

void HeadlessPlatform::ReleaseBack() {
  // Only a surface that exists is logged, so repeated releases leave a single entry.
  if (!back.empty()) calls.push_back("ReleaseBack");
  back.clear();
  backWidth = backHeight = backPitch = 0;
}

void HeadlessPlatform::ReleasePrimary() {
  if (primary) calls.push_back("ReleasePrimary");
  primary = false;
}

bool HeadlessPlatform::LockBack(SurfaceLock* lock) {
  if (Fails("LockBack") || back.empty()) return false;
  lock->memory = back.data();
  lock->pitch = backPitch;
  locked = true;
  return true;
}

bool HeadlessPlatform::UnlockBack() {
  const bool wasLocked = locked;
  // Cleared even when the unlock is made to fail, so a second unlock without a new lock returns
  // false.
  locked = false;
  return wasLocked && !Fails("UnlockBack");
}

bool HeadlessPlatform::Flip() {
  // Counts attempts, including those that return false.
  ++flips;
  return primary && !Fails("Flip");
}

bool HeadlessPlatform::CopyToWindow(const Rect32& dest, const Rect32& source) {
  ++copies;
  lastCopyDest = dest;
  lastCopySource = source;
  return primary && !Fails("CopyToWindow");
}

uint32_t HeadlessPlatform::GetTickCount() {
  // The caller gets the time before the advance: with tick 100 and tickAdvance 5, two calls return
  // 100 and 105.
  const uint32_t now = tick;
  tick += tickAdvance;
  return now;
}

SoundRing* HeadlessPlatform::CreateSoundRing() {
  calls.push_back("CreateSoundRing");
  if (Fails("CreateSoundRing")) return nullptr;
  soundRings.push_back(std::make_unique<HeadlessSoundRing>());
  HeadlessSoundRing* ring = soundRings.back().get();
  ring->cursor = soundCursorAtStart;
  // The failing names are sampled once, here, so later changes to the set do not reach this ring.
  // The count is large enough to outlast any realistic number of locks.
  if (Fails("LockSoundRing")) ring->lockFailures = 1 << 30;
  ring->unlockFails = Fails("UnlockSoundRing");
  ring->playFails = Fails("PlaySoundRing");
  return ring;
}

// Takes the mutex itself, and std::mutex is not recursive, so callers must not hold it.
SoundResult HeadlessSoundRing::Log(Call call) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (released) ++usesAfterRelease;
  calls_.push_back(call);
  changed_.notify_all();
  return call.result;
}

std::vector<HeadlessSoundRing::Call> HeadlessSoundRing::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<uint8_t> HeadlessSoundRing::Memory() {
  std::lock_guard<std::mutex> lock(mutex_);
  return memory_;
}

int32_t HeadlessSoundRing::Count(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  int32_t n = 0;
  for (const Call& call : calls_) n += call.name == name ? 1 : 0;
  return n;
}

// The predicate runs with the mutex held. It must judge by the list it is given, as calling Calls,
// Count or Memory from inside it would deadlock.
bool HeadlessSoundRing::WaitUntil(const std::function<bool(const std::vector<Call>&)>& done) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done(calls_); });
}

SoundResult HeadlessSoundRing::GetPlayCursor(uint32_t* position) {
  // Raised before the wait, so a test can set hold and watch holding to know that a thread is
  // really stuck here.
  ++holding;
  while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  --holding;
  if (lost) return Log({"GetPlayCursor", SoundResult::Lost});
  *position = cursor % SoundRingBytes;
  return Log({"GetPlayCursor", SoundResult::Ok, *position});
}

SoundResult HeadlessSoundRing::Lock(uint32_t offset, uint32_t bytes, uint32_t flags, uint8_t** region1,
                                    uint32_t* length1, uint8_t** region2, uint32_t* length2) {
  // Copied before RingLockStretch gets pointers to offset and bytes, so the log keeps the request
  // as the caller made it.
  Call call{"Lock", SoundResult::Ok, offset, bytes};
  const bool valid = RingLockStretch(flags, &offset, &bytes);
  // The order matters: a lost ring or an invalid request uses up neither counter, and a pending
  // loss goes before a pending failure. The loss also sets lost, so later locks report Lost until
  // Restore succeeds.
  if (lost) {
    call.result = SoundResult::Lost;
  } else if (!valid) {
    call.result = SoundResult::Failed;
  } else if (lockLosses > 0) {
    --lockLosses;
    lost = true;
    call.result = SoundResult::Lost;
  } else if (lockFailures > 0) {
    --lockFailures;
    call.result = SoundResult::Failed;
  } else {
    // The lock ends with this branch, before Log below takes the same mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    SplitRingLock(memory_.data(), offset, bytes, &call.region1, &call.length1, &call.region2, &call.length2);
    *region1 = call.region1;
    *length1 = call.length1;
    *region2 = call.region2;
    *length2 = call.length2;
  }
  return Log(call);
}

SoundResult HeadlessSoundRing::Unlock(uint8_t* region1, uint32_t length1, uint8_t* region2, uint32_t length2) {
  Call call{"Unlock", unlockFails ? SoundResult::Failed : SoundResult::Ok};
  call.region1 = region1;
  call.length1 = length1;
  call.region2 = region2;
  call.length2 = length2;
  return Log(call);
}

SoundResult HeadlessSoundRing::Play() {
  if (playFails) return Log({"Play", SoundResult::Failed});
  playing = true;
  return Log({"Play", SoundResult::Ok});
}

// A failed restore leaves lost set, so the caller can try again. Success does not touch playing or
// the ring's bytes.
SoundResult HeadlessSoundRing::Restore() {
  if (restoreFails) return Log({"Restore", SoundResult::Failed});
  lost = false;
  return Log({"Restore", SoundResult::Ok});
}

void HeadlessSoundRing::Release() {
  // Logged before released is set, so the first Release does not count as a use after release,
  // while a second one does.
  Log({"Release", SoundResult::Ok});
  playing = false;
  released = true;  // kept for the test to look at; any later call counts as a use after release
}
