// PlayerTick, DecodeRow, row skipping and TriggerNote. A row lasts `speed` ticks (times
// 1 + the pattern delay); requests for jumps and breaks made during a row are taken at the
// next row boundary. Streaming thread only.
#include "music/player/sequencer.h"

#include "music/player/commands.h"
#include "music/player/module_format.h"
#include "music/player/pitch.h"
#include "music/player/player_state.h"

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

void TriggerNote(ChannelRecord& ch) {
  PlayerState* s = Player;
  const ModuleHeader& h = s->header;
  s->portamentoNote = 0;
  s->keyOffNote = 0;
  if (s->cellEffect == EffectTonePortamento || s->cellEffect == EffectTonePortamentoVolumeSlide ||
      (s->cellVolume >> 4) == VolumeColumnTonePortamento)
    s->portamentoNote = 1;
  if (s->cellNote == KeyOffNoteValue) {
    s->cellNote = 0;
    s->keyOffNote = 1;
    ch.keyOn = 0;
  }
  if (s->cellEffect == EffectKeyOff && s->cellParameter == 0) {  // K00: key off, any other note stays
    s->keyOffNote = 1;
    ch.keyOn = 0;
  }
  // A number past instrumentCount keeps the channel's instrument, yet still counts as an
  // instrument given below; with MissingSampleStops the channel has no instrument after it.
  const bool stops = (h.moduleFlags & MissingSampleStops) != 0;
  if (s->cellInstrument != 0 && s->cellInstrument <= h.instrumentCount) {
    ch.instrumentNumber = s->cellInstrument;
  } else if (s->cellInstrument != 0 && stops) {
    ch.instrumentNumber = 0;
  }
  // A note that starts (not a portamento target, nor a note held back by EDy) and finds no
  // sample: a tracker starts an empty one, which stops the channel.
  const bool starts = s->cellNote != 0 && s->portamentoNote == 0 &&
                      !(s->cellEffect == EffectNoteDelay && s->cellParameter != 0);
  if (ch.instrumentNumber == 0) {
    if (stops && starts) ch.active = 0;
    return;
  }

  if (s->cellNote != 0) {
    if (s->cellInstrument != 0) ch.keyOn = 1;
    ch.lastNote = s->cellNote;
    if (s->cellEffect == EffectNoteDelay && s->cellParameter != 0) return;  // EDy starts it later
    if (s->portamentoNote == 1) {
      // A portamento target only: the sounding sample goes on.
      ch.portamentoTarget = NotePeriod(s->cellNote, ch.pitchOffset);
    } else {
      const uint8_t* instrument = h.instrumentOffsets[ch.instrumentNumber - 1];
      const uint32_t sampleNumber = instrument[InstrumentKeyMap + s->cellNote - 1];
      if (sampleNumber >= ReadU32(instrument + InstrumentSampleCount)) {
        if (stops) ch.active = 0;
        return;
      }
      const uint8_t* sample = instrument + InstrumentFixedBytes + SampleHeaderBytes * sampleNumber;
      ch.active = 1;
      ch.sampleData = h.sampleOffsets[ReadU16(sample + SampleIndex)];
      ch.loopStart = ReadI32(sample + SampleLoopStart);
      ch.loopEnd = ReadI32(sample + SampleLoopEnd);
      ch.sampleFlags = sample[SampleFlagsByte];
      if (s->cellInstrument != 0) {
        ch.instrument = instrument;
        ch.sampleVolume = sample[SampleDefaultVolume];
        ch.samplePanning = sample[SampleDefaultPanning];
      }
      ch.pitchOffset = ReadI16(sample + SamplePitchOffset);
      const int32_t period = NotePeriod(s->cellNote, ch.pitchOffset);
      ch.period = ch.tickPeriod = ch.portamentoTarget = period;
      int32_t start = 0;
      if (s->cellEffect == EffectSampleOffset) {
        if (s->cellParameter != 0) ch.sampleOffsetMemory = s->cellParameter;
        start = ch.sampleOffsetMemory * 256;
      }
      ch.pendingPosition = start;
      ch.vibratoPosition = ch.tremoloPosition = ch.arpeggioStep = 0;
      ch.retrigCounter = ch.tremorCounter = 0;
    }
  }

  // The instrument part: a note or an instrument given while the key is held.
  if (ch.keyOn == 1 && s->cellInstrument != 0) {
    // A delayed note keeps the volume and panning its row has set; with DelayedNoteVolume
    // only those the volume column set (Cy sets the panning, 10..50 the volume).
    const bool delayed = s->delayedNote == 1;
    const bool ownVolume = (h.moduleFlags & DelayedNoteVolume) != 0;
    if (!delayed || (ownVolume && (ch.volumeCommand < 1 || ch.volumeCommand > 5)))
      ch.volume = ch.tickVolume = ch.sampleVolume;
    if ((!delayed || (ownVolume && ch.volumeCommand != VolumeColumnPanning)) &&
        (h.moduleFlags & KeepChannelPanning) == 0)
      ch.panning = ch.tickPanning = ch.samplePanning;
    ch.fadeVolume = 0x8000;
    ch.autoVibratoPosition = ch.autoVibratoTicks = 0;
    ch.volumeEnvelopePoint = 0;
    ch.volumeEnvelopeTick = 0;
    ch.panningEnvelopePoint = 0;
    ch.panningEnvelopeTick = 0;
  }
  if (s->keyOffNote == 1 && s->cellInstrument == 0 && ch.instrument != nullptr &&
      ch.instrument[InstrumentVolumeEnvelope + EnvelopeLastPoint] == 0)
    ch.fadeVolume = 0;  // no volume envelope: key off cuts the note
}
