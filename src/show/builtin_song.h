// The show's own song as a module image with its samples in place: the stored part of the
// image copied and the sample stream decoded behind it, once, on first use, and kept for
// the whole process (the player keeps addresses into it). Trusted data: not validated.
// Main thread only (mxm-render --builtin calls it from its only thread).
#pragma once

#include <cstdint>

uint8_t* BuiltinModuleImage();
