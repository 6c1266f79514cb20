// The whole show, pass after pass as trelvin-frames draws it (tick = DemoTime, random seed
// 1, state carried from pass to pass), pinned by a hash of each output image against the
// table of time and hash in golden/show_course.hashes: any change to a picture, a layer, an
// effect or the output stage shows here, named by the times it first changes. After a
// deliberate change, rewrite the table with TRELVIN_REGENERATE_GOLDEN=1 (support/golden.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "show/offline.h"
#include "support/golden.h"
#include "support/test_data.h"
#include "visual/vector_paths.h"

namespace {
// One line per pass: its time in milliseconds and the hash of its output image.
std::string ShowCourseTable() {
  OfflineShow show;
  std::string table;
  for (int32_t t = 0; t <= 180000; t += 1250) {
    show.DrawPass(t);
    char line[48];
    std::snprintf(line, sizeof line, "%6d ms 0x%016llX\n", t,
                  static_cast<unsigned long long>(Fnv(FnvStart, show.Output(), 640 * 480 * sizeof(Pixel))));
    table += line;
  }
  return table;
}
}  // namespace

TEST(ShowChecksum, EveryPassOfACourseThroughTheShow) { EXPECT_GOLDEN("show_course.hashes", ShowCourseTable()); }

// The same course with every visual kernel on its plain path.
TEST(ShowChecksum, EveryPassOfACourseOnThePlainKernels) {
  ScopedVectorPath plain(false);
  EXPECT_AS_GOLDEN("show_course.hashes", ShowCourseTable());
}

// A run left half way (the camera flown, the random generator drawn from, the colours
// carried, every buffer held) leaves nothing behind that the next run sees.
TEST(ShowChecksum, ARunAfterAnAbandonedOneIsTheSame) {
  {
    OfflineShow abandoned;
    for (int32_t t = 0; t < 130000; t += 3331) abandoned.DrawPass(t);
  }
  EXPECT_AS_GOLDEN("show_course.hashes", ShowCourseTable());
}
