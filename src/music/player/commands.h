// The command routines of the effect column and the volume column, reached through
// CommandTable. Streaming thread, inside PlayerTick.
#pragma once

#include <cstdint>

#include "music/player/effects.h"

struct ChannelRecord;

using CommandRoutine = void (*)(ChannelRecord& ch);

// 0..51: tick-0 effect routines, 52..103: every-tick effect routines (52 + effect),
// 104..119: tick-0 volume-column routines (104 + high nibble), 120..135: every-tick
// volume-column routines (120 + high nibble).
constexpr uint32_t CommandTableSize = 136;
constexpr uint32_t EveryTickEffects = 52;
constexpr uint32_t VolumeColumnTick0 = 104;
constexpr uint32_t VolumeColumnEveryTick = 120;

extern const CommandRoutine CommandTable[];  // CommandTableSize entries
