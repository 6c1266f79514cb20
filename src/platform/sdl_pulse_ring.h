// The sound ring on the desktop's sound server through libpulse: PulseAudio, or PipeWire
// through its PulseAudio service where PipeWire's own stream cannot be had. Part of the SDL
// backend, which asks for it first. What the server rings share is here too.
#pragma once

#include "platform/platform.h"

// The server's buffer: what it holds must outlast a server that is itself held up (by the
// machine's load, or a kernel thread that keeps a core) and stops asking for sound.
constexpr uint32_t ServerBufferMilliseconds = 200;
// How far a server ring's play cursor is ahead of what is heard. The show's song is placed
// against one device buffer of 1 024 frames between the device taking a sound and playing
// it; and a picture is on screen from the first refresh at or after its time, on average
// half a refresh (368 frames of sound at 60 Hz) later, so the sound waits that much more for
// the picture it goes with.
constexpr uint32_t PlacedLeadBytes = (1024 + 368) * SoundFrameBytes;

// The server that answers the PulseAudio protocol, asked within a second: PipeWire's
// PulseAudio service names PipeWire in the server's name. None where nothing answers.
enum class PulseServer { None, PulseAudio, PipeWire };
PulseServer FindPulseServer();

// A ring on the default server, silent and stopped; null when no server answers within a
// second (the backend then asks SDL for a device). Starts no server of its own.
SoundRing* OpenPulseSoundRing();
