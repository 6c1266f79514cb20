// PlayerTick, DecodeRow and row skipping. A row lasts `speed` ticks (times
// 1 + the pattern delay); requests for jumps and breaks made during a row are taken at the
// next row boundary. Streaming thread only.
#include "music/player/sequencer.h"

#include "music/player/commands.h"
#include "music/player/module_format.h"
#include "music/player/pitch.h"
#include "music/player/player_state.h"
#include "music/player/trigger.h"

const uint8_t* SkipRows(const uint8_t* rowData, uint32_t count) {
  const uint8_t* p = rowData;
  for (uint32_t r = 0; r < count; ++r) {
    while (const uint8_t flag = *p++) {
      if (flag & CellHasNote) p += 2;
      if (flag & CellHasVolume) p += 1;
      if (flag & CellHasEffect) p += 2;
    }
  }
  return p;
}

namespace {

// Takes the requested order position and row: the end of a pattern, Bxx, Dxy or E6y.
void Jump(PlayerState* s) {
  if (s->jumpOrder != static_cast<int32_t>(s->orderPosition)) {
    // A jump back to the same position (pattern loop) keeps the loop state.
    for (uint32_t c = 0; c < s->header.channelCount; ++c) {
      s->channels[c].loopCount = 0;
      s->channels[c].loopRow = 0;
    }
  }
  uint32_t p = static_cast<uint32_t>(s->jumpOrder);
  if (p >= s->header.songLength) p = s->header.restartPosition;
  s->orderPosition = p;
  s->row = s->breakRow;
  s->jumpOrder = -1;
  const uint8_t* pattern = s->header.patternOffsets[s->header.orders[p]];
  s->patternRows = ReadU32(pattern + PatternRowCount);
  // A break past the end of the pattern it enters would skip beyond its data: it enters
  // at row 0 instead.
  if (s->breakRow >= s->patternRows) {
    s->breakRow = 0;
    s->row = 0;
  }
  s->rowData = SkipRows(pattern + PatternRows, s->breakRow);
  s->breakRow = 0;
}

}  // namespace

void DecodeRow() {
  PlayerState* s = Player;
  const uint8_t* p = s->rowData;
  for (uint32_t c = 0; c < s->header.channelCount; ++c) {
    ChannelRecord& ch = s->channels[c];
    s->cellNote = s->cellInstrument = s->cellVolume = s->cellEffect = s->cellParameter = 0;
    ch.effect = NoEffect;
    ch.volumeCommand = 0;
    const uint8_t flag = *p;
    if (flag == 0 || (flag & CellChannelMask) != c) continue;  // no cell: no command either
    ++p;
    if (flag & CellHasNote) {
      s->cellNote = p[0];
      s->cellInstrument = p[1];
      p += 2;
    }
    if (flag & CellHasVolume) s->cellVolume = *p++;
    if (flag & CellHasEffect) {
      s->cellEffect = p[0];
      s->cellParameter = p[1];
      p += 2;
    }
    s->delayedNote = 0;
    TriggerNote(ch);
    ch.volumeCommand = s->cellVolume >> 4;
    s->cellVolume &= 15;
    CommandTable[VolumeColumnTick0 + ch.volumeCommand](ch);
    if (s->cellEffect < EffectCount) {
      ch.effect = s->cellEffect;
      CommandTable[s->cellEffect](ch);
    }
  }
  s->rowData = p + 1;  // past the zero byte that ends the row
}

void PlayerTick() {
  PlayerState* s = Player;
  s->newRow = 0;
  for (uint32_t c = 0; c < s->header.channelCount; ++c) {
    ChannelRecord& ch = s->channels[c];
    ch.tickVolume = ch.volume;
    ch.tickPanning = ch.panning;
    ch.tickPeriod = ch.period;
  }
  s->tick = static_cast<uint8_t>(s->tick + 1);
  if (s->tick == s->speed) {
    s->tick = 0;
    if (s->patternDelay != 0) {
      --s->patternDelay;  // the row plays again; nothing is decoded
    } else {
      s->newRow = 1;
      ++s->row;
      if (s->jumpOrder == -1 && s->row >= s->patternRows) {
        s->jumpOrder = static_cast<int32_t>(s->orderPosition + 1);  // end of the pattern
        s->breakRow = 0;
      }
      if (s->jumpOrder != -1) Jump(s);
      DecodeRow();
    }
  }
  UpdateChannels();
}
