// The display device: two ways to show the picture. Fullscreen takes the display, sets a
// mode found by a fixed search and flips a back buffer; windowed clips a primary surface
// to the window and copies an offscreen surface of the window's outer size into it.
// Every switch and every resize goes through "closed". Main thread only.
#include "display/display.h"

#include "support/screen_state.h"
#include "support/support.h"

namespace {
constexpr int32_t DepthList[4] = {32, 24, 16, 15};

void ComputeClientRects() {
  SourceRect = ThePlatform->GetClientRect();
  int32_t left = SourceRect.left, top = SourceRect.top;
  int32_t right = SourceRect.right, bottom = SourceRect.bottom;
  ThePlatform->ClientToScreen(&left, &top);
  ThePlatform->ClientToScreen(&right, &bottom);
  DestRect = {left, top, right, bottom};
}

// A side the 12.20 stretch and the output image buffers cannot take is never used.
bool ScreenFits(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= MaxScreenSide && height <= MaxScreenSide;
}
}  // namespace

bool OpenDisplay() {
  if (!RunDisplay.deviceCreated) {
    if (!ThePlatform->CreateDevice()) return false;
    RunDisplay.deviceCreated = true;  // kept until the process ends
  }
  const bool opened = Windowed ? CreateWindowedSurfaces() : CreateFullscreenSurfaces();
  if (!opened) return false;  // whatever was created stays until the next ReleaseDisplay
  DisplayReady = 1;
  return true;
}

void ReleaseDisplay() {
  DisplayReady = 0;
  if (!RunDisplay.deviceCreated) return;
  ThePlatform->SetCooperativeLevel(false);
  ThePlatform->RestoreDisplayMode();
  ThePlatform->ReleaseBack();
  ThePlatform->ReleasePrimary();  // takes its clipper with it
}

bool CreateFullscreenSurfaces() {
  if (!ThePlatform->SetCooperativeLevel(true)) return false;
  // At start-up the frame size is still 640 x 480; on a later return to fullscreen it is
  // 320 x 240, so the search starts there.
  if (!FindDisplayMode(FrameWidth, FrameHeight)) return false;
  if (!ThePlatform->CreateFlipChain()) return false;
  if (!DetectPixelFormat()) return false;
  Windowed = 0;
  ThePlatform->ShowCursor(false);
  return true;
}

bool TryDisplayMode(int32_t width, int32_t height, int32_t depth) {
  return ThePlatform->SetDisplayMode(width, height, depth);
}

bool FindDisplayMode(int32_t width, int32_t height) {
  ScreenWidth = width;
  ScreenHeight = height;
  for (int32_t depth : DepthList) {
    PixelDepth = depth;
    if (TryDisplayMode(ScreenWidth, ScreenHeight, depth)) return true;
  }
  ScreenWidth = 2 * width;
  ScreenHeight = 2 * height;
  for (int32_t depth : DepthList) {
    PixelDepth = depth;
    if (TryDisplayMode(ScreenWidth, ScreenHeight, depth)) return true;
  }
  return false;  // the screen size stays at the doubled size
}

bool DetectPixelFormat() {
  PixelFormatDesc format{};
  if (!ThePlatform->GetPixelFormat(&format)) return false;
  PixelDepth = static_cast<int32_t>(format.rgbBitCount);
  // A 16-bit format with a 5-bit green field is presented as 5-5-5.
  if (PixelDepth == 16 && CountBits(format.greenMask) < 6) {
    PixelDepth = 15;
    return true;
  }
  return PixelDepth >= 15;  // a palettised display cannot be used
}

bool CreateWindowedSurfaces() {
  if (!ThePlatform->SetCooperativeLevel(false)) return false;
  ComputeClientRects();
  if (!ThePlatform->CreateWindowedPrimary()) return false;
  // The back surface has the window's outer size. A window larger than the output image
  // buffers can serve is refused here rather than drawn past their end.
  if (!ScreenFits(ScreenWidth, ScreenHeight)) return false;
  if (!ThePlatform->CreateOffscreen(ScreenWidth, ScreenHeight)) return false;
  if (!DetectPixelFormat()) return false;
  ThePlatform->ShowCursor(true);
  Windowed = 1;
  return true;
}

bool SwitchDisplay(int32_t toggle) {
  if (Windowed) WindowRect = ThePlatform->GetWindowRect();
  ReleaseDisplay();
  if (toggle == 1) Windowed = Windowed ? 0 : 1;
  if (Windowed) {
    // A window gets back its last windowed place and size.
    ScreenWidth = WindowRect.Width();
    ScreenHeight = WindowRect.Height();
    ThePlatform->PlaceWindow(WindowRect);
  }
  return OpenDisplay();
}

void TakeWindowSize() {
  WindowRect = ThePlatform->GetWindowRect();
  ScreenWidth = WindowRect.Width();
  ScreenHeight = WindowRect.Height();
  ThePlatform->PlaceWindow(WindowRect);
}

void UpdateBlitRects() {
  WindowRect = ThePlatform->GetWindowRect();
  ComputeClientRects();
}
