#include "show/frame_loop.h"

#include "data/picture_blocks.h"
#include "display/present.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "show/timeline.h"
#include "support/screen_state.h"
#include "visual/flash_limiter.h"
#include "visual/landscape.h"
#include "visual/layers.h"
#include "visual/output_stage.h"
#include "visual/pictures.h"
#include "visual/zoom_blur.h"

using namespace timeline;

namespace {
constexpr Pixel Red = 0x00FF0000u;
constexpr Pixel White = 0x00FFFFFFu;
// With reduced flashing the output stage's tint, drawn anew every pass, is kept this long:
// the whole picture changes colour four times a second instead of at every pass. That is
// as often as the flash limiter lets an area turn, and each second still mixes several
// tints, so its mean brightness follows the show's (held twice as long, a second's mean
// depends on one or two draws).
constexpr int32_t CalmTintHold = 250;
// Nor does it take the two tints that lift the picture's brightness most (entries 2 and 6,
// about half as bright again as the others over the show): half a second held in one of
// them would stand out from the show's own average, which mixes all eight.
constexpr bool CalmTint[8] = {true, true, false, true, true, true, false, true};

// Step 1: exactly one row of the background table, first match wins. The strip and
// landscape colours change only here and follow the table act by act.
int32_t DrawBackground(int32_t t) {
  if (t <= FadeLast) {
    DrawFadeIn(Canvas, Pictures[0], FadeLevel(t));
    return 0;
  }
  if (t <= StrobeLast && StrobeParity(t) == 0) {
    FillCanvas(Canvas, Red);
    StripColour = Red;
    return 1;
  }
  if (t < FirstPictureEnd) {
    CopyPicture(Canvas, Pictures[1]);
    StripColour = Red;
    return 2;
  }
  if (t < SecondPictureEnd) {
    CopyPicture(Canvas, Pictures[2]);
    StripColour = 0;
    LandscapeColour = Red;
    return 3;
  }
  if (t < WhiteEnd) {
    FillCanvas(Canvas, 0xFFFFFFFFu);  // every bit set, the top byte too
    StripColour = White;
    LandscapeColour = 0;
    return 4;
  }
  if (t < BlackEnd) {
    FillCanvas(Canvas, 0);
    StripColour = 0;
    LandscapeColour = Red;
    return 5;
  }
  if (t < RedEnd) {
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

void StartFrameLoop(const uint8_t* const* blocks) {
  Canvas = static_cast<Pixel*>(AllocPages(OutputImageBytes));
  SmearBuffer = static_cast<Pixel*>(AllocPages(static_cast<size_t>(FrameBytes)));
  LandscapeBaseMap = static_cast<Pixel*>(AllocPages(256 * 256 * sizeof(Pixel)));
  ExpandPictures(blocks ? blocks : PictureBlocks, Pictures);
  BuildLevelTable();
  InitLandscape();
  if (TheRun.options.reduceFlashing) StartFlashLimiter(2 * FrameWidth, 2 * FrameHeight);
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
  if (t <= FadeLast) {
    ZoomBlur(Canvas, {FrameWidth, FrameHeight}, figures.centreX, figures.centreY, 0.7f, 0.7f,
             0.1f);
    record.steps |= 1u << 2;
  }
  RenderLandscape(LandscapeCuesAt(t, TheRun.startTick), LandscapeColour, LandscapeBaseMap, Canvas, {FrameWidth, FrameHeight});
  record.steps |= 1u << 3;

  if (PictureOverlay.Holds(t)) {
    record.overlayPicture = t <= FirstOverlayLast ? 7 : 12;
    StampNonZero(Canvas, Pictures[record.overlayPicture]);
    record.steps |= 1u << 4;
  }
  if (MaskPair.Holds(t)) {
    DrawMaskPair(Canvas, t, Pictures, MaskPairPhase(t));
    record.steps |= 1u << 5;
  }
  if (ScrollBand[0].Holds(t) || ScrollBand[1].Holds(t) || ScrollBand[2].Holds(t)) {
    record.scrollInk = BlackScroll.Holds(t) ? 0 : Red;
    DrawScrollBand(Canvas, Pictures[3], t, record.scrollInk, ScrollBandRows(t),
                   ScrollBandRacing(t));
    record.steps |= 1u << 6;
  }
  if (ColumnStrip.Holds(t)) {
    DrawColumnStrip(Canvas, Pictures[4], t, StripColour);
    record.steps |= 1u << 7;
  }
  if (ShearWipe.Holds(t)) {
    DrawShearWipe(Canvas, Pictures[9], t, ShearWipeCut(t));
    record.steps |= 1u << 8;
  }
  if (t > EndPictureAfter) {
    PaintWhereSet(Canvas, Pictures[8], Red);
    record.steps |= 1u << 9;
  }
  if (BlinkingMask.Holds(t) && (t / 50) % 2 == 0) {  // the first 50 ms of every 100
    PaintWhereSet(Canvas, Pictures[11], Red);
    record.steps |= 1u << 10;
  }
  const int32_t tenth = (t / 100) % (FlashPeriod / 100);
  if (tenth > 95) {  // the last 400 ms of every period
    record.flashPicture = tenth == 97 ? 5 : 6;
    StampUnlessRed(Canvas, Pictures[record.flashPicture]);
    record.steps |= 1u << 11;
  }
  LastPass = record;
}

void RunOutputStage(int32_t t) {
  if (!TheRun.options.reduceFlashing) {
    SmearAndTint(Canvas, SmearBuffer);
    WriteDotPattern(SmearBuffer, Canvas, ScreenWidth);
    return;
  }
  // The same draws from the random generator as the normal show, a calmer tint, and the
  // limiter over what comes out.
  const int32_t drawn = DrawTint();
  const bool due = TheRun.heldTint < 0 || t - TheRun.tintSince >= CalmTintHold || t < TheRun.tintSince;
  if (due && (CalmTint[drawn] || TheRun.heldTint < 0)) {
    TheRun.heldTint = drawn;
    TheRun.tintSince = t;
  }
  SmearWithTint(Canvas, SmearBuffer, TintTable[TheRun.heldTint]);
  WriteDotPattern(SmearBuffer, Canvas, ScreenWidth);
  LimitFlashes(Canvas, ScreenWidth, t);
}

void DrawPass(int32_t t) {
  DrawScene(t);
  RunOutputStage(t);
}

void FinishFrameLoop() {
  FreePages(Canvas);
  Canvas = nullptr;
  FreePages(Pictures[0]);
  Pictures[0] = nullptr;
}

void RunFrameLoop() {
  const uint32_t start = ThePlatform->GetTickCount();
  TheRun.startTick = start;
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
