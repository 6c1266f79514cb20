// The show's own song as a module image with its samples in place, built once and kept for
// the whole process (the player keeps addresses into it). Null while the show has no song
// yet; the show then runs silent. Trusted data: it is not validated.
#pragma once

#include <cstdint>

uint8_t* BuiltinModuleImage();
