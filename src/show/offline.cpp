/*
 * Draws the show's passes into Canvas with no screen opened, after StartRun and SetShowScreen have
 * prepared the run; the output stage replaces the frame there.
 */
#include "show/offline.h"

#include <cstdio>
#include <cstdlib>

#include "show/frame_loop.h"
#include "show/run_state.h"
#include "support/screen_state.h"

OfflineShow::OfflineShow(const uint8_t* const* blocks, const ShowOptions& options) {
  if (TheRun.offline) {
    std::fprintf(stderr, "trelvin: two offline shows at once\n");
    std::abort();
  }
  StartRun(options);
  // Set after StartRun, which assigns TheRun afresh and would clear the mark.
  TheRun.offline = true;
  SetShowScreen();
  TheRun.startTick = 0;
  StartFrameLoop(blocks);
}

OfflineShow::~OfflineShow() {
  FinishRun();  // and TheRun.offline false again
}

void OfflineShow::DrawPass(int32_t t) {
  DrawScene(t);
  RunOutputStage();
}

void OfflineShow::DrawScene(int32_t t) {
  // Kept for RunOutputStage, which reads the pass's time back from here.
  DemoTime = t;
  ::DrawScene(t);
}

void OfflineShow::RunOutputStage() { ::RunOutputStage(DemoTime); }

const Pixel* OfflineShow::Frame() const { return Canvas; }
const Pixel* OfflineShow::Output() const { return Canvas; }
