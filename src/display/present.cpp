// Presentation: once per frame the output image (rows of ScreenWidth Pixels 0x00RRGGBB,
// stride ScreenWidth) is converted to the back surface's format and stretched to the
// target by nearest-neighbour sampling in 12.20 fixed point (1.0 = 2^20), then flipped
// (fullscreen) or copied into the window. Main thread only. The window procedure can run
// inside ReportError in the middle of a frame and replace the surfaces, so every step
// asks the platform for the current ones afresh.
#include "display/present.h"

#include <bit>
#include <cstring>

#include "display/display.h"
#include "support/screen_state.h"

namespace {
// The shared loop of the converters: one read, one write and an add per target pixel.
template <typename Write>
inline void StretchRow(uint8_t* dest, const uint32_t* src, int32_t count, int32_t step,
                       int32_t bytesPerPixel, Write write) {
  uint32_t x = 0;
  for (int32_t i = 0; i < count; ++i) {
    write(dest, src[x >> 20]);
    dest += bytesPerPixel;
    x += static_cast<uint32_t>(step);
  }
}

inline void Store16(uint8_t* dest, uint32_t value) {
  dest[0] = static_cast<uint8_t>(value);
  dest[1] = static_cast<uint8_t>(value >> 8);
}

// How many of count target pixels, sampled at 0, step, 2 step ... (12.20), take a source
// column below limit. The first ones do; the rest lie past the image.
int32_t ColumnsInside(int32_t count, int32_t step, int32_t limit) {
  const int64_t inside = ((int64_t{limit} << 20) - 1) / step + 1;
  return inside < count ? static_cast<int32_t>(inside) : count;
}
}  // namespace

void ConvertRow32(uint8_t* dest, const uint32_t* src, int32_t count, int32_t step) {
  // One to one (a screen of the image's own width, as the page's always is): the bytes
  // written low first are the words themselves on a little-endian machine, so the row is
  // one copy instead of four byte stores a pixel.
  if constexpr (std::endian::native == std::endian::little) {
    if (step == 1 << 20) {
      if (count > 0) std::memcpy(dest, src, static_cast<size_t>(count) * 4);
      return;
    }
  }
  StretchRow(dest, src, count, step, 4, [](uint8_t* d, uint32_t p) {
    d[0] = static_cast<uint8_t>(p);
    d[1] = static_cast<uint8_t>(p >> 8);
    d[2] = static_cast<uint8_t>(p >> 16);
    d[3] = static_cast<uint8_t>(p >> 24);
  });
}

void ConvertRow24(uint8_t* dest, const uint32_t* src, int32_t count, int32_t step) {
  StretchRow(dest, src, count, step, 3, [](uint8_t* d, uint32_t p) {
    d[0] = static_cast<uint8_t>(p);        // blue
    d[1] = static_cast<uint8_t>(p >> 8);   // green
    d[2] = static_cast<uint8_t>(p >> 16);  // red
  });
}

void ConvertRow16(uint8_t* dest, const uint32_t* src, int32_t count, int32_t step) {
  StretchRow(dest, src, count, step, 2, [](uint8_t* d, uint32_t p) {
    Store16(d, ((p >> 8) & 0xF800u) | ((p >> 5) & 0x07E0u) | ((p >> 3) & 0x001Fu));
  });
}

void ConvertRow15(uint8_t* dest, const uint32_t* src, int32_t count, int32_t step) {
  StretchRow(dest, src, count, step, 2, [](uint8_t* d, uint32_t p) {
    Store16(d, ((p >> 9) & 0x7C00u) | ((p >> 6) & 0x03E0u) | ((p >> 3) & 0x001Fu));
  });
}

bool ComputeStretch(Stretch* stretch) {
  if (Windowed) {
    // The outer size less what the borders and the title take: about the client area.
    const FrameMetrics metrics = ThePlatform->GetFrameMetrics();
    stretch->targetWidth = ScreenWidth - 2 * metrics.cxFrame;
    stretch->targetHeight = ScreenHeight - 2 * metrics.cyFrame - metrics.cyMenu;
  } else {
    stretch->targetWidth = ScreenWidth;
    stretch->targetHeight = ScreenHeight;
  }
  if (stretch->targetWidth < 2 || stretch->targetHeight < 2) return false;
  // Sides below 2048 keep Side * 2^20 inside 32 bits; the display never takes larger ones.
  stretch->stepX = static_cast<int32_t>((int64_t{ScreenWidth} << 20) / stretch->targetWidth);
  stretch->stepY = static_cast<int32_t>((int64_t{ScreenHeight} << 20) / stretch->targetHeight);
  return true;
}

void ConvertImage(uint8_t* memory, const uint32_t* image, int32_t pitch) {
  RowConverter convert;
  int32_t bytesPerPixel;
  switch (PixelDepth) {  // chosen once per frame, never per pixel
    case 32: convert = ConvertRow32; bytesPerPixel = 4; break;
    case 24: convert = ConvertRow24; bytesPerPixel = 3; break;
    case 16: convert = ConvertRow16; bytesPerPixel = 2; break;
    case 15: convert = ConvertRow15; bytesPerPixel = 2; break;
    default: return;
  }
  Stretch stretch;
  if (!ComputeStretch(&stretch)) return;
  // A screen larger than the image (a wide window, the doubled mode) would show canvas
  // memory that no frame wrote for it: the working frame and what earlier sizes left.
  // Those target pixels are written black (0 in every format); the image's own pixels
  // are converted exactly as before.
  const int32_t imageColumns = ColumnsInside(stretch.targetWidth, stretch.stepX, OutputImageWidth);
  const size_t imageBytes = static_cast<size_t>(imageColumns) * bytesPerPixel;
  const size_t rowBytes = static_cast<size_t>(stretch.targetWidth) * bytesPerPixel;
  int32_t y = 0;
  for (int32_t row = 0; row < stretch.targetHeight; ++row) {
    uint8_t* dest = memory + static_cast<int64_t>(row) * pitch;
    int32_t sourceRow = y >> 20;
    if (sourceRow >= ScreenHeight) sourceRow = ScreenHeight - 1;
    y += stretch.stepY;
    if (sourceRow >= OutputImageHeight) {
      std::memset(dest, 0, rowBytes);
      continue;
    }
    convert(dest, image + static_cast<int64_t>(sourceRow) * ScreenWidth, imageColumns,
            stretch.stepX);
    std::memset(dest + imageBytes, 0, rowBytes - imageBytes);
  }
}

bool LockTarget(SurfaceLock* lock) { return ThePlatform->LockBack(lock); }

bool UnlockTarget() { return ThePlatform->UnlockBack(); }

bool ShowTarget() {
  if (Windowed) return ThePlatform->CopyToWindow(DestRect, SourceRect);
  return ThePlatform->Flip();
}

void PresentImage(const uint32_t* image) {
  // After a reopen that failed there are no surfaces: nothing to lock, convert or show.
  // Showing is what paces the loop to the display's refresh, so a pass that shows nothing
  // waits for the next refresh interval instead, or the loop would spin a core.
  if (!DisplayReady || !ThePlatform->HasSurfaces()) {
    ThePlatform->WaitForRefresh();
    return;
  }
  SurfaceLock lock{};
  if (!LockTarget(&lock)) {  // a lost surface: the frame is dropped in silence
    ThePlatform->WaitForRefresh();
    return;
  }
  ConvertImage(lock.memory, image, lock.pitch);
  if (!UnlockTarget()) ReportUserError("backbuffer-unlocking failed");
  if (!ShowTarget()) ReportUserError("backbuffer-flipping failed");
}
