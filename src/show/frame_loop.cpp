#include "show/frame_loop.h"

#include "data/picture_blocks.h"
#include "display/present.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "support/screen_state.h"
#include "visual/landscape.h"
#include "visual/layers.h"
#include "visual/output_stage.h"
#include "visual/pictures.h"
#include "visual/zoom_blur.h"

int32_t DemoTime = 0;
Pixel* Canvas = nullptr;
Pixel* SmearBuffer = nullptr;
Pixel* LandscapeBaseMap = nullptr;
Pixel* Pictures[14] = {};
Pixel StripColour = 0;
Pixel LandscapeColour = 0;
PassRecord LastPass = {};

namespace {
constexpr Pixel Red = 0x00FF0000u;
constexpr Pixel White = 0x00FFFFFFu;

// The double nearest 1 / 2535.5, shared with the column strip's sway.
constexpr double LandscapeRate = 0.00039439952672056796;

// Step 1: exactly one row of the background table, first match wins. The strip and
// landscape colours change only here and follow the table window by window.
int32_t DrawBackground(int32_t t) {
  if (t <= 19998) {
    DrawFadeIn(Canvas, Pictures[0], t);
    return 0;
  }
  if (t <= 21999 && StrobeParity(t) == 0) {
    FillCanvas(Canvas, Red);
    StripColour = Red;
    return 1;
  }
  if (t < 33000) {
    CopyPicture(Canvas, Pictures[1]);
    StripColour = Red;
    return 2;
  }
  if (t < 40000) {
    CopyPicture(Canvas, Pictures[2]);
    StripColour = 0;
    LandscapeColour = Red;
    return 3;
  }
  if (t < 98000) {
    FillCanvas(Canvas, 0xFFFFFFFFu);  // every bit set, the top byte too
    StripColour = White;
    LandscapeColour = 0;
    return 4;
  }
  if (t < 124000) {
    FillCanvas(Canvas, 0);
    StripColour = 0;
    LandscapeColour = Red;
    return 5;
  }
  if (t < 164000) {
    FillCanvas(Canvas, Red);
    StripColour = Red;
    LandscapeColour = 0;
    return 6;
  }
  FillCanvas(Canvas, 0);
  StripColour = White;
  LandscapeColour = 0;
  return 7;
}
}  // namespace

int32_t StrobeParity(int32_t t) {
  const int64_t since = int64_t{t} - 19999;
  const int64_t d = since * since / 100 + 1;  // flips every ms at first, then slower
  return static_cast<int32_t>((t / d) % 2);
}

PassFigures ComputePassFigures(int32_t t) {
  PassFigures figures;
  figures.centreX = static_cast<int32_t>(TruncToInt(35 * Sine(0.005 * t) + 270));
  figures.centreY = static_cast<int32_t>(TruncToInt(35 * Cosine(0.005 * t) + 50));
  figures.landscapeTime = static_cast<float>(20 * Sine(LandscapeRate * t) + 0.1 * t);
  if (t < 73000)
    figures.smoothTerrain = 1;
  else if (t > 100000 && t < 124000)
    figures.smoothTerrain = 0;
  else
    figures.smoothTerrain = (t / ((t % 20000) / 100 + 5)) % 2;  // flickers between the shapes
  return figures;
}

void StartFrameLoop(const uint8_t* const* blocks) {
  Canvas = static_cast<Pixel*>(AllocPages(OutputImageBytes));
  SmearBuffer = static_cast<Pixel*>(AllocPages(static_cast<size_t>(FrameBytes)));
  LandscapeBaseMap = static_cast<Pixel*>(AllocPages(256 * 256 * sizeof(Pixel)));
  ExpandPictures(blocks ? blocks : PictureBlocks, Pictures);
  BuildLevelTable();
  InitLandscape();
  for (int32_t i = 0; i < 256 * 256; ++i) LandscapeBaseMap[i] = White;
  StripColour = 0;
  LandscapeColour = 0;
  LastPass = {};
}

void DrawScene(int32_t t) {
  PassRecord record = {};
  record.overlayPicture = -1;
  record.flashPicture = -1;
  record.backgroundRow = DrawBackground(t);
  record.steps |= 1u << 1;

  const PassFigures figures = ComputePassFigures(t);
  if (t <= 19998) {
    ZoomBlur(Canvas, {FrameWidth, FrameHeight}, figures.centreX, figures.centreY, 0.7f, 0.7f,
             0.1f);
    record.steps |= 1u << 2;
  }
  RenderLandscape(figures.landscapeTime, t, figures.smoothTerrain, LandscapeColour,
                  LandscapeBaseMap, Canvas, {FrameWidth, FrameHeight});
  record.steps |= 1u << 3;

  if (t > 66000 && t < 85000) {
    record.overlayPicture = t <= 73000 ? 7 : 12;
    StampNonZero(Canvas, Pictures[record.overlayPicture]);
    record.steps |= 1u << 4;
  }
  if (t > 125000 && t < 164000) {
    DrawMaskPair(Canvas, t, Pictures);
    record.steps |= 1u << 5;
  }
  if ((t > 13500 && t < 60000) || (t > 73000 && t < 98000) || (t > 125000 && t < 145000)) {
    record.scrollInk = t > 60000 && t < 125000 ? 0 : Red;  // black in the middle window
    DrawScrollBand(Canvas, Pictures[3], t, record.scrollInk);
    record.steps |= 1u << 6;
  }
  if (t > 0 && t < 98000) {
    DrawColumnStrip(Canvas, Pictures[4], t, StripColour);
    record.steps |= 1u << 7;
  }
  if (t > 98000 && t < 124000) {
    DrawShearWipe(Canvas, Pictures[9], t);
    record.steps |= 1u << 8;
  }
  if (t > 164000) {
    PaintWhereSet(Canvas, Pictures[8], Red);
    record.steps |= 1u << 9;
  }
  if (t > 150000 && t < 164000 && (t / 50) % 2 == 0) {  // the first 50 ms of every 100
    PaintWhereSet(Canvas, Pictures[11], Red);
    record.steps |= 1u << 10;
  }
  const int32_t tenth = (t / 100) % 100;
  if (tenth > 95) {  // the last 400 ms of every 10 s
    record.flashPicture = tenth == 97 ? 5 : 6;
    StampUnlessRed(Canvas, Pictures[record.flashPicture]);
    record.steps |= 1u << 11;
  }
  LastPass = record;
}

void RunOutputStage() {
  SmearAndTint(Canvas, SmearBuffer);
  WriteDotPattern(SmearBuffer, Canvas, ScreenWidth);
}

void DrawPass(int32_t t) {
  DrawScene(t);
  RunOutputStage();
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
