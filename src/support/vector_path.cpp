/*
 * Keeps the packed-path switch outside TheRun, so starting or finishing a run leaves the setting
 * alone.
 */
#include "support/vector_path.h"

namespace {
#if TRELVIN_PACKED
bool UsePacked = true;
#else
constexpr bool UsePacked = false;
#endif
}  // namespace

bool SetVectorPath(bool enable) {
#if TRELVIN_PACKED
  const bool before = UsePacked;
  UsePacked = enable;
  return before;
#else
  (void)enable;
  return false;
#endif
}

bool VectorPath() { return UsePacked; }
