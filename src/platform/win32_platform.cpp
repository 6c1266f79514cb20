// Win32 mapping of the platform layer.
// - The window is a Win32 window of its own class; its procedure turns the messages the
//   show cares about into the platform's messages and hands them to the shell's procedure,
//   which hands anything it does not finish back to DefWindowProcA.
// - The message pump takes every message pending for the window, offers it to the
//   one-entry shortcut table (Alt+Enter gives command 1000) and dispatches the rest, so
//   the shell's procedure runs inside PeekMessage; nothing is left to return.
// - The display is DirectDraw: an exclusive fullscreen mode with a flip chain, or a
//   windowed primary surface with a clipper and an offscreen back surface copied with Blt.
// - Surfaces that the system took away (another program took the display) are restored
//   when a Lock finds them lost; that frame is dropped and the next one is drawn again.
// - Flip and Blt wait for the display where it lets them; where a present comes back at
//   once (a windowed Blt, a display without vertical sync) the rest of a 1/60 s interval
//   is waited for, so the show never spins a core for nothing.
// - The sound ring is a DirectSound secondary buffer of 65 536 bytes, looping.
#include "platform/win32_platform.h"

#include <cstdio>
#include <cstdlib>

// The names of platform/virtual_keys.h are the system's own codes.
static_assert(VkBack == VK_BACK && VkTab == VK_TAB && VkReturn == VK_RETURN && VkShift == VK_SHIFT &&
              VkControl == VK_CONTROL && VkMenu == VK_MENU && VkPause == VK_PAUSE && VkEscape == VK_ESCAPE &&
              VkSpace == VK_SPACE && VkPrior == VK_PRIOR && VkNext == VK_NEXT && VkEnd == VK_END &&
              VkHome == VK_HOME && VkLeft == VK_LEFT && VkUp == VK_UP && VkRight == VK_RIGHT &&
              VkDown == VK_DOWN && VkInsert == VK_INSERT && VkDelete == VK_DELETE && VkF1 == VK_F1);

namespace {

Win32Platform* Instance = nullptr;

Rect32 FromRect(const RECT& r) {
  return {static_cast<int32_t>(r.left), static_cast<int32_t>(r.top), static_cast<int32_t>(r.right),
          static_cast<int32_t>(r.bottom)};
}

RECT ToRect(const Rect32& r) { return {r.left, r.top, r.right, r.bottom}; }

template <typename T>
void ReleaseAndForget(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// The messages the shell sees; false for those that go straight to DefWindowProcA.
bool Translate(UINT message, WPARAM wParam, LPARAM lParam, Message* out) {
  const uint32_t w = static_cast<uint32_t>(wParam);
  const uint32_t l = static_cast<uint32_t>(lParam);
  switch (message) {
    case WM_KEYDOWN: *out = {MessageType::KeyDown, w, l}; return true;
    case WM_KEYUP: *out = {MessageType::KeyUp, w, l}; return true;
    case WM_SYSKEYDOWN: *out = {MessageType::SysKeyDown, w, l}; return true;
    case WM_SYSKEYUP: *out = {MessageType::SysKeyUp, w, l}; return true;
    case WM_COMMAND: *out = {MessageType::Command, w, l}; return true;
    case WM_MOVE: *out = {MessageType::Move, w, l}; return true;
    case WM_SIZE: *out = {MessageType::Size, w, l}; return true;
    case WM_ACTIVATE: *out = {MessageType::Activate, w, l}; return true;
    case WM_SETCURSOR: *out = {MessageType::SetCursor, w, l}; return true;
    case WM_CLOSE: *out = {MessageType::Close, w, l}; return true;
    case WM_DESTROY: *out = {MessageType::Destroy, w, l}; return true;
    default: return false;
  }
}

int64_t Counter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

}  // namespace

// The ring: a looping secondary buffer, with the primary buffer kept only to carry the
// output format. DirectSound's buffers may be used from any thread; the streaming thread
// is the only one that touches this ring while it runs.
class Win32SoundRing : public SoundRing {
 public:
  Win32SoundRing(Win32Platform* owner, IDirectSound* sound, IDirectSoundBuffer* primary,
                 IDirectSoundBuffer* secondary)
      : owner_(owner), sound_(sound), primary_(primary), secondary_(secondary) {}

  SoundResult GetPlayCursor(uint32_t* cursor) override;
  SoundResult Lock(uint32_t offset, uint32_t bytes, uint32_t flags, uint8_t** region1,
                   uint32_t* length1, uint8_t** region2, uint32_t* length2) override;
  SoundResult Unlock(uint8_t* region1, uint32_t length1, uint8_t* region2, uint32_t length2) override;
  SoundResult Play() override;
  SoundResult Restore() override;
  void Release() override;

 private:
  static SoundResult Result(HRESULT result) {
    if (result == DSERR_BUFFERLOST) return SoundResult::Lost;
    return FAILED(result) ? SoundResult::Failed : SoundResult::Ok;
  }

  Win32Platform* owner_;
  IDirectSound* sound_;
  IDirectSoundBuffer* primary_;
  IDirectSoundBuffer* secondary_;
  bool playing_ = false;
  uint32_t reads_ = 0;
};

SoundResult Win32SoundRing::GetPlayCursor(uint32_t* cursor) {
  ++reads_;
  if (owner_->faults_.loseSoundAtRead != 0 && reads_ == owner_->faults_.loseSoundAtRead) {
    owner_->Note("sound buffer lost");
    return SoundResult::Lost;
  }
  DWORD play = 0;
  const HRESULT result = secondary_->GetCurrentPosition(&play, nullptr);  // no write cursor
  if (result == DSERR_BUFFERLOST) owner_->Note("sound buffer lost");
  if (SUCCEEDED(result)) *cursor = static_cast<uint32_t>(play);
  return Result(result);
}

SoundResult Win32SoundRing::Lock(uint32_t offset, uint32_t bytes, uint32_t flags, uint8_t** region1,
                                 uint32_t* length1, uint8_t** region2, uint32_t* length2) {
  void* address1 = nullptr;
  void* address2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  const HRESULT result = secondary_->Lock(offset, bytes, &address1, &bytes1, &address2, &bytes2,
                                          (flags & SoundLockEntire) ? DSBLOCK_ENTIREBUFFER : 0);
  if (FAILED(result)) return Result(result);
  *region1 = static_cast<uint8_t*>(address1);
  *length1 = static_cast<uint32_t>(bytes1);
  *region2 = static_cast<uint8_t*>(address2);
  *length2 = address2 != nullptr ? static_cast<uint32_t>(bytes2) : 0;
  return SoundResult::Ok;
}

SoundResult Win32SoundRing::Unlock(uint8_t* region1, uint32_t length1, uint8_t* region2, uint32_t length2) {
  return Result(secondary_->Unlock(region1, length1, region2, length2));
}

SoundResult Win32SoundRing::Play() {
  const HRESULT result = secondary_->Play(0, 0, DSBPLAY_LOOPING);
  if (SUCCEEDED(result)) playing_ = true;
  return Result(result);
}

SoundResult Win32SoundRing::Restore() {
  const HRESULT result = secondary_->Restore();
  if (FAILED(result)) return Result(result);
  // A restored buffer is stopped; one that was playing loops on from where it is.
  if (playing_ && FAILED(secondary_->Play(0, 0, DSBPLAY_LOOPING))) return SoundResult::Failed;
  owner_->Note("sound buffer restored");
  return SoundResult::Ok;
}

void Win32SoundRing::Release() {
  // Releasing the buffer stops its sound.
  ReleaseAndForget(secondary_);
  ReleaseAndForget(primary_);
  ReleaseAndForget(sound_);
  delete this;
}

SoundRing* Win32Platform::CreateSoundRing() {
  IDirectSound* sound = nullptr;
  if (FAILED(DirectSoundCreate(nullptr, &sound, nullptr))) {  // the default device
    Note("no sound device");
    return nullptr;
  }
  // The owner is the foreground window, as the show starts its music from the front.
  if (FAILED(sound->SetCooperativeLevel(GetForegroundWindow(), DSSCL_EXCLUSIVE))) {
    sound->Release();
    return nullptr;
  }
  // 44 100 Hz, 16-bit stereo PCM.
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = SoundRate;
  format.nAvgBytesPerSec = SoundRate * SoundFrameBytes;
  format.nBlockAlign = SoundFrameBytes;
  format.wBitsPerSample = 16;
  format.cbSize = 0;

  // The short (20-byte) buffer description, which every DirectSound takes.
  DSBUFFERDESC1 primaryDesc{};
  primaryDesc.dwSize = sizeof primaryDesc;
  primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  IDirectSoundBuffer* primary = nullptr;
  if (FAILED(sound->CreateSoundBuffer(reinterpret_cast<DSBUFFERDESC*>(&primaryDesc), &primary, nullptr))) {
    sound->Release();
    return nullptr;
  }
  // The play cursor as the device plays, and sound that goes on when the window loses
  // the focus.
  DSBUFFERDESC1 secondaryDesc{};
  secondaryDesc.dwSize = sizeof secondaryDesc;
  secondaryDesc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
  secondaryDesc.dwBufferBytes = SoundRingBytes;
  secondaryDesc.lpwfxFormat = &format;
  IDirectSoundBuffer* secondary = nullptr;
  if (FAILED(sound->CreateSoundBuffer(reinterpret_cast<DSBUFFERDESC*>(&secondaryDesc), &secondary,
                                      nullptr))) {
    primary->Release();
    sound->Release();
    return nullptr;
  }
  (void)primary->SetFormat(&format);  // the secondary buffer keeps its own format regardless
  return new Win32SoundRing(this, sound, primary, secondary);
}

Win32Platform::Win32Platform(Win32Faults faults, Win32Note note) : faults_(faults), note_(note) {
  Instance = this;
  instance_ = GetModuleHandleA(nullptr);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  frequency_ = frequency.QuadPart;
  // Sleeps to the millisecond, so a paced present waits about what it asks for.
  timerPeriodSet_ = timeBeginPeriod(1) == TIMERR_NOERROR;
}

Win32Platform::~Win32Platform() {
  if (timerPeriodSet_) timeEndPeriod(1);
  if (Instance == this) Instance = nullptr;
}

void Win32Platform::Note(const char* event) const {
  if (note_ != nullptr) note_(event);
}

LRESULT CALLBACK Win32Platform::WindowProcedureEntry(HWND window, UINT message, WPARAM wParam,
                                                     LPARAM lParam) {
  Win32Platform* self = Instance;
  if (message == WM_GETMINMAXINFO) {
    // The show's stretch and image buffers take sides below 2048, and so does the window.
    const LRESULT result = DefWindowProcA(window, message, wParam, lParam);
    MINMAXINFO* limits = reinterpret_cast<MINMAXINFO*>(lParam);
    if (limits->ptMaxTrackSize.x > MaxScreenSide) limits->ptMaxTrackSize.x = MaxScreenSide;
    if (limits->ptMaxTrackSize.y > MaxScreenSide) limits->ptMaxTrackSize.y = MaxScreenSide;
    if (limits->ptMaxSize.x > MaxScreenSide) limits->ptMaxSize.x = MaxScreenSide;
    if (limits->ptMaxSize.y > MaxScreenSide) limits->ptMaxSize.y = MaxScreenSide;
    return result;
  }
  Message translated;
  if (self == nullptr || self->procedure_ == nullptr || !Translate(message, wParam, lParam, &translated))
    return DefWindowProcA(window, message, wParam, lParam);
  self->dispatching_.push_back({window, message, wParam, lParam, false, 0});
  const intptr_t handled = self->procedure_(translated);
  const Dispatch done = self->dispatching_.back();
  self->dispatching_.pop_back();
  return done.defaulted ? done.result : static_cast<LRESULT>(handled);
}

void Win32Platform::DefaultProcessing(const Message&) {
  if (dispatching_.empty()) return;  // a message the shell made up itself: nothing to default
  const size_t at = dispatching_.size() - 1;
  const Dispatch d = dispatching_[at];
  const LRESULT result = DefWindowProcA(d.window, d.message, d.wParam, d.lParam);
  dispatching_[at].defaulted = true;  // the stack may have grown and shrunk meanwhile
  dispatching_[at].result = result;
}

bool Win32Platform::CreateMainWindow(const char* title, int32_t x, int32_t y, int32_t width,
                                     int32_t height, WindowProcedure procedure) {
  procedure_ = procedure;
  WNDCLASSA windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = WindowProcedureEntry;
  windowClass.hInstance = instance_;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  windowClass.lpszClassName = title;
  // A class left from an earlier window of this process is used again.
  if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  window_ = CreateWindowExA(0, title, title, WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr,
                            nullptr, instance_, nullptr);
  return window_ != nullptr;
}

void Win32Platform::ShowWindow() {
  ::ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
}

Rect32 Win32Platform::GetWindowRect() {
  RECT r{};
  ::GetWindowRect(window_, &r);
  return FromRect(r);
}

Rect32 Win32Platform::GetClientRect() {
  RECT r{};
  ::GetClientRect(window_, &r);
  return FromRect(r);
}

void Win32Platform::ClientToScreen(int32_t* x, int32_t* y) {
  POINT p{*x, *y};
  ::ClientToScreen(window_, &p);
  *x = p.x;
  *y = p.y;
}

void Win32Platform::PlaceWindow(const Rect32& rect) {
  SetWindowPos(window_, HWND_NOTOPMOST, rect.left, rect.top, rect.Width(), rect.Height(), SWP_SHOWWINDOW);
}

void Win32Platform::ShowCursor(bool show) { ::ShowCursor(show ? TRUE : FALSE); }

void Win32Platform::HideCursorForRequest() { SetCursor(nullptr); }

FrameMetrics Win32Platform::GetFrameMetrics() {
  return {GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME), GetSystemMetrics(SM_CYMENU)};
}

bool Win32Platform::CreateShortcutTable() {
  ACCEL altEnter{};
  altEnter.fVirt = FALT | FVIRTKEY;
  altEnter.key = VkReturn;
  altEnter.cmd = AltEnterCommand;
  shortcuts_ = CreateAcceleratorTableA(&altEnter, 1);
  return shortcuts_ != nullptr;
}

bool Win32Platform::PeekMessage(Message*) {
  MSG message;
  while (PeekMessageA(&message, window_, 0, 0, PM_NOREMOVE)) {
    // The next message of the thread's queue, for any window.
    if (GetMessageA(&message, nullptr, 0, 0) <= 0) continue;  // the quit message nobody acts on
    // One command per press of Alt+Enter: its auto-repeat (bit 30, the key was already
    // down) is not offered to the shortcut table and does not switch again.
    const bool repeat = (message.message == WM_SYSKEYDOWN || message.message == WM_KEYDOWN) &&
                        (message.lParam & (LPARAM{1} << 30)) != 0;
    if (shortcuts_ != nullptr && !repeat && TranslateAcceleratorA(window_, shortcuts_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return false;  // the shell's procedure has had every message already
}

void Win32Platform::ShowMessageBox(const char* caption, const char* text) {
  ShowBox(caption, text, MB_ICONERROR);
}

void Win32Platform::ShowInformation(const char* caption, const char* text) {
  ShowBox(caption, text, MB_ICONINFORMATION);
}

void Win32Platform::ShowBox(const char* caption, const char* text, unsigned icon) {
  if (note_ != nullptr) {
    char event[128];
    std::snprintf(event, sizeof event, "message box: %s", text);
    Note(event);
  }
  // A quit message posted by an earlier report would end the box's own message loop at
  // once, and the box would vanish unread. Nothing in the show acts on it, so it goes.
  MSG quit;
  while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  // 0 says no box could be shown; so does -1, which a failed dialog gives on some systems
  // (Wine without a display). Every answer of a box that was shown is positive.
  if (MessageBoxA(nullptr, text, caption, icon) <= 0) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
  }
}

void Win32Platform::PostQuit() { PostQuitMessage(0); }

void Win32Platform::ExitProcess(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (directDraw_ != nullptr) directDraw_->RestoreDisplayMode();
  ::ExitProcess(static_cast<UINT>(code));
}

bool Win32Platform::CreateDevice() {
  if (directDraw_ != nullptr) return true;
  if (faults_.noDisplayDevice) return false;  // as DirectDrawCreate fails on a broken system
  return SUCCEEDED(DirectDrawCreate(nullptr, &directDraw_, nullptr));  // the default device
}

bool Win32Platform::SetCooperativeLevel(bool exclusiveFullscreen) {
  if (directDraw_ == nullptr) return false;
  const DWORD level = exclusiveFullscreen ? (DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN) : DDSCL_NORMAL;
  return SUCCEEDED(directDraw_->SetCooperativeLevel(window_, level));
}

bool Win32Platform::SetDisplayMode(int32_t width, int32_t height, int32_t depth) {
  if (directDraw_ == nullptr) return false;
  return SUCCEEDED(directDraw_->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height),
                                               static_cast<DWORD>(depth)));
}

void Win32Platform::RestoreDisplayMode() {
  if (directDraw_ != nullptr) directDraw_->RestoreDisplayMode();
}

bool Win32Platform::CreateFlipChain() {
  if (directDraw_ == nullptr || surfacesRefused_) return false;
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  desc.dwBackBufferCount = 1;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  if (FAILED(directDraw_->CreateSurface(&desc, &primary_, nullptr))) return false;
  fullscreen_ = true;
  DDSCAPS caps{};
  caps.dwCaps = DDSCAPS_BACKBUFFER;
  return SUCCEEDED(primary_->GetAttachedSurface(&caps, &back_));
}

bool Win32Platform::CreateWindowedPrimary() {
  if (directDraw_ == nullptr || surfacesRefused_) return false;
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (FAILED(directDraw_->CreateSurface(&desc, &primary_, nullptr))) return false;
  fullscreen_ = false;
  IDirectDrawClipper* clipper = nullptr;
  if (FAILED(directDraw_->CreateClipper(0, &clipper, nullptr))) return false;
  // The clipper keeps the copy inside the window; the primary surface holds it from now on.
  (void)clipper->SetHWnd(0, window_);
  (void)primary_->SetClipper(clipper);
  clipper->Release();
  return true;
}

bool Win32Platform::CreateOffscreen(int32_t width, int32_t height) {
  if (directDraw_ == nullptr) return false;
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  return SUCCEEDED(directDraw_->CreateSurface(&desc, &back_, nullptr));
}

bool Win32Platform::GetPixelFormat(PixelFormatDesc* format) {
  if (primary_ == nullptr) return false;
  DDPIXELFORMAT pixelFormat{};
  pixelFormat.dwSize = sizeof pixelFormat;
  if (FAILED(primary_->GetPixelFormat(&pixelFormat))) return false;
  *format = {static_cast<uint32_t>(pixelFormat.dwRGBBitCount), static_cast<uint32_t>(pixelFormat.dwRBitMask),
             static_cast<uint32_t>(pixelFormat.dwGBitMask), static_cast<uint32_t>(pixelFormat.dwBBitMask)};
  return true;
}

void Win32Platform::ReleaseBack() { ReleaseAndForget(back_); }

void Win32Platform::ReleasePrimary() {
  if (primary_ != nullptr && faults_.refuseSurfacesLater) surfacesRefused_ = true;
  ReleaseAndForget(primary_);  // takes its clipper, or its attached back buffer, with it
}

void Win32Platform::RestoreLostSurfaces() {
  // The primary surface of a flip chain restores its back buffer with it; a windowed
  // offscreen surface is restored on its own. Its contents are drawn anew by the next frame.
  const bool primaryBack = primary_ == nullptr || SUCCEEDED(primary_->Restore());
  const bool backBack = fullscreen_ || back_ == nullptr || SUCCEEDED(back_->Restore());
  if (primaryBack && backBack) Note("surfaces restored");
}

bool Win32Platform::LockBack(SurfaceLock* lock) {
  if (back_ == nullptr) return false;
  ++locks_;
  HRESULT result = DDERR_SURFACELOST;
  if (faults_.loseSurfacesAtLock == 0 || locks_ != faults_.loseSurfacesAtLock) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    result = back_->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
    if (SUCCEEDED(result)) {
      lock->memory = static_cast<uint8_t*>(desc.lpSurface);
      lock->pitch = static_cast<int32_t>(desc.lPitch);
      return true;
    }
  }
  if (result == DDERR_SURFACELOST) {
    Note("surfaces lost");
    RestoreLostSurfaces();
    // While the display belongs to another program, restoring fails and every lock comes
    // back at once: wait a refresh interval rather than spin.
    Paced(Counter());
  }
  return false;
}

bool Win32Platform::UnlockBack() {
  if (back_ == nullptr) return false;
  return SUCCEEDED(back_->Unlock(nullptr));
}

void Win32Platform::Paced(int64_t before) {
  const int64_t after = Counter();
  // A present that took under a millisecond waited for nothing.
  if ((after - before) * 1000 < frequency_) {
    const int64_t due = lastPresent_ + frequency_ / 60;
    if (lastPresent_ != 0 && after < due) ::Sleep(static_cast<DWORD>((due - after) * 1000 / frequency_));
  }
  lastPresent_ = Counter();
}

bool Win32Platform::Flip() {
  if (primary_ == nullptr) return false;
  const int64_t before = Counter();
  const HRESULT result = primary_->Flip(nullptr, DDFLIP_WAIT);
  if (result == DDERR_SURFACELOST) RestoreLostSurfaces();  // for the next frame; this one failed
  Paced(before);
  return SUCCEEDED(result);
}

bool Win32Platform::CopyToWindow(const Rect32& dest, const Rect32& source) {
  if (primary_ == nullptr || back_ == nullptr) return false;
  RECT destRect = ToRect(dest);
  RECT sourceRect = ToRect(source);
  const int64_t before = Counter();
  const HRESULT result = primary_->Blt(&destRect, back_, &sourceRect, DDBLT_WAIT, nullptr);
  if (result == DDERR_SURFACELOST) RestoreLostSurfaces();
  Paced(before);
  return SUCCEEDED(result);
}

void Win32Platform::WaitForRefresh() { Paced(Counter()); }

uint32_t Win32Platform::GetTickCount() { return ::GetTickCount(); }

void Win32Platform::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }
