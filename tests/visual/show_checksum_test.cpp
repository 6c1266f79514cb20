// The whole show, pass after pass as trelvin-frames draws it (tick = DemoTime, random seed
// 1, state carried from pass to pass), pinned by one checksum of every output image. Any
// change to a picture, a layer, an effect or the output stage shows here. After a
// deliberate change, print the new value with TRELVIN_PRINT_CHECKSUMS=1 and update it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "show/offline.h"
#include "support/test_data.h"
#include "visual/vector_paths.h"

namespace {
constexpr uint64_t ShowCourse = 0x5956989C07CF1772ull;

uint64_t ShowCourseHash() {
  OfflineShow show;
  uint64_t hash = FnvStart;
  for (int32_t t = 0; t <= 180000; t += 1250) {
    show.DrawPass(t);
    hash = Fnv(hash, show.Output(), 640 * 480 * sizeof(Pixel));
  }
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

// A run left half way (the camera flown, the random generator drawn from, the colours
// carried, every buffer held) leaves nothing behind that the next run sees.
TEST(ShowChecksum, ARunAfterAnAbandonedOneIsTheSame) {
  {
    OfflineShow abandoned;
    for (int32_t t = 0; t < 130000; t += 3331) abandoned.DrawPass(t);
  }
  EXPECT_EQ(ShowCourseHash(), ShowCourse);
}
