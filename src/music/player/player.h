// The module player in one include: image format and loader, validation, state, sequencer,
// commands, pitch and mixer.
#pragma once

#include "music/player/commands.h"
#include "music/player/mixer.h"
#include "music/player/module_format.h"
#include "music/player/pitch.h"
#include "music/player/player_state.h"
#include "music/player/sequencer.h"
#include "music/player/trigger.h"
#include "music/player/validate.h"
