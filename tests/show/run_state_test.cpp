// A run's start and finish: everything a run changed, in every layer, is back at its start
// value once it finishes, so the next run in the process starts as the first did.
#include <gtest/gtest.h>

#include "platform/virtual_keys.h"
#include "shell/shell.h"
#include "show/frame_loop.h"
#include "show/offline.h"
#include "show/run_state.h"
#include "support/screen_state.h"

namespace {

// Passes through every act (the landscape, the white act's rush, the mask pair, the
// finale), and a key held, so each layer's part of the state has moved.
void DrawThroughTheShow(OfflineShow* show) {
  for (int32_t t = 0; t <= ShowLength; t += 7919) show->DrawPass(t);
  KeyTable[VkSpace] = 1;
  ReportErrorTo = nullptr;
}

TEST(RunState, FinishRunLeavesTheStateOfAFreshRun) {
  for (const bool reduceFlashing : {false, true}) {
    SCOPED_TRACE(reduceFlashing ? "reduced flashing" : "plain");
    ShowOptions options;
    options.reduceFlashing = reduceFlashing;
    {
      OfflineShow show(nullptr, options);
      DrawThroughTheShow(&show);
      ASSERT_FALSE(TheRun == RunState{});
      EXPECT_NE(TheRun.landscape.heightMap, nullptr);
      EXPECT_NE(CameraX | CameraY, 0) << "the camera flew";
      EXPECT_NE(RandomSeed, 1u);
      EXPECT_EQ(TheRun.screen.frameWidth, 320);
    }  // FinishRun
    EXPECT_TRUE(TheRun == RunState{});
  }
}

// A run that never finished (an error, a tool that draws again) is given back by the next
// start, which leaves nothing of it but the new options and the shell's error route.
TEST(RunState, StartRunOverAnUnfinishedRunIsAFreshStart) {
  StartRun();
  SetShowScreen();
  StartFrameLoop();
  for (int32_t t = 0; t <= ShowLength; t += 7919) DrawPass(t);
  KeyTable[VkSpace] = 1;
  ASSERT_FALSE(TheRun == RunState{});

  ShowOptions options;
  options.window = true;
  StartRun(options);
  RunState expected;
  expected.options = options;
  expected.screen.reportErrorTo = ReportError;
  EXPECT_TRUE(TheRun == expected);
  FinishRun();
  EXPECT_TRUE(TheRun == RunState{});
}

}  // namespace
