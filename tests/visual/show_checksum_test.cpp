// The whole show, pass after pass as trelvin-frames draws it (tick = DemoTime, random seed
// 1, state carried from pass to pass), pinned by one checksum of every output image. Any
// change to a picture, a layer, an effect or the output stage shows here. After a
// deliberate change, print the new value with TRELVIN_PRINT_CHECKSUMS=1 and update it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/headless_platform.h"
#include "shell/shell.h"
#include "show/frame_loop.h"
#include "support/test_data.h"
#include "visual/landscape.h"
#include "visual/vector_paths.h"

namespace {
constexpr uint64_t ShowCourse = 0x5956989C07CF1772ull;

uint64_t ShowCourseHash() {
  HeadlessPlatform platform;
  ThePlatform = &platform;
  SetShowScreen();
  RandomSeed = 1;
  CameraX = CameraY = 0;  // the landscape's start state, as in a fresh process
  PreviousTime = 0;
  StartFrameLoop();
  uint64_t hash = FnvStart;
  for (int32_t t = 0; t <= 180000; t += 1250) {
    platform.tick = static_cast<uint32_t>(t);
    DemoTime = t;
    DrawPass(t);
    hash = Fnv(hash, Canvas, 640 * 480 * sizeof(Pixel));
  }
  FinishFrameLoop();
  ThePlatform = nullptr;
  return hash;
}
}  // namespace

TEST(ShowChecksum, EveryPassOfACourseThroughTheShow) {
  const uint64_t hash = ShowCourseHash();
  if (std::getenv("TRELVIN_PRINT_CHECKSUMS"))
    std::printf("show course: 0x%016llX\n", static_cast<unsigned long long>(hash));
  EXPECT_EQ(hash, ShowCourse);
}

// The same course with every visual kernel on its plain path.
TEST(ShowChecksum, EveryPassOfACourseOnThePlainKernels) {
  ScopedVectorPath plain(false);
  EXPECT_EQ(ShowCourseHash(), ShowCourse);
}
