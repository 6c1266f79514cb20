#include <gtest/gtest.h>

#include "visual/vector_path.h"
#include "visual/vector_paths.h"

// Every twin test compares the packed path with the plain one through ScopedVectorPath: if
// the switch did not take, or a scope left the other path behind, those tests would compare
// a path with itself and pass whatever the kernels did.
TEST(VisualVectorPath, PackedByDefaultAndEachScopeTakesAndRestoresItsPath) {
#if defined(TRELVIN_PACKED)
  EXPECT_TRUE(VisualVectorPath()) << "the packed path is the default";
  {
    ScopedVectorPath plain(false);
    EXPECT_FALSE(VisualVectorPath());
    {
      ScopedVectorPath packed(true);
      EXPECT_TRUE(VisualVectorPath());
    }
    EXPECT_FALSE(VisualVectorPath()) << "an inner scope gives back the outer one's path";
  }
  EXPECT_TRUE(VisualVectorPath());
  const auto [packed, plain] = OnBothPaths([] { return VisualVectorPath(); });
  EXPECT_TRUE(packed);
  EXPECT_FALSE(plain);
  EXPECT_TRUE(VisualVectorPath());
#else
  // Only the plain path exists: no scope can turn a packed one on.
  ScopedVectorPath packed(true);
  EXPECT_FALSE(VisualVectorPath());
#endif
}
