// TriggerNote: what a cell's note, instrument and their commands start on a channel.
// Streaming thread only.
#include "music/player/trigger.h"

#include "music/player/effects.h"
#include "music/player/module_format.h"
#include "music/player/pitch.h"
#include "music/player/player_state.h"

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
