/*
 * Keeps one file-local flag that the setter swaps and the getter reports.
 */
#include "visual/vector_path.h"

namespace {
#if defined(__SSE2__)
bool UsePacked = true;
#else
constexpr bool UsePacked = false;
#endif
}  // namespace

bool SetVisualVectorPath(bool enable) {
#if defined(__SSE2__)
  // Read before the store, so a caller can restore it later.
  const bool before = UsePacked;
  UsePacked = enable;
  return before;
#else
  (void)enable;
  return false;
#endif
}

bool VisualVectorPath() { return UsePacked; }
