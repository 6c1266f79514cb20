// Note triggering, shared by the row decoder and the delayed note (EDy), which starts a
// note the row held back. Streaming thread only, inside PlayerTick.
#pragma once

struct ChannelRecord;

// Starts what the current cell asks of ch: its note (or a portamento's target), its
// instrument's sample and volumes, a key off.
void TriggerNote(ChannelRecord& ch);
