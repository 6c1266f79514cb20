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

const uint32_t FineSemitoneTable[12] = {2147483648u, 2275179671u, 2410468894u, 2553802834u,
                                        2705659852u, 2866546760u, 3037000500u, 3217589947u,
                                        3408917802u, 3611622603u, 3826380858u, 4053909305u};
const uint32_t FineTickTable[256] = {
    2147483648u, 2147968248u, 2148452957u, 2148937775u, 2149422703u, 2149907740u, 2150392887u, 2150878143u,
    2151363509u, 2151848984u, 2152334569u, 2152820263u, 2153306067u, 2153791980u, 2154278004u, 2154764136u,
    2155250379u, 2155736731u, 2156223193u, 2156709765u, 2157196447u, 2157683238u, 2158170140u, 2158657151u,
    2159144272u, 2159631503u, 2160118844u, 2160606295u, 2161093856u, 2161581527u, 2162069308u, 2162557199u,
    2163045200u, 2163533311u, 2164021532u, 2164509864u, 2164998306u, 2165486858u, 2165975520u, 2166464293u,
    2166953175u, 2167442169u, 2167931272u, 2168420486u, 2168909810u, 2169399245u, 2169888790u, 2170378446u,
    2170868212u, 2171358088u, 2171848076u, 2172338173u, 2172828382u, 2173318700u, 2173809130u, 2174299670u,
    2174790321u, 2175281083u, 2175771955u, 2176262939u, 2176754033u, 2177245237u, 2177736553u, 2178227980u,
    2178719517u, 2179211165u, 2179702925u, 2180194795u, 2180686776u, 2181178868u, 2181671072u, 2182163386u,
    2182655811u, 2183148348u, 2183640996u, 2184133755u, 2184626625u, 2185119606u, 2185612699u, 2186105903u,
    2186599218u, 2187092644u, 2187586182u, 2188079831u, 2188573592u, 2189067464u, 2189561447u, 2190055542u,
    2190549748u, 2191044066u, 2191538496u, 2192033037u, 2192527690u, 2193022454u, 2193517330u, 2194012317u,
    2194507417u, 2195002628u, 2195497950u, 2195993385u, 2196488931u, 2196984590u, 2197480360u, 2197976241u,
    2198472235u, 2198968341u, 2199464559u, 2199960888u, 2200457330u, 2200953884u, 2201450549u, 2201947327u,
    2202444217u, 2202941219u, 2203438333u, 2203935560u, 2204432898u, 2204930349u, 2205427912u, 2205925587u,
    2206423375u, 2206921275u, 2207419287u, 2207917412u, 2208415649u, 2208913999u, 2209412461u, 2209911035u,
    2210409722u, 2210908522u, 2211407434u, 2211906458u, 2212405596u, 2212904845u, 2213404208u, 2213903683u,
    2214403271u, 2214902972u, 2215402785u, 2215902712u, 2216402751u, 2216902903u, 2217403167u, 2217903545u,
    2218404036u, 2218904639u, 2219405356u, 2219906185u, 2220407128u, 2220908183u, 2221409352u, 2221910633u,
    2222412028u, 2222913536u, 2223415157u, 2223916892u, 2224418739u, 2224920700u, 2225422774u, 2225924961u,
    2226427262u, 2226929676u, 2227432204u, 2227934844u, 2228437599u, 2228940466u, 2229443447u, 2229946542u,
    2230449750u, 2230953072u, 2231456507u, 2231960056u, 2232463719u, 2232967495u, 2233471385u, 2233975388u,
    2234479506u, 2234983737u, 2235488082u, 2235992540u, 2236497113u, 2237001799u, 2237506600u, 2238011514u,
    2238516542u, 2239021684u, 2239526940u, 2240032310u, 2240537794u, 2241043393u, 2241549105u, 2242054931u,
    2242560872u, 2243066927u, 2243573095u, 2244079379u, 2244585776u, 2245092288u, 2245598914u, 2246105654u,
    2246612509u, 2247119478u, 2247626561u, 2248133759u, 2248641071u, 2249148498u, 2249656039u, 2250163695u,
    2250671465u, 2251179350u, 2251687350u, 2252195464u, 2252703693u, 2253212037u, 2253720495u, 2254229068u,
    2254737756u, 2255246558u, 2255755475u, 2256264508u, 2256773655u, 2257282917u, 2257792294u, 2258301786u,
    2258811392u, 2259321114u, 2259830951u, 2260340903u, 2260850970u, 2261361152u, 2261871449u, 2262381861u,
    2262892389u, 2263403032u, 2263913790u, 2264424663u, 2264935651u, 2265446755u, 2265957974u, 2266469309u,
    2266980759u, 2267492324u, 2268004005u, 2268515801u, 2269027713u, 2269539740u, 2270051883u, 2270564141u,
    2271076515u, 2271589004u, 2272101610u, 2272614330u, 2273127167u, 2273640119u, 2274153187u, 2274666371u,
};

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

uint64_t FineStepOn(bool linear, int32_t period) {
  // Finer, not wider: where the coarse step is 0 (period 20 161 and on, 79 semitones below
  // note 49) the note stands still here too. Slides that far down fall silent about there
  // in the trackers as well (measured on real songs: playing on to the lowest period, or
  // cutting the note on the next row, both sound further from them).
  if (PeriodToStepOn(linear, period) == 0) return 0;
  uint64_t step;
  if (linear) {
    // 8363 / 44 100 point per frame at period 0, in 2^-32: round(8363 * 2^32 / 44 100).
    constexpr uint64_t Base = 814485521u;
    // 2^(x/3072) as whole octaves and a rest of 0..3071 (semitones, 1/256 semitones); the
    // period is taken within the 16 bits PitchCurve reads, so the shift stays in 21..42.
    const int32_t x = -(period < -32767 ? -32767 : period > 32768 ? 32768 : period);
    const int32_t octave = x >= 0 ? x / 3072 : -((-x + 3071) / 3072);
    const uint32_t rest = static_cast<uint32_t>(x - 3072 * octave);
    // 2^(rest/3072) in 2^-31, below 2^32.
    const uint64_t m = (static_cast<uint64_t>(FineSemitoneTable[rest >> 8]) * FineTickTable[rest & 255]) >> 31;
    step = (m * Base) >> (31 - octave);
  } else {
    const uint32_t t = static_cast<uint32_t>(period);
    // 8363 * 6848 / (44 100 t) point per frame; a period below 100 keeps PeriodToStepOn's
    // step t, whole.
    step = t >= 100 ? (uint64_t{57269824} << 32) / (uint64_t{44100} * t) : static_cast<uint64_t>(t) << 22;
  }
  return step < MaxFineStep ? step : MaxFineStep;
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

void SetFrequencyStep(ChannelRecord& ch) {
  if ((Player->header.moduleFlags & FineSteps) == 0) {
    ch.frequencyStep = PeriodToStep(ch.tickPeriod);
    return;
  }
  const uint64_t step = FineStepOn(Linear(), ch.tickPeriod);
  ch.frequencyStep = static_cast<uint16_t>(step >> 22);
  ch.fineStep = static_cast<uint32_t>(step & 0x3FFFFF);
}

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
