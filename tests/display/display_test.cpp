/*
 * Exercises opening, switching, resizing and recovering the display against a headless platform
 * that offers chosen modes, fails chosen calls and records what it was asked to do. The tests and
 * the display code share global state such as ScreenWidth, Windowed, DisplayReady and WindowRect,
 * and the checks compare it with the platform's record. Alt+Enter goes straight into WindowProc,
 * while a window placed by the user takes effect once PumpMessages has run. Offered modes are set
 * before the display opens; failures are mostly added after a good start, and the call record is
 * cleared so that it holds only the step under test.
 */
#include <gtest/gtest.h>

#include "display/present.h"
#include "support/headless_fixture.h"

using DisplayTest = HeadlessTest;

// No mode is offered, so every attempt fails and the whole search shows: four depths from 32 down
// to 15 at the given size, then the same four at twice that size.
TEST_F(DisplayTest, StartUpSearchTriesEverySizeAndDepthInOrder) {
  FrameWidth = 640;
  FrameHeight = 480;
  EXPECT_FALSE(FindDisplayMode(640, 480));
  const std::vector<std::string> expected = {
      "SetDisplayMode 640x480x32",  "SetDisplayMode 640x480x24",  "SetDisplayMode 640x480x16",
      "SetDisplayMode 640x480x15",  "SetDisplayMode 1280x960x32", "SetDisplayMode 1280x960x24",
      "SetDisplayMode 1280x960x16", "SetDisplayMode 1280x960x15"};
  EXPECT_EQ(Calls("SetDisplayMode"), expected);
  EXPECT_EQ(ScreenWidth, 1280);  // left at the doubled size
  EXPECT_EQ(ScreenHeight, 960);
}

// The platform offers just the one mode in offered. The expected depth is a separate field because
// it can differ from the depth that mode was set with.
struct ModeCase {
  const char* name;
  int32_t frameWidth, frameHeight;  // where the search starts
  HeadlessMode offered;
  int32_t screenWidth, screenHeight, depth;
};

// Printed by name in test listings (the default would dump the bytes, pointer included).
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ModeSearch : public HeadlessTest, public ::testing::WithParamInterface<ModeCase> {};

// The search has to pass every attempt that does not match the single offered mode. OpenDisplay is
// called directly here, so the window, the frame size and the fullscreen choice are set by hand
// first.
TEST_P(ModeSearch, FindsTheOfferedModeAndItsFormat) {
  const ModeCase& c = GetParam();
  platform.modes.push_back(c.offered);
  platform.CreateMainWindow("t", 0, 0, 640, 480, WindowProc);
  FrameWidth = c.frameWidth;
  FrameHeight = c.frameHeight;
  Windowed = 0;
  ASSERT_TRUE(OpenDisplay());
  EXPECT_EQ(ScreenWidth, c.screenWidth);
  EXPECT_EQ(ScreenHeight, c.screenHeight);
  // The depth follows the pixel format and not the number asked for: a 16 bit mode with five bits
  // of green counts as 15.
  EXPECT_EQ(PixelDepth, c.depth);
  EXPECT_EQ(Windowed, 0);
  EXPECT_EQ(DisplayReady, 1);
  EXPECT_EQ(platform.cursorCount, -1);  // entering fullscreen hides the cursor once
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModeSearch,
    ::testing::Values(
        ModeCase{"Only16BitWithFiveBitGreen", 640, 480, {640, 480, 16, HeadlessFormat555()}, 640, 480, 15},
        ModeCase{"Only16BitWithSixBitGreen", 640, 480, {640, 480, 16, HeadlessFormat(16)}, 640, 480, 16},
        ModeCase{"OnlyTheDoubledSize", 640, 480, {1280, 960, 24, HeadlessFormat(24)}, 1280, 960, 24},
        ModeCase{"ReturnToFullscreenStartsSmall", 320, 240, {320, 240, 16, HeadlessFormat(16)}, 320, 240, 16},
        ModeCase{"ReturnToFullscreenDoubles", 320, 240, {640, 480, 32, HeadlessFormat(32)}, 640, 480, 32}),
    [](const auto& param) { return std::string(param.param.name); });

// A window has to use the desktop's format, and an 8 bit one is refused, which leaves the display
// not ready.
TEST_F(DisplayTest, EightBitDesktopCannotOpenAWindow) {
  platform.desktopFormat = HeadlessFormat(8);
  platform.CreateMainWindow("t", 0, 0, 640, 480, WindowProc);
  ScreenWidth = 640;
  ScreenHeight = 480;
  Windowed = 1;
  EXPECT_FALSE(OpenDisplay());
  EXPECT_EQ(DisplayReady, 0);
}

// When the fullscreen search finds nothing at start-up, the window opens silently. Only a failed
// Alt+Enter shows a message.
TEST_F(DisplayTest, StartFallsBackToAWindowWithoutAMessage) {
  ASSERT_TRUE(StartScreen());  // no mode offered at all
  EXPECT_EQ(Windowed, 1);
  EXPECT_EQ(ScreenWidth, 640);
  EXPECT_EQ(ScreenHeight, 480);
  EXPECT_EQ(platform.window, (Rect32{0, 0, 640, 480}));
  EXPECT_TRUE(platform.messageBoxes.empty());
  EXPECT_EQ(platform.backWidth, 640);
  EXPECT_EQ(DisplayReady, 1);
  // 640 * 480 pixels at four bytes each.
  EXPECT_EQ(FrameBytes, 1228800);
}

// Both sizes are offered so that the two searches can be told apart: start-up takes 640x480, while
// the return from the window begins at 320x240 and accepts it at once.
TEST_F(DisplayTest, AltEnterSwitchesBothWaysAndSearchesFrom320OnReturn) {
  OfferAllDepths(640, 480);
  OfferAllDepths(320, 240);
  ASSERT_TRUE(StartScreen());
  EXPECT_EQ(Windowed, 0);
  EXPECT_EQ(ScreenWidth, 640);

  platform.calls.clear();
  WindowProc({MessageType::Command, AltEnterCommand, 0});
  EXPECT_EQ(Windowed, 1);
  EXPECT_EQ(DisplayReady, 1);
  EXPECT_EQ(ScreenWidth, 640);  // the window's start-up place and size
  EXPECT_EQ(platform.window, (Rect32{0, 0, 640, 480}));
  EXPECT_EQ(platform.cursorCount, 0);  // hidden once, shown once

  // Cleared again so that the first recorded SetDisplayMode is the first attempt of this switch
  // and not one from start-up.
  platform.calls.clear();
  WindowProc({MessageType::Command, AltEnterCommand, 0});
  EXPECT_EQ(Windowed, 0);
  EXPECT_EQ(ScreenWidth, 320);
  EXPECT_EQ(ScreenHeight, 240);
  EXPECT_EQ(Calls("SetDisplayMode").front(), "SetDisplayMode 320x240x32");
  EXPECT_TRUE(platform.messageBoxes.empty());
}

// With no mode offered, the start ends in a window and the switch to fullscreen has to fail. The
// user gets one message and the window is opened again.
TEST_F(DisplayTest, AltEnterFailureGoesBackToThePreviousMode) {
  ASSERT_TRUE(StartScreen());  // windowed: no fullscreen mode exists
  WindowProc({MessageType::Command, AltEnterCommand, 0});
  EXPECT_EQ(platform.messageBoxes, std::vector<std::string>{"window-switching failed"});
  EXPECT_EQ(Windowed, 1);
  EXPECT_EQ(DisplayReady, 1);
}

TEST_F(DisplayTest, AltEnterFailingBothWaysEndsWithAFailureCode) {
  ASSERT_TRUE(StartScreen());
  // Added after the start, which needs this call for its own window. The switch then fails for
  // lack of a mode, and the way back fails here.
  platform.failing.insert("CreateWindowedPrimary");
  try {
    WindowProc({MessageType::Command, AltEnterCommand, 0});
    FAIL() << "the process should have ended";
  } catch (const HeadlessExit& exit) {
    EXPECT_EQ(exit.code, FailureExitCode);
  }
  const std::vector<std::string> expected = {"window-switching failed", "window-restore failed"};
  EXPECT_EQ(platform.messageBoxes, expected);
  EXPECT_EQ(DisplayReady, 0);
}

TEST_F(DisplayTest, NothingSwitchesMovesOrResizesWhileTheDisplayIsNotReady) {
  ASSERT_TRUE(StartScreen());
  // Stands for a display closed in the middle of a switch. Alt+Enter and a new window size must
  // then reach neither the platform nor the screen size.
  DisplayReady = 0;
  platform.calls.clear();
  WindowProc({MessageType::Command, AltEnterCommand, 0});
  platform.UserPlaceWindow({10, 10, 810, 610});
  PumpMessages();
  EXPECT_TRUE(platform.calls.empty());
  EXPECT_EQ(ScreenWidth, 640);
  EXPECT_EQ(Windowed, 1);
}

// Surfaces take the outer size of the window, 800x600, but only the client area is copied. With
// borders of 4 and a caption of 20 that is 800 - 8 = 792 by 600 - 8 - 20 = 572.
TEST_F(DisplayTest, ResizeRebuildsTheSurfacesAtTheNewOuterSize) {
  platform.frameMetrics = {4, 4, 20};
  ASSERT_TRUE(StartScreen());
  platform.calls.clear();
  platform.UserPlaceWindow({0, 0, 800, 600});
  PumpMessages();
  EXPECT_EQ(ScreenWidth, 800);
  EXPECT_EQ(ScreenHeight, 600);
  EXPECT_EQ(WindowRect, (Rect32{0, 0, 800, 600}));
  EXPECT_EQ(Calls("CreateOffscreen"), std::vector<std::string>{"CreateOffscreen 800x600"});
  EXPECT_EQ(SourceRect, (Rect32{0, 0, 792, 572}));
  EXPECT_EQ(DisplayReady, 1);
}

// The outer size stays 640x480, so the surfaces are kept and the platform is not called. The
// target starts at 100 + 4 = 104 and 50 + 4 + 20 = 74, past the border and the caption.
TEST_F(DisplayTest, MoveOnlyRecomputesTheRectangles) {
  platform.frameMetrics = {4, 4, 20};
  ASSERT_TRUE(StartScreen());
  platform.calls.clear();
  platform.UserPlaceWindow({100, 50, 740, 530});
  PumpMessages();
  EXPECT_TRUE(platform.calls.empty());
  EXPECT_EQ(WindowRect, (Rect32{100, 50, 740, 530}));
  EXPECT_EQ(SourceRect, (Rect32{0, 0, 632, 452}));
  EXPECT_EQ(DestRect, (Rect32{104, 74, 736, 526}));
  EXPECT_EQ(ScreenWidth, 640);
}

// A resize that cannot reopen stays quiet: no message and no exit, only DisplayReady at 0.
TEST_F(DisplayTest, AFailedReopenAfterResizeLeavesTheDisplayClosed) {
  ASSERT_TRUE(StartScreen());
  platform.failing.insert("CreateOffscreen");
  platform.UserPlaceWindow({0, 0, 700, 500});
  PumpMessages();
  EXPECT_EQ(DisplayReady, 0);
  EXPECT_TRUE(platform.messageBoxes.empty());
}

// After a failed reopen the frames show nothing, but each still waits for the refresh, and
// the window still answers resizes and Alt+Enter, so the user can get the picture back.
TEST_F(DisplayTest, AFailedReopenCanBeRecoveredByAResizeOrAltEnter) {
  OfferAllDepths(640, 480);
  OfferAllDepths(320, 240);
  ASSERT_TRUE(StartScreen());
  // With modes on offer the start ends in fullscreen, so one switch is needed to get a window that
  // can be resized.
  WindowProc({MessageType::Command, AltEnterCommand, 0});
  ASSERT_EQ(Windowed, 1);
  const std::vector<uint32_t> image(OutputImageBytes / 4, 0x00123456u);
  // Makes one resize fail, then lifts the failure so that the caller's next step can succeed. The
  // three presents in between must add three refresh waits and no copy.
  const auto failResize = [&](const Rect32& rect) {
    platform.failing = {"CreateOffscreen"};
    platform.UserPlaceWindow(rect);
    PumpMessages();
    ASSERT_EQ(DisplayReady, 0);
    platform.failing.clear();
    const int32_t copies = platform.copies, waits = platform.refreshWaits;
    for (int32_t pass = 0; pass < 3; ++pass) PresentImage(image.data());
    EXPECT_EQ(platform.copies, copies);
    EXPECT_EQ(platform.refreshWaits, waits + 3);
  };

  failResize({0, 0, 700, 500});
  platform.UserPlaceWindow({0, 0, 800, 600});
  PumpMessages();
  EXPECT_EQ(DisplayReady, 1);
  EXPECT_EQ(ScreenWidth, 800);
  EXPECT_EQ(Calls("CreateOffscreen").back(), "CreateOffscreen 800x600");
  PresentImage(image.data());
  EXPECT_EQ(platform.lastCopySource, (Rect32{0, 0, 800, 600}));

  failResize({0, 0, 900, 700});
  WindowProc({MessageType::Command, AltEnterCommand, 0});
  EXPECT_EQ(Windowed, 0);
  EXPECT_EQ(DisplayReady, 1);
  EXPECT_EQ(ScreenWidth, 320);
  EXPECT_EQ(WindowRect, (Rect32{0, 0, 900, 700})) << "the window's place to come back to";
  EXPECT_TRUE(platform.messageBoxes.empty());

  // Closed for a switch, not by a failure: still ignored, as before.
  DisplayReady = 0;
  WindowProc({MessageType::Command, AltEnterCommand, 0});
  EXPECT_EQ(Windowed, 0);
}

TEST_F(DisplayTest, AWindowLargerThanTheImageBuffersIsNotOpened) {
  ASSERT_TRUE(StartScreen());
  platform.UserPlaceWindow({0, 0, 2100, 1000});
  PumpMessages();
  EXPECT_EQ(DisplayReady, 0);
  // No surface of this width was even asked for, so the size is refused before creation. Naming
  // the width leaves out surfaces made at other sizes.
  EXPECT_TRUE(Calls("CreateOffscreen 2100").empty());
}
