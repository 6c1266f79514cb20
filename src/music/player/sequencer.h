// The sequencer: one tick of the song (PlayerTick), the row, order and jump state machine,
// row decoding into the channels, note and instrument triggering, and the per-tick channel
// update. Streaming thread only, inside RenderFrames, between two mixing chunks.
#pragma once

#include <cstdint>

struct ChannelRecord;

void PlayerTick();
void DecodeRow();
// Passes over `count` packed rows from `rowData`, running nothing; returns the address
// behind the last one.
const uint8_t* SkipRows(const uint8_t* rowData, uint32_t count);
void UpdateChannels();
