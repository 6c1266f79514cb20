// The sound ring on a PipeWire server, through PipeWire's own stream API. Part of the SDL
// backend, which asks for it where the desktop's sound server is PipeWire.
#pragma once

#include "platform/platform.h"

// A ring on the session's PipeWire server (PIPEWIRE_REMOTE, else pipewire-0 in the runtime
// folder), silent and inactive; null when no server answers within a second. Starts no
// server of its own.
SoundRing* OpenPipeWireSoundRing();
