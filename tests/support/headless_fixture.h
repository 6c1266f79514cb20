// A test fixture that runs the shell and the display on the headless backend, with the
// run's state put back to its start values before every test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/display.h"
#include "platform/headless_platform.h"
#include "shell/shell.h"
#include "show/run_state.h"

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartRun();
    ThePlatform = &platform;
  }
  void TearDown() override { ThePlatform = nullptr; }

  // Offers the four depths of one size, all with their usual formats.
  void OfferAllDepths(int32_t width, int32_t height) {
    for (int32_t depth : {32, 24, 16, 15}) {
      platform.modes.push_back({width, height, depth, HeadlessFormat(depth)});
    }
  }
  // The calls whose text begins with prefix, in order.
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : platform.calls) {
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    }
    return found;
  }
  // Opens the screen as start-up does, and leaves the frame size at 320 x 240.
  bool StartScreen() {
    ScreenWidth = 640;
    ScreenHeight = 480;
    const bool opened = OpenScreen(640, 480, 1);
    FrameWidth = 320;
    FrameHeight = 240;
    return opened;
  }

  HeadlessPlatform platform;
};
