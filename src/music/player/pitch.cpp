// Pitch arithmetic: PitchCurve in fixed point (each factor a 1.15 fraction of 32768),
// ClampPeriod, note periods, PeriodToStep and the arpeggio, tone-portamento (with
// glissando) and vibrato steps. Runs on the streaming thread inside PlayerTick.
#include "music/player/pitch.h"

#include "music/player/module_format.h"
#include "music/player/player_state.h"

const uint16_t PitchTable0[16] = {32768, 32761, 32753, 32746, 32738, 32731, 32724, 32716,
                                  32709, 32702, 32694, 32687, 32679, 32672, 32665, 32657};
const uint16_t PitchTable1[16] = {32768, 32650, 32532, 32415, 32298, 32182, 32066, 31950,
                                  31835, 31720, 31606, 31492, 31379, 31266, 31153, 31041};
const uint16_t SemitoneTable[16] = {32768, 30929, 29193, 27554, 26008, 24548, 23170, 21870,
                                    20643, 19484, 18390, 17358, 16384, 15464, 14596, 13777};
const uint32_t PitchTable3[16] = {11131415, 4417505, 1753088, 695713, 276094, 109568,
                                  43482,    17256,   6848,    2718,   1078,   428,
                                  170,      67,      27,      11};

uint32_t PitchCurve(int32_t x) {
  const uint32_t y = (static_cast<uint32_t>(x) + 0x8000u) & 0xFFFFu;
  uint64_t r = PitchTable3[y >> 12];
  r = static_cast<uint32_t>((r * SemitoneTable[(y >> 8) & 15]) >> 15);
  r = static_cast<uint32_t>((r * PitchTable1[(y >> 4) & 15]) >> 15);
  r = static_cast<uint32_t>((r * PitchTable0[y & 15]) >> 15);
  return static_cast<uint32_t>(r);
}

int32_t ClampPeriodTo(int32_t period, int32_t minPeriod, int32_t maxPeriod) {
  if (period <= minPeriod) period = minPeriod;
  if (period >= maxPeriod) period = maxPeriod;
  return period;
}

int32_t NotePeriodOn(bool linear, uint32_t note, int32_t pitchOffset) {
  // Formed in 16 bits and read back as a signed 16-bit value.
  const uint16_t u16 = static_cast<uint16_t>(0x3000u - ((note - 1) * 256u + static_cast<uint32_t>(pitchOffset)));
  const int32_t u = static_cast<int16_t>(u16);
  if (linear) return u;
  return static_cast<int32_t>(PitchCurve(-u));
}

uint16_t PeriodToStepOn(bool linear, int32_t period) {
  uint32_t s;
  if (linear) {
    s = static_cast<uint32_t>((static_cast<uint64_t>(PitchCurve(period)) * 14u) / 494u);
  } else {
    const uint32_t t = static_cast<uint32_t>(period);
    s = t >= 100 ? 1329006u / t : t;
  }
  return static_cast<uint16_t>(s & 0xFFFEu);
}

namespace {

bool Linear() { return (Player->header.moduleFlags & LinearPeriods) != 0; }

}  // namespace

int32_t ClampPeriod(int32_t period) {
  const ModuleHeader& h = Player->header;
  return ClampPeriodTo(period, h.minPeriod, h.maxPeriod);
}

int32_t NotePeriod(uint32_t note, int32_t pitchOffset) { return NotePeriodOn(Linear(), note, pitchOffset); }

uint16_t PeriodToStep(int32_t period) { return PeriodToStepOn(Linear(), period); }

void ArpeggioStep(ChannelRecord& ch) {
  const uint32_t n = ch.arpeggioOffsets[ch.arpeggioStep] & 15u;
  if (Linear()) {
    ch.tickPeriod = ClampPeriod(ch.tickPeriod - static_cast<int32_t>(256 * n));
  } else {
    // Unsigned product of the period's 32-bit word and the semitone factor.
    const uint64_t product = static_cast<uint64_t>(static_cast<uint32_t>(ch.tickPeriod)) * SemitoneTable[n];
    ch.tickPeriod = ClampPeriod(static_cast<int32_t>(static_cast<uint32_t>(product >> 15)));
  }
  ch.arpeggioStep = static_cast<uint8_t>((ch.arpeggioStep + 1) % 3);
}

namespace {

// The period of the sounding sample's whole note nearest to v.
int32_t GlissandoPeriod(int32_t v, int32_t o) {
  if (Linear()) {
    // Floor to a multiple of 256; a value halfway goes to the larger period.
    const int64_t shifted = static_cast<int64_t>(v) + o + 128;
    const int64_t floored = shifted - (((shifted % 256) + 256) % 256);
    return static_cast<int32_t>(floored - o);
  }
  int32_t best = 0;
  uint64_t bestDistance = UINT64_MAX;
  for (int32_t s = -48; s <= 47; ++s) {
    const int32_t x = static_cast<int16_t>(static_cast<uint16_t>(256 * s + o));
    const int32_t candidate = static_cast<int32_t>(PitchCurve(x));
    const int64_t diff = static_cast<int64_t>(candidate) - v;
    const uint64_t distance = static_cast<uint64_t>(diff < 0 ? -diff : diff);
    if (distance < bestDistance) {  // strict: on a tie the lowest s stays
      bestDistance = distance;
      best = candidate;
    }
  }
  return best;
}

}  // namespace

void TonePortamentoStep(ChannelRecord& ch) {
  int32_t v = ch.period;
  const int32_t target = ch.portamentoTarget;
  if (Player->newRow == 0 && v != target) {
    // Formed in 64 bits: a period and a speed of up to 256 * 15 cannot wrap.
    if (v > target) {
      const int64_t next = static_cast<int64_t>(v) - ch.portamentoSpeed;
      v = static_cast<int32_t>(next > target ? next : target);
    } else {
      const int64_t next = static_cast<int64_t>(v) + ch.portamentoSpeed;
      v = static_cast<int32_t>(next < target ? next : target);
    }
  }
  ch.period = v;  // not clamped
  ch.tickPeriod = ch.glissando == 0 ? v : GlissandoPeriod(v, ch.pitchOffset);
}

void VibratoStep(ChannelRecord& ch) {
  const int32_t w = Player->waveforms[ch.vibratoWaveform & 3][ch.vibratoPosition];
  const int32_t d = (w * static_cast<int32_t>(ch.vibratoDepth)) >> 3;  // toward minus infinity
  ch.tickPeriod = ClampPeriod(static_cast<int32_t>(static_cast<int64_t>(ch.tickPeriod) + d));
  if (Player->newRow == 0) ch.vibratoPosition = static_cast<uint8_t>(ch.vibratoPosition + ch.vibratoSpeed / 2);
}
