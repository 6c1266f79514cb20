#include "data/builtin_song.h"

// The song and the decoder of its samples are still to come.
uint8_t* BuiltinModuleImage() { return nullptr; }
