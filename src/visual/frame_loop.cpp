#include "visual/frame_loop.h"

#include "display/present.h"
#include "platform/platform.h"
#include "shell/shell.h"

int32_t DemoTime = 0;
Pixel* Canvas = nullptr;
Pixel* SmearBuffer = nullptr;
Pixel* LandscapeBaseMap = nullptr;
Pixel* Pictures[14] = {};
Pixel StripColour = 0;
Pixel LandscapeColour = 0;

void StartFrameLoop() {
  Canvas = static_cast<Pixel*>(AllocPages(OutputImageBytes));
  SmearBuffer = static_cast<Pixel*>(AllocPages(static_cast<size_t>(FrameBytes)));
  LandscapeBaseMap = static_cast<Pixel*>(AllocPages(256 * 256 * sizeof(Pixel)));
  BuildLevelTable();
  for (int32_t i = 0; i < 256 * 256; ++i) LandscapeBaseMap[i] = 0x00FFFFFFu;
  StripColour = 0;
  LandscapeColour = 0;
}

namespace {
constexpr int32_t VkEscape = 27;
constexpr int32_t FramePixels = 320 * 240;

// The background table's plain colours. The pictures and layers draw over this.
Pixel BackgroundColour(int32_t t) {
  if (t <= 19998) return 0x00FF0000u;
  if (t < 33000) return 0x00FF0000u;
  if (t < 40000) return 0x00FFFFFFu;
  if (t < 98000) return 0xFFFFFFFFu;
  if (t < 124000) return 0;
  if (t < 164000) return 0x00FF0000u;
  return 0;
}

// Doubles the frame into the output image at row stride ScreenWidth.
void WriteDoubled() {
  for (int32_t i = 0; i < FramePixels; ++i) SmearBuffer[i] = Canvas[i];
  for (int32_t y = 0; y < 480; ++y) {
    Pixel* row = Canvas + static_cast<int64_t>(y) * ScreenWidth;
    const Pixel* src = SmearBuffer + (y / 2) * 320;
    for (int32_t x = 0; x < 640; ++x) row[x] = src[x / 2];
  }
}
}  // namespace

void DrawPass(int32_t t) {
  const Pixel colour = BackgroundColour(t);
  for (int32_t i = 0; i < FramePixels; ++i) Canvas[i] = colour;
  WriteDoubled();
}

void FinishFrameLoop() {
  FreePages(Canvas);
  Canvas = nullptr;
  FreePages(Pictures[0]);
  Pictures[0] = nullptr;
}

void RunFrameLoop() {
  const uint32_t start = ThePlatform->GetTickCount();
  StartFrameLoop();
  // Before the first pass the previous time counts as 0. The pass that first reaches the
  // show's length is still drawn and presented in full.
  int32_t previous = 0;
  if (KeyTable[VkEscape] == 0) {
    while (previous < ShowLength) {
      PumpMessages();
      // Unsigned subtraction: a wrap of the tick counter does no harm.
      DemoTime = static_cast<int32_t>(ThePlatform->GetTickCount() - start);
      DrawPass(DemoTime);
      PresentImage(Canvas);
      previous = DemoTime;
      if (KeyTable[VkEscape] != 0) break;
    }
  }
  FinishFrameLoop();
}
