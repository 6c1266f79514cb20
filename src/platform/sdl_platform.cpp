// SDL2 mapping of the platform layer.
// - Fullscreen never changes the monitor's mode: a flat panel would resync, blur the
//   picture and shuffle the desktop's windows on return. A display mode (w, h, depth) is
//   taken when the display offers exactly it, in that mode's pixel format, or, where it
//   does not, when the desktop is at least w by h at that depth, in the desktop's format.
//   Either way it is shown as desktop fullscreen with a logical size of w by h, scaled by
//   the largest whole number that fits, nearest-neighbour, letterboxed. A mode larger than
//   the desktop is not taken, so the search goes on.
// - Surfaces are one streaming texture of the screen size in the display's format.
// - The window's outer rectangle is its client rectangle: the desktop draws decorations
//   outside it, so the frame metrics are 0 and a 640 x 480 window shows the image 1:1.
// - Present waits for vertical sync; where there is none (hidden window, no vsync) it
//   waits for the rest of a 1/60 s interval, and so does a frame that shows nothing (no
//   surfaces after a failed reopen), so the show never spins a core for nothing.
// - Every pointer move over the window is a cursor request, not only its entry; the shell
//   answers "no cursor" while fullscreen.
// - The sound ring is the desktop's sound server where there is one (PipeWire's own stream,
//   platform/sdl_pipewire_ring.cpp, or libpulse, platform/sdl_pulse_ring.cpp), else an SDL
//   audio device opened for exactly the ring's format (SDL converts where the hardware
//   differs) whose callback plays from the ring. Its play cursor is where the device plays,
//   not where it takes (a driver may take in bursts); its device thread is raised as the
//   streaming thread is.
#include "platform/sdl_platform.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/play_estimate.h"
#include "platform/played_ring.h"
#include "platform/sdl_pipewire_ring.h"
#include "platform/sdl_pulse_ring.h"
#include "platform/thread.h"

namespace {

// SDL key codes to Windows virtual-key codes; 0 for keys the show has no code for.
uint32_t VirtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + static_cast<uint32_t>(key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + static_cast<uint32_t>(key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return VkF1 + static_cast<uint32_t>(key - SDLK_F1);
  switch (key) {
    case SDLK_ESCAPE: return VkEscape;
    case SDLK_RETURN: case SDLK_KP_ENTER: return VkReturn;
    case SDLK_SPACE: return VkSpace;
    case SDLK_BACKSPACE: return VkBack;
    case SDLK_TAB: return VkTab;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VkShift;
    case SDLK_LCTRL: case SDLK_RCTRL: return VkControl;
    case SDLK_LALT: case SDLK_RALT: return VkMenu;
    case SDLK_PAUSE: return VkPause;
    case SDLK_PAGEUP: return VkPrior;
    case SDLK_PAGEDOWN: return VkNext;
    case SDLK_END: return VkEnd;
    case SDLK_HOME: return VkHome;
    case SDLK_LEFT: return VkLeft;
    case SDLK_UP: return VkUp;
    case SDLK_RIGHT: return VkRight;
    case SDLK_DOWN: return VkDown;
    case SDLK_INSERT: return VkInsert;
    case SDLK_DELETE: return VkDelete;
    default: return 0;
  }
}

// The depth a display pixel format counts as: 32 for four bytes, 24 for three packed
// bytes, 16 for 5-6-5 and 5-5-5 alike (the green mask tells them apart), else its bits.
int32_t FormatDepth(uint32_t format) {
  if (SDL_ISPIXELFORMAT_INDEXED(format)) return static_cast<int32_t>(SDL_BITSPERPIXEL(format));
  switch (SDL_BYTESPERPIXEL(format)) {
    case 4: return 32;
    case 3: return 24;
    case 2: return 16;
    default: return static_cast<int32_t>(SDL_BITSPERPIXEL(format));
  }
}

// The depth a surface of this format is drawn at: 5-5-5 formats take the 15-bit converter.
int32_t SurfaceDepth(uint32_t format) {
  return SDL_BITSPERPIXEL(format) == 15 ? 15 : FormatDepth(format);
}

bool ExplicitVideoDriver() {
  const char* named = std::getenv("SDL_VIDEODRIVER");
  return named && *named;
}
}  // namespace

// The sound ring on an SDL device (PlayedRing): the device's callback takes the bytes at its
// own position, the streaming thread writes behind the play position (see PlayEstimate).
// The device asks for 1 024 frames a time, 4 096 bytes, which divides the ring; a driver
// that feeds a sound server may ask for several at once.
class SdlSoundRing : public PlayedRing {
 public:
  explicit SdlSoundRing(SdlPlatform* owner) : owner_(owner) {}
  bool OpenDevice();
  SDL_AudioDeviceID Device() const { return device_.load(std::memory_order_relaxed); }
  void MarkLost() { lost_.store(true, std::memory_order_release); }

  SoundResult GetPlayCursor(uint32_t* cursor) override;
  SoundResult Play() override;
  SoundResult Restore() override;
  void Release() override;

 private:
  static void Callback(void* user, Uint8* stream, int length);

  SdlPlatform* owner_;
  std::atomic<SDL_AudioDeviceID> device_{0};
  std::atomic<bool> playing_{false};
  // The streaming thread's alone while it runs (the main thread's before): where the device
  // plays.
  PlayEstimate estimate_;
};

namespace {
constexpr uint16_t DeviceBufferFrames = 1024;

// Opening and closing audio devices: Restore on the streaming thread, the rest on the main
// thread, and the process end, which must not shut SDL down under a Restore. Never taken
// on the audio path.
std::timed_mutex SoundDeviceMutex;

// RealtimeKit, the desktop's broker for real-time and raised priority over D-Bus, through
// SDL. It grants real-time only to a process whose real-time threads cannot keep a core
// for more than its limit (200 ms unless configured) without blocking; ours block every
// pass, so the limit costs nothing.
//
// Asked only where the system's bus, on which the broker lives, is there at all: SDL's
// request sets the process's real-time limit to what it reads from the broker first, which
// without a broker is nothing, and a limit once lowered cannot be raised again. Every
// thread raised to real time afterwards (by a sound library, or by the machine's owner)
// would then be killed at its first tick.
bool SystemBusPresent() {
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  if (address != nullptr && *address != 0) return true;
  return access("/run/dbus/system_bus_socket", F_OK) == 0 || access("/var/run/dbus/system_bus_socket", F_OK) == 0;
}

bool AskRealtimeKit(int64_t thread, bool realTime) {
  static const bool present = SystemBusPresent();
  if (!present) return false;
  if (realTime) {
    constexpr rlim_t Limit = 200000;  // microseconds
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) == 0 && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > Limit)) {
      limit.rlim_cur = limit.rlim_max = Limit;
      setrlimit(RLIMIT_RTTIME, &limit);
    }
    // SDL's lowest level asks for real-time level 1, as the threads the system raises directly.
    return SDL_LinuxSetThreadPriorityAndPolicy(thread, SDL_THREAD_PRIORITY_LOW, SCHED_RR) == 0;
  }
  return SDL_LinuxSetThreadPriority(thread, -10) == 0;
}
}  // namespace

bool SdlSoundRing::OpenDevice() {
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(SoundRate);
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = DeviceBufferFrames;
  want.callback = Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: what the hardware does differently SDL converts.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  device_.store(device, std::memory_order_relaxed);
  // The largest burst a driver takes: a sound server's whole buffer, and a device buffer on
  // either side of it.
  estimate_.lagLimit = (ServerBufferMilliseconds * SoundRate / 1000 + 2u * DeviceBufferFrames) * SoundFrameBytes;
  return device != 0;
}

void SdlSoundRing::Callback(void* user, Uint8* stream, int length) {
  static_cast<SdlSoundRing*>(user)->Take(stream, static_cast<uint32_t>(length));
}

SoundResult SdlSoundRing::GetPlayCursor(uint32_t* cursor) {
  if (lost_.load(std::memory_order_acquire)) return SoundResult::Lost;
  RaisePlayer();
  const uint32_t position = estimate_.Advance(taken_.load(std::memory_order_acquire), MonotonicMicroseconds());
  *cursor = position & (SoundRingBytes - 1);
  return SoundResult::Ok;
}

SoundResult SdlSoundRing::Play() {
  if (lost_.load(std::memory_order_acquire)) return SoundResult::Lost;
  playing_.store(true, std::memory_order_relaxed);
  estimate_.Start(taken_.load(std::memory_order_acquire), MonotonicMicroseconds());
  SDL_PauseAudioDevice(Device(), 0);
  return SoundResult::Ok;
}

SoundResult SdlSoundRing::Restore() {
  std::lock_guard<std::timed_mutex> lock(SoundDeviceMutex);
  if (!lost_.load(std::memory_order_acquire)) return SoundResult::Ok;
  if (Device() != 0) SDL_CloseAudioDevice(Device());  // no callback runs from here on
  if (!OpenDevice()) return SoundResult::Failed;  // still lost; the caller tries again later
  ClearMemory();  // the new device plays from where the old one stopped
  lost_.store(false, std::memory_order_release);
  // The device went away without being asked to stop, so the new one carries on playing.
  if (playing_.load(std::memory_order_relaxed)) {
    estimate_.Start(taken_.load(std::memory_order_acquire), MonotonicMicroseconds());
    SDL_PauseAudioDevice(Device(), 0);
  }
  return SoundResult::Ok;
}

void SdlSoundRing::Release() {
  {
    std::lock_guard<std::timed_mutex> lock(SoundDeviceMutex);
    if (Device() != 0) SDL_CloseAudioDevice(Device());  // waits for a callback under way
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  if (owner_->soundRing_ == this) owner_->soundRing_ = nullptr;
  delete this;
}

SoundRing* SdlPlatform::CreateSoundRing() {
  // The desktop's sound server first, spoken to directly (SDL's drivers for them neither
  // size their buffer nor say where they play): PipeWire through its own stream where the
  // server is PipeWire (its PulseAudio service only where that stream cannot be had),
  // PulseAudio through libpulse; SDL's drivers where there is no server, or where the
  // environment names another driver.
  const char* named = std::getenv("SDL_AUDIODRIVER");
  const bool chosen = named == nullptr || *named == 0;
  const bool pipewire = named != nullptr && std::strcmp(named, "pipewire") == 0;
  const bool pulse = named != nullptr && (std::strcmp(named, "pulseaudio") == 0 || std::strcmp(named, "pulse") == 0);
  const PulseServer server = chosen ? FindPulseServer() : PulseServer::None;
  if (pipewire || server == PulseServer::PipeWire) {
    if (SoundRing* ring = OpenPipeWireSoundRing()) return ring;
  }
  if (pulse || server != PulseServer::None) {
    if (SoundRing* ring = OpenPulseSoundRing()) return ring;
  }
  std::lock_guard<std::timed_mutex> lock(SoundDeviceMutex);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  SdlSoundRing* ring = new SdlSoundRing(this);
  if (!ring->OpenDevice()) {
    delete ring;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  soundRing_ = ring;
  return ring;
}

uint32_t SdlPlatform::SoundDevice() const { return soundRing_ ? soundRing_->Device() : 0; }


uint32_t SdlTextureFormat(int32_t depth) {
  switch (depth) {
    case 24: return SDL_PIXELFORMAT_BGR24;  // the 24-bit converter writes blue, green, red
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 15: return SDL_PIXELFORMAT_RGB555;
    default: return SDL_PIXELFORMAT_RGB888;  // XRGB8888
  }
}

SdlPlatform::SdlPlatform(SdlOptions options) : options_(options) { SetPriorityBroker(AskRealtimeKit); }

SdlPlatform::~SdlPlatform() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (videoReady_) SDL_Quit();
}

bool SdlPlatform::CreateMainWindow(const char* title, int32_t x, int32_t y, int32_t width,
                                   int32_t height, WindowProcedure) {
  if (!videoReady_) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    videoReady_ = true;
    // Without a usable display SDL may fall back to a driver that shows nothing; the show
    // takes those only when the environment names them.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && !ExplicitVideoDriver() &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      return false;
    }
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  window_ = SDL_CreateWindow(title, x, y, width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!window_) return false;
  SDL_SetWindowMinimumSize(window_, 1, 1);
  // The output image buffers are sized for sides below 2048 (the 12.20 stretch's limit).
  SDL_SetWindowMaximumSize(window_, MaxScreenSide, MaxScreenSide);
  known_ = {x, y, x + width, y + height};
  return true;
}

void SdlPlatform::ShowWindow() {
  SDL_ShowWindow(window_);
  known_ = GetWindowRect();
}

Rect32 SdlPlatform::GetWindowRect() {
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  SDL_GetWindowSize(window_, &w, &h);
  return {x, y, x + w, y + h};
}

Rect32 SdlPlatform::GetClientRect() {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return {0, 0, w, h};
}

void SdlPlatform::ClientToScreen(int32_t* x, int32_t* y) {
  int left = 0, top = 0;
  SDL_GetWindowPosition(window_, &left, &top);
  *x += left;
  *y += top;
}

void SdlPlatform::PlaceWindow(const Rect32& rect) {
  if (!window_) return;
  if (fullscreen_) RestoreDisplayMode();
  SDL_SetWindowSize(window_, rect.Width(), rect.Height());
  SDL_SetWindowPosition(window_, rect.left, rect.top);
  SDL_ShowWindow(window_);
  known_ = rect;
}

void SdlPlatform::ShowCursor(bool show) {
  cursorCount_ += show ? 1 : -1;
  SDL_ShowCursor(cursorCount_ >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

void SdlPlatform::HideCursorForRequest() { SDL_ShowCursor(SDL_DISABLE); }

void SdlPlatform::DefaultProcessing(const Message& message) {
  if (message.type == MessageType::SetCursor && cursorCount_ >= 0) SDL_ShowCursor(SDL_ENABLE);
}

bool SdlPlatform::CreateShortcutTable() {
  shortcutTable_ = true;
  return true;
}

bool SdlPlatform::TranslateEvent(const SDL_Event& event, Message* message) {
  switch (event.type) {
    case SDL_QUIT:
      *message = {MessageType::Close, 0, 0};
      return true;
    case SDL_AUDIODEVICEREMOVED:
      if (soundRing_ && !event.adevice.iscapture && event.adevice.which == soundRing_->Device())
        soundRing_->MarkLost();
      return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = event.type == SDL_KEYDOWN;
      const SDL_Keycode key = event.key.keysym.sym;
      const uint32_t vk = VirtualKey(key);
      const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
      // One command per press of Alt+Enter: auto-repeat does not toggle again.
      if (down && alt && vk == VkReturn && shortcutTable_) {
        if (event.key.repeat) return false;
        *message = {MessageType::Command, AltEnterCommand, 0};
        return true;
      }
      if (vk == 0) return false;
      const bool system = alt || key == SDLK_F10 || key == SDLK_LALT || key == SDLK_RALT;
      if (system) {
        *message = {down ? MessageType::SysKeyDown : MessageType::SysKeyUp, vk, 0};
      } else {
        *message = {down ? MessageType::KeyDown : MessageType::KeyUp, vk, 0};
      }
      return true;
    }
    case SDL_WINDOWEVENT: {
      const Rect32 now = GetWindowRect();
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          *message = {MessageType::Close, 0, 0};
          return true;
        case SDL_WINDOWEVENT_MOVED:
          if (fullscreen_ || (now.left == known_.left && now.top == known_.top)) return false;
          known_ = now;
          *message = {MessageType::Move, 0, 0};
          return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          if (fullscreen_ || (now.Width() == known_.Width() && now.Height() == known_.Height()))
            return false;
          known_ = now;
          *message = {MessageType::Size, 0, 0};
          return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
          *message = {MessageType::Activate,
                      event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? 1u : 0u, 0};
          return true;
        case SDL_WINDOWEVENT_ENTER:
          *message = {MessageType::SetCursor, 0, 0};
          return true;
        default:
          return false;
      }
    }
    case SDL_MOUSEMOTION:
      // A cursor request on every move, not only on entry: the fullscreen answer "no
      // cursor" must win over a display counter that windowed reopens (one per resize)
      // have raised above the one hide of entering fullscreen.
      *message = {MessageType::SetCursor, 0, 0};
      return true;
    default:
      return false;
  }
}

bool SdlPlatform::PeekMessage(Message* message) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (TranslateEvent(event, message)) return true;
  }
  return false;
}

void SdlPlatform::ShowMessageBox(const char* caption, const char* text) {
  // Leave fullscreen first, or the box may sit behind the show.
  if (fullscreen_) RestoreDisplayMode();
  if (!videoReady_ || SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) != 0) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
  }
}

void SdlPlatform::ExitProcess(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (fullscreen_) RestoreDisplayMode();
  // Not while the streaming thread reopens a sound device; but a Restore that hangs does
  // not keep the process from ending.
  std::unique_lock<std::timed_mutex> sound(SoundDeviceMutex, std::defer_lock);
  (void)sound.try_lock_for(std::chrono::milliseconds(1000));
  if (videoReady_) SDL_Quit();
  _exit(code);  // at once: no other thread is waited for
}

bool SdlPlatform::CreateDevice() { return videoReady_; }

bool SdlPlatform::SetCooperativeLevel(bool) { return window_ != nullptr; }

bool SdlPlatform::SetDisplayMode(int32_t width, int32_t height, int32_t depth) {
  const int display = SDL_GetWindowDisplayIndex(window_) < 0 ? 0 : SDL_GetWindowDisplayIndex(window_);
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) return false;
  if (desktop.w < width || desktop.h < height) return false;
  uint32_t format = SDL_PIXELFORMAT_UNKNOWN;
  const int count = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < count && format == SDL_PIXELFORMAT_UNKNOWN; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(display, i, &mode) != 0) continue;
    if (mode.w == width && mode.h == height && FormatDepth(mode.format) == depth) format = mode.format;
  }
  // A mode the display lacks is shown in the desktop's format (unless the backend was made
  // for the display's own modes only).
  if (format == SDL_PIXELFORMAT_UNKNOWN) {
    if (!options_.emulateModes || FormatDepth(desktop.format) != depth) return false;
    format = desktop.format;
  }
  if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
  modeWidth_ = width;
  modeHeight_ = height;
  modeFormat_ = format;
  fullscreen_ = true;
  return true;
}

void SdlPlatform::RestoreDisplayMode() {
  if (!fullscreen_ || !window_) return;
  SDL_SetWindowFullscreen(window_, 0);
  fullscreen_ = false;
}

bool SdlPlatform::CreateRenderer() {
  if (renderer_) return true;
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  return renderer_ != nullptr;
}

bool SdlPlatform::MakeTexture(int32_t width, int32_t height, uint32_t format) {
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  const int32_t limit = options_.maxSurfaceSide;
  if (limit > 0 && (width > limit || height > limit)) return false;
  texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, width, height);
  return texture_ != nullptr;
}

bool SdlPlatform::CreateFlipChain() {
  if (!fullscreen_ || !CreateRenderer()) return false;
  SDL_RenderSetLogicalSize(renderer_, modeWidth_, modeHeight_);
  SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
  return MakeTexture(modeWidth_, modeHeight_, SdlTextureFormat(SurfaceDepth(modeFormat_)));
}

bool SdlPlatform::CreateWindowedPrimary() {
  if (!CreateRenderer()) return false;
  SDL_RenderSetLogicalSize(renderer_, 0, 0);
  return true;
}

bool SdlPlatform::CreateOffscreen(int32_t width, int32_t height) {
  if (!renderer_ || width <= 0 || height <= 0) return false;
  return MakeTexture(width, height, SdlTextureFormat(SurfaceDepth(SDL_GetWindowPixelFormat(window_))));
}

bool SdlPlatform::GetPixelFormat(PixelFormatDesc* format) {
  if (!renderer_) return false;
  const uint32_t pixelFormat = fullscreen_ ? modeFormat_ : SDL_GetWindowPixelFormat(window_);
  if (pixelFormat == SDL_PIXELFORMAT_UNKNOWN) return false;
  int bits = 0;
  Uint32 r = 0, g = 0, b = 0, a = 0;
  if (!SDL_PixelFormatEnumToMasks(pixelFormat, &bits, &r, &g, &b, &a)) return false;
  *format = {static_cast<uint32_t>(FormatDepth(pixelFormat)), r, g, b};
  return true;
}

void SdlPlatform::ReleaseBack() {
  if (locked_) UnlockBack();
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
}

void SdlPlatform::ReleasePrimary() {
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
}

bool SdlPlatform::LockBack(SurfaceLock* lock) {
  if (!texture_) return false;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return false;
  lock->memory = static_cast<uint8_t*>(pixels);
  lock->pitch = pitch;
  locked_ = true;
  return true;
}

bool SdlPlatform::UnlockBack() {
  if (!texture_ || !locked_) return false;
  SDL_UnlockTexture(texture_);
  locked_ = false;
  return true;
}

void SdlPlatform::Present() {
  const uint64_t frequency = SDL_GetPerformanceFrequency();
  const uint64_t before = SDL_GetPerformanceCounter();
  SDL_RenderPresent(renderer_);
  const uint64_t after = SDL_GetPerformanceCounter();
  const uint32_t flags = SDL_GetWindowFlags(window_);
  const bool hidden = (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
  // A present that did not wait (under a millisecond) had no vertical sync to wait for.
  if (hidden || (after - before) * 1000 < frequency) {
    WaitForRefresh();
  } else {
    lastPresent_ = SDL_GetPerformanceCounter();
  }
}

void SdlPlatform::WaitForRefresh() {
  const uint64_t frequency = SDL_GetPerformanceFrequency();
  const uint64_t now = SDL_GetPerformanceCounter();
  const uint64_t due = lastPresent_ + frequency / 60;
  if (lastPresent_ != 0 && now < due) {
    SDL_Delay(static_cast<uint32_t>((due - now) * 1000 / frequency));
  }
  lastPresent_ = SDL_GetPerformanceCounter();
}

bool SdlPlatform::Flip() {
  if (!renderer_ || !texture_) return false;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) return false;
  Present();
  return true;
}

bool SdlPlatform::CopyToWindow(const Rect32& dest, const Rect32& source) {
  if (!renderer_ || !texture_) return false;
  int textureWidth = 0, textureHeight = 0;
  SDL_QueryTexture(texture_, nullptr, nullptr, &textureWidth, &textureHeight);
  // The copy is 1:1; the part of the client area the surface does not cover stays black.
  SDL_Rect src{source.left, source.top, source.Width(), source.Height()};
  if (src.w > textureWidth - src.x) src.w = textureWidth - src.x;
  if (src.h > textureHeight - src.y) src.h = textureHeight - src.y;
  if (src.w <= 0 || src.h <= 0) {
    WaitForRefresh();  // nothing to show, but the loop keeps its pace
    return true;
  }
  const SDL_Rect dst{0, 0, src.w, src.h};
  (void)dest;  // the renderer draws in client coordinates
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (SDL_RenderCopy(renderer_, texture_, &src, &dst) != 0) return false;
  Present();
  return true;
}
