// Runs a drawing once on each path of the visual kernels, so a test can require that the
// packed and the plain forms give the same words.
#pragma once

#include <utility>

#include "support/vector_path.h"

// Sets the kernels' path for one scope and restores the previous setting after it.
class ScopedVectorPath {
 public:
  explicit ScopedVectorPath(bool packed) : previous_(SetVectorPath(packed)) {}
  ~ScopedVectorPath() { SetVectorPath(previous_); }
  ScopedVectorPath(const ScopedVectorPath&) = delete;
  ScopedVectorPath& operator=(const ScopedVectorPath&) = delete;

 private:
  bool previous_;
};

// draw() on the packed path, then on the plain one: {packed result, plain result}. draw
// starts from its own copy of the input each time, so both see the same words.
template <class Draw>
auto OnBothPaths(Draw draw) {
  auto packed = [&] {
    ScopedVectorPath path(true);
    return draw();
  }();
  auto plain = [&] {
    ScopedVectorPath path(false);
    return draw();
  }();
  return std::make_pair(std::move(packed), std::move(plain));
}
