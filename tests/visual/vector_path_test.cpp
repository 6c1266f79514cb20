#include <gtest/gtest.h>

#include "support/vector_path.h"
#include "visual/vector_paths.h"

// Every twin test compares the packed path with the plain one through ScopedVectorPath: if
// the switch did not take, or a scope left the other path behind, those tests would compare
// a path with itself and pass whatever the kernels did.
TEST(VectorPath, PackedByDefaultAndEachScopeTakesAndRestoresItsPath) {
#if defined(TRELVIN_PACKED)
  EXPECT_TRUE(VectorPath()) << "the packed path is the default";
  {
    ScopedVectorPath plain(false);
    EXPECT_FALSE(VectorPath());
    {
      ScopedVectorPath packed(true);
      EXPECT_TRUE(VectorPath());
    }
    EXPECT_FALSE(VectorPath()) << "an inner scope gives back the outer one's path";
  }
  EXPECT_TRUE(VectorPath());
  const auto [packed, plain] = OnBothPaths([] { return VectorPath(); });
  EXPECT_TRUE(packed);
  EXPECT_FALSE(plain);
  EXPECT_TRUE(VectorPath());
#else
  // Only the plain path exists: no scope can turn a packed one on.
  ScopedVectorPath packed(true);
  EXPECT_FALSE(VectorPath());
#endif
}
