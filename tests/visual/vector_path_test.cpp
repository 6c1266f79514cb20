#include <gtest/gtest.h>

#include "visual/vector_path.h"

TEST(VisualVectorPath, OnWhereThereIsSse2AndReturnsThePreviousSetting) {
#if defined(__SSE2__)
  EXPECT_TRUE(VisualVectorPath()) << "the packed path is the default";
  EXPECT_TRUE(SetVisualVectorPath(false));
  EXPECT_FALSE(VisualVectorPath());
  EXPECT_FALSE(SetVisualVectorPath(false));
  EXPECT_FALSE(SetVisualVectorPath(true));
  EXPECT_TRUE(VisualVectorPath());
#else
  // Only the plain path exists: the switch cannot turn a packed one on.
  EXPECT_FALSE(SetVisualVectorPath(true));
  EXPECT_FALSE(VisualVectorPath());
#endif
}
