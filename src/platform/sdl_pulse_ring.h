// The sound ring on the desktop's sound server, spoken to directly: PulseAudio, or PipeWire
// through its PulseAudio service. Part of the SDL backend, which asks for it first.
#pragma once

#include "platform/platform.h"

// The server's buffer: what it holds must outlast a server that is itself held up (by the
// machine's load, or a kernel thread that keeps a core) and stops asking for sound.
constexpr uint32_t ServerBufferMilliseconds = 200;

// A ring on the default server, silent and stopped; null when no server answers within a
// second (the backend then asks SDL for a device). Starts no server of its own.
SoundRing* OpenPulseSoundRing();
