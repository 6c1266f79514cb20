// The show drawn offline, without a display or a clock: the one way the tools, the
// benchmarks and the tests draw it. A run starts as the show starts one (random seed 1, a
// 640 x 480 screen with a 320 x 240 frame) at start tick 0, so the pass at t reads the
// tick count t wherever the show reads one. Passes are drawn at the times asked for, in
// order, with everything the show carries from pass to pass (the camera, the random
// generator, the colours) carried as in the show. One at a time in a process: it owns the
// run's state while it lives.
#pragma once

#include <cstdint>

#include "show/run_state.h"
#include "support/support.h"

class OfflineShow {
 public:
  // blocks[b - 1] is packed picture block b; without it the embedded pictures are used.
  explicit OfflineShow(const uint8_t* const* blocks = nullptr, const ShowOptions& options = {});
  ~OfflineShow();
  OfflineShow(const OfflineShow&) = delete;
  OfflineShow& operator=(const OfflineShow&) = delete;

  // One whole pass at t.
  void DrawPass(int32_t t);
  // The same pass in its two halves, to look at the frame in between.
  void DrawScene(int32_t t);
  void RunOutputStage();  // of the pass last drawn

  // The 320 x 240 frame (before the output stage, once the scene is drawn).
  const Pixel* Frame() const;
  // The 640 x 480 output image, row stride ScreenWidth.
  const Pixel* Output() const;
};
