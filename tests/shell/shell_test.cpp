#include <gtest/gtest.h>

#include "support/headless_fixture.h"
#include "show/frame_loop.h"
#include "show/run_state.h"
#include "show/show.h"
#include "support/test_data.h"
#include "visual/landscape.h"

using ShellTest = HeadlessTest;

TEST_F(ShellTest, OnlyKeyDownAndKeyUpChangeTheKeyTable) {
  WindowProc({MessageType::KeyDown, 'A', 0});
  EXPECT_EQ(KeyTable['A'], 1);
  WindowProc({MessageType::SysKeyDown, 'B', 0});
  WindowProc({MessageType::SysKeyDown, 121, 0});  // F10
  EXPECT_EQ(KeyTable['B'], 0);
  EXPECT_EQ(KeyTable[121], 0);
  WindowProc({MessageType::SysKeyUp, 'A', 0});
  EXPECT_EQ(KeyTable['A'], 1);
  WindowProc({MessageType::KeyUp, 'A', 0});
  EXPECT_EQ(KeyTable['A'], 0);
}

TEST_F(ShellTest, CursorRequestsFollowTheWay) {
  Windowed = 0;
  WindowProc({MessageType::SetCursor, 0, 0});
  Windowed = 1;
  WindowProc({MessageType::SetCursor, 0, 0});
  EXPECT_EQ(Calls("SetCursor"), (std::vector<std::string>{"SetCursor null", "SetCursor arrow"}));
}

TEST_F(ShellTest, ClosingTheWindowReleasesTheDisplayAndEndsWithCodeZero) {
  OfferAllDepths(640, 480);
  ASSERT_TRUE(StartScreen());
  for (MessageType type : {MessageType::Close, MessageType::Destroy}) {
    try {
      WindowProc({type, 0, 0});
      FAIL();
    } catch (const HeadlessExit& exit) {
      EXPECT_EQ(exit.code, 0);
    }
    EXPECT_EQ(DisplayReady, 0);
    EXPECT_FALSE(platform.HasSurfaces());
    EXPECT_TRUE(platform.messageBoxes.empty());
  }
}

TEST_F(ShellTest, CannotInitScreenIsReportedAndRunShowReturns) {
  platform.failing.insert("CreateMainWindow");
  EXPECT_FALSE(RunShow());
  EXPECT_EQ(platform.messageBoxes, std::vector<std::string>{"cannot init screen"});
  EXPECT_EQ(platform.cursorCount, 1);  // the cursor is shown for the message
}

TEST_F(ShellTest, NeitherWayOpensMeansCannotInitScreen) {
  platform.failing.insert("CreateWindowedPrimary");
  EXPECT_FALSE(RunShow());
  EXPECT_EQ(platform.messageBoxes, std::vector<std::string>{"cannot init screen"});
}

TEST_F(ShellTest, WithoutAShortcutTableTheShowRunsAndAltEnterDoesNothing) {
  OfferAllDepths(640, 480);
  platform.failing.insert("CreateShortcutTable");
  ASSERT_TRUE(StartScreen());
  EXPECT_EQ(platform.messageBoxes, std::vector<std::string>{"init for keyboard-shortcut failed"});
  platform.Post(MessageType::Command, AltEnterCommand);
  PumpMessages();
  EXPECT_EQ(Windowed, 0);
}

TEST_F(ShellTest, ReportErrorPutsTheWindowBackAtItsSavedPlace) {
  OfferAllDepths(640, 480);
  ASSERT_TRUE(StartScreen());
  platform.window = {0, 0, 1, 1};
  ReportError("backbuffer-flipping failed");
  EXPECT_EQ(platform.window, (Rect32{0, 0, 640, 480}));
  EXPECT_EQ(platform.quitPosts, 1);
  EXPECT_EQ(platform.calls.back(), "MessageBox Error: backbuffer-flipping failed");
}

// The frame loop on a manual clock: start tick, then one reading per pass.
class LoopTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    OfferAllDepths(640, 480);
    ASSERT_TRUE(StartScreen());
  }
};

TEST_F(LoopTest, EscapeHeldAtEntryMakesNoPass) {
  KeyTable[VkEscape] = 1;
  RunFrameLoop();
  EXPECT_EQ(platform.flips, 0);
  EXPECT_EQ(Canvas, nullptr);  // given back all the same
}

TEST_F(LoopTest, ThePassThatReachesTheEndIsStillShown) {
  platform.tick = 5000;
  platform.tickAdvancePerPump = 60125;  // passes at 60 125, 120 250 and 180 375
  RunFrameLoop();
  EXPECT_EQ(platform.flips, 3);
  EXPECT_EQ(DemoTime, 180375);
}

TEST_F(LoopTest, TheClockSurvivesAWrapOfTheTickCount) {
  platform.tick = 0xFFFFFF00u;
  platform.tickAdvancePerPump = 90000;
  RunFrameLoop();
  EXPECT_EQ(platform.flips, 2);
  EXPECT_EQ(DemoTime, 180000);
}

TEST_F(LoopTest, EscapeEndsTheLoopAfterThePassThatSawIt) {
  platform.tickAdvancePerPump = 100;
  platform.scripted.push_back({350, {MessageType::KeyDown, VkEscape, 0}});
  RunFrameLoop();
  // Passes at 100, 200, 300, 400, 500: the key is pending from 350 and arrives in the pump
  // of the pass at 500, which is the last.
  EXPECT_EQ(platform.flips, 5);
  EXPECT_EQ(DemoTime, 500);
}

TEST_F(LoopTest, APressReleasedWithinOnePumpIsNotSeen) {
  platform.tickAdvancePerPump = 60000;
  platform.scripted.push_back({100, {MessageType::KeyDown, VkEscape, 0}});
  platform.scripted.push_back({100, {MessageType::KeyUp, VkEscape, 0}});
  RunFrameLoop();
  EXPECT_EQ(platform.flips, 3);
}

namespace {
// The headless backend, keeping a checksum of the back surface at every flip.
class RecordingPlatform : public HeadlessPlatform {
 public:
  bool Flip() override {
    shown.push_back(Fnv(FnvStart, back.data(), back.size()));
    return HeadlessPlatform::Flip();
  }
  std::vector<uint64_t> shown;
};

// One whole run of the show as the page's "play again" makes it: fullscreen, silent, the
// clock moving 1 733 ms per pass from tick 7 000, Escape after 112 s; then the run's finish.
std::vector<uint64_t> RunUntilEscape() {
  RecordingPlatform platform;
  for (int32_t depth : {32, 24, 16, 15})
    platform.modes.push_back({640, 480, depth, HeadlessFormat(depth)});
  platform.failing.insert("CreateSoundRing");
  platform.tick = 7000;
  platform.tickAdvancePerPump = 1733;
  platform.scripted.push_back({7000 + 112000, {MessageType::KeyDown, VkEscape, 0}});
  ThePlatform = &platform;
  int code = -1;
  try {
    RunShow();
  } catch (const HeadlessExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, 0);
  FinishRun();
  ThePlatform = nullptr;
  return platform.shown;
}
}  // namespace

// A second run in one process shows what the first showed, frame for frame, and the run's
// finish leaves nothing made by the run behind.
TEST(PlayAgain, ASecondRunShowsWhatTheFirstShowed) {
  const std::vector<uint64_t> first = RunUntilEscape();
  ASSERT_GT(first.size(), 50u);
  EXPECT_EQ(Canvas, nullptr);
  EXPECT_EQ(SmearBuffer, nullptr);
  EXPECT_EQ(LandscapeBaseMap, nullptr);
  for (Pixel* picture : Pictures) EXPECT_EQ(picture, nullptr);
  EXPECT_EQ(HeightMap, nullptr);
  EXPECT_EQ(CameraX, 0);
  EXPECT_EQ(RandomSeed, 1u);
  KeyTable[VkEscape] = 1;  // the Escape that ended the first run is still down; the next start lets go
  EXPECT_EQ(RunUntilEscape(), first);
}
