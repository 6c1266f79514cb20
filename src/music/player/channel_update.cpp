// The per-tick channel update, the last step of every PlayerTick: every-tick command
// routines, then volume scaling (master, global, fadeout with 0x8000 full scale),
// both envelopes, auto-vibrato, and the mixer's fields (mixVolume 0..128, mixPanning
// 0..255, frequencyStep in 1/1024 point per frame). Streaming thread only.
#include "music/player/commands.h"
#include "music/player/module_format.h"
#include "music/player/pitch.h"
#include "music/player/player_state.h"
#include "music/player/sequencer.h"

namespace {

// One tick of an envelope at (point, tick): returns the value there (0..64) and moves the
// position on. Long on purpose: sustain, loops and the last point meet here.
int32_t StepEnvelope(const uint8_t* envelope, uint32_t& point, uint16_t& tick, uint8_t keyOn) {
  const uint32_t lastPoint = envelope[EnvelopeLastPoint];
  const uint32_t sustainPoint = envelope[EnvelopeSustainPoint];
  const uint32_t loopEndPoint = envelope[EnvelopeLoopEndPoint];
  uint32_t i = point;
  uint32_t t = tick;
  if (t != 0 && i == loopEndPoint) {
    i = envelope[EnvelopeLoopStartPoint];  // t carries on at the loop start
    point = i;
  }
  const bool holds = t == 0 && keyOn == 1 && i == sustainPoint;
  if (i == lastPoint) {
    // A loop that ends on the last point is taken like any other: one tick here at t = 0,
    // then t = 1 sends it to the loop start on the next tick. Otherwise the point holds.
    if (loopEndPoint == lastPoint && !holds) tick = 1;
    return EnvelopePointValue(envelope, i);
  }
  const int32_t p = EnvelopePointValue(envelope, i);
  const int32_t q = EnvelopePointValue(envelope, i + 1);
  const int32_t length = EnvelopeSegmentTicks(envelope, i);
  const int32_t e = p + (q - p) * static_cast<int32_t>(t) / length;  // toward zero
  if (!holds) {
    ++t;
    if (t >= static_cast<uint32_t>(length)) {
      t = 0;
      ++i;
    }
  }
  point = i;
  tick = static_cast<uint16_t>(t);
  return e;
}

void ScaleVolume(const PlayerState* s, ChannelRecord& ch) {
  const uint32_t a = ch.tickVolume * static_cast<uint32_t>(s->masterVolume) / 64;
  const uint32_t b = a * s->globalVolume;
  ch.tickVolume = static_cast<uint8_t>((b * ch.fadeVolume) >> 20);
}

void AutoVibrato(const PlayerState* s, ChannelRecord& ch, const uint8_t* instrument) {
  const int32_t w = s->waveforms[instrument[InstrumentAutoVibratoType] & 3][ch.autoVibratoPosition];
  int32_t r = (w * static_cast<int32_t>(instrument[InstrumentAutoVibratoDepth])) >> 4;
  const uint8_t sweep = instrument[InstrumentAutoVibratoSweep];
  if (ch.autoVibratoTicks < sweep) {
    r = r * ch.autoVibratoTicks / sweep;  // toward zero
    ++ch.autoVibratoTicks;
  }
  // The auto-vibrato subtracts its wave, where the vibrato command adds it.
  ch.tickPeriod = ClampPeriod(static_cast<int32_t>(static_cast<int64_t>(ch.tickPeriod) - r));
  ch.autoVibratoPosition = static_cast<uint8_t>(ch.autoVibratoPosition + instrument[InstrumentAutoVibratoRate]);
}

}  // namespace

void UpdateChannels() {
  PlayerState* s = Player;
  for (uint32_t c = 0; c < s->header.channelCount; ++c) {
    ChannelRecord& ch = s->channels[c];
    CommandTable[VolumeColumnEveryTick + ch.volumeCommand](ch);
    if (ch.effect < EffectCount) CommandTable[EveryTickEffects + ch.effect](ch);

    if (const uint8_t* instrument = ch.instrument) {
      ScaleVolume(s, ch);
      if (ch.keyOn == 0) {
        const uint16_t fadeout = ReadU16(instrument + InstrumentFadeout);
        ch.fadeVolume = ch.fadeVolume > fadeout ? static_cast<uint16_t>(ch.fadeVolume - fadeout) : 0;
      }
      const int32_t volumeLevel = StepEnvelope(instrument + InstrumentVolumeEnvelope, ch.volumeEnvelopePoint,
                                               ch.volumeEnvelopeTick, ch.keyOn);
      ch.tickVolume = static_cast<uint8_t>(volumeLevel * ch.tickVolume / 64);

      const int32_t panningLevel = StepEnvelope(instrument + InstrumentPanningEnvelope, ch.panningEnvelopePoint,
                                                ch.panningEnvelopeTick, ch.keyOn);
      const int32_t distance = ch.tickPanning < 128 ? ch.tickPanning : 255 - ch.tickPanning;
      ch.tickPanning = static_cast<uint8_t>(ch.tickPanning + (((panningLevel - 32) * distance) >> 5));

      AutoVibrato(s, ch, instrument);
    }
    ch.mixVolume = ch.tickVolume;
    ch.mixPanning = ch.tickPanning;
    SetFrequencyStep(ch);
  }
}
