// The command table: one routine per effect and volume-column command, in a tick-0 and an
// every-tick section each, the entries that do nothing sharing CommandNone. Volumes are
// 0..64, panning 0 (left)..255 (right), periods in the module's units (linear: 256 a
// semitone). Tick-0 routines read the cell fields; every-tick routines read channel fields,
// `tick` and `newRow` only. Streaming thread, inside PlayerTick.
#include "music/player/commands.h"

#include "music/player/module_format.h"
#include "music/player/pitch.h"
#include "music/player/player_state.h"
#include "music/player/trigger.h"

namespace {

void CommandNone(ChannelRecord&) {}

// --- Shared steps -----------------------------------------------------------------------

uint8_t ParameterX() { return Player->cellParameter >> 4; }
uint8_t ParameterY() { return Player->cellParameter & 15; }
// Every tick but the one on which the row was read; tick 0 of a repeat made by a pattern
// delay counts, since nothing is read there.
bool NotNewRow() { return Player->newRow == 0; }

uint8_t ClampVolume(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 64 ? 64 : v); }
uint8_t ClampPanning(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

void SetVolume(ChannelRecord& ch, int32_t v) { ch.volume = ch.tickVolume = ClampVolume(v); }
void SetPanning(ChannelRecord& ch, int32_t v) { ch.panning = ch.tickPanning = ClampPanning(v); }

// A period change: limited by ClampPeriod, kept in `period` and heard this tick.
void ChangePeriod(ChannelRecord& ch, int64_t v) {
  const int64_t fits = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v;
  ch.period = ch.tickPeriod = ClampPeriod(static_cast<int32_t>(fits));
}

// A kept value: a zero parameter reuses the last non-zero one.
void Remember(uint8_t& memory, uint8_t parameter) {
  if (parameter != 0) memory = parameter;
}

// Volume slide of A, 5 and 6: a non-zero high nibble slides up by it, else down by the low
// nibble (so A81 slides up by 8 and ignores the 1).
void VolumeSlideStep(ChannelRecord& ch) {
  if (NotNewRow()) {
    const uint8_t m = ch.volumeSlideMemory;
    if (m >> 4) ch.volume = ClampVolume(ch.volume + (m >> 4));
    else ch.volume = ClampVolume(ch.volume - m);
  }
  ch.tickVolume = ch.volume;  // on the decoding tick as well
}

// Moves `tickVolume` only; `volume` stays, so the swing never accumulates.
void TremoloStep(ChannelRecord& ch) {
  const int32_t w = Player->waveforms[ch.tremoloWaveform & 3][ch.tremoloPosition];
  const int32_t d = (w * static_cast<int32_t>(ch.tremoloDepth)) >> 6;  // toward minus infinity
  ch.tickVolume = ClampVolume(ch.tickVolume + d);
  if (NotNewRow()) ch.tremoloPosition = static_cast<uint8_t>(ch.tremoloPosition + ch.tremoloSpeed);
}

// Heard for the first `tremorOnTicks` of every `tremorCycle` ticks, counted on the ticks
// after the decoding tick.
void TremorStep(ChannelRecord& ch) {
  if (ch.tremorCounter >= ch.tremorOnTicks) ch.tickVolume = 0;
  if (NotNewRow()) {
    ch.tremorCounter = static_cast<uint8_t>(ch.tremorCounter + 1);
    // Equality, as the counter counts up to the cycle; a cycle of 0 (T00 never given a
    // parameter) lets the counter run round its 256 values.
    if (ch.tremorCounter == ch.tremorCycle) ch.tremorCounter = 0;
  }
}

// Volume change of a multi-retrigger, by x of Rxy. Entries 0 and 8 leave the volume
// alone and are not written.
using VolumeChange = int32_t (*)(int32_t v);
constexpr VolumeChange RetrigVolume[16] = {
    /*  0 */ [](int32_t v) { return v; },
    /*  1 */ [](int32_t v) { return v - 1; },
    /*  2 */ [](int32_t v) { return v - 2; },
    /*  3 */ [](int32_t v) { return v - 4; },
    /*  4 */ [](int32_t v) { return v - 8; },
    /*  5 */ [](int32_t v) { return v - 16; },
    /*  6 */ [](int32_t v) { return (v + v / 4) / 2; },  // about 5/8
    /*  7 */ [](int32_t v) { return v / 2; },
    /*  8 */ [](int32_t v) { return v; },
    /*  9 */ [](int32_t v) { return v + 1; },
    /* 10 */ [](int32_t v) { return v + 2; },
    /* 11 */ [](int32_t v) { return v + 4; },
    /* 12 */ [](int32_t v) { return v + 8; },
    /* 13 */ [](int32_t v) { return v + 16; },
    /* 14 */ [](int32_t v) { return v + v / 2; },
    /* 15 */ [](int32_t v) { return 2 * v; },
};
static_assert(sizeof(RetrigVolume) / sizeof(RetrigVolume[0]) == 16, "one volume change per x");

// The counter is compared before it counts, so the first restart comes `retrigInterval`
// ticks after the decoding tick and later ones every interval + 1 ticks.
void RetriggerStep(ChannelRecord& ch) {
  const uint8_t c = ch.retrigCounter;
  ch.retrigCounter = static_cast<uint8_t>(c + 1);
  if (c != ch.retrigInterval) return;
  ch.retrigCounter = 0;
  ch.pendingPosition = 0;  // `active` stays: a sample that has ended stays silent
  const uint8_t x = ch.retrigVolumeChange & 15;
  if ((x & 7) != 0) SetVolume(ch, RetrigVolume[x](ch.volume));
}

// Puts one envelope `p` ticks in: the point whose segment holds the tick, or the last
// point (tick 0) when p runs beyond it.
void SetEnvelopePosition(const uint8_t* envelope, uint32_t p, uint32_t& point, uint16_t& tick) {
  const uint32_t lastPoint = envelope[EnvelopeLastPoint];
  uint32_t i = 0;
  uint32_t r = p;
  while (i != lastPoint) {
    const uint32_t length = EnvelopeSegmentTicks(envelope, i);
    if (r < length) break;
    r -= length;
    ++i;
  }
  point = i;
  tick = static_cast<uint16_t>(i == lastPoint ? 0 : r);
}

// --- Effects: pitch ---------------------------------------------------------------------

// 0xy: the three offsets; 000 is no arpeggio at all. `arpeggioStep` runs on from the last
// row: only a new note resets it.
void Arpeggio(ChannelRecord& ch) {
  ch.arpeggioOffsets[0] = 0;
  ch.arpeggioOffsets[1] = ParameterX();
  ch.arpeggioOffsets[2] = ParameterY();
  if (Player->cellParameter == 0) ch.effect = NoEffect;
}

void PortamentoUp(ChannelRecord& ch) {
  if (Player->cellParameter != 0) ch.portamentoUpSpeed = 16 * Player->cellParameter;
}
void PortamentoUpTick(ChannelRecord& ch) {
  if (NotNewRow()) ChangePeriod(ch, static_cast<int64_t>(ch.period) - ch.portamentoUpSpeed);
}

void PortamentoDown(ChannelRecord& ch) {
  if (Player->cellParameter != 0) ch.portamentoDownSpeed = 16 * Player->cellParameter;
}
void PortamentoDownTick(ChannelRecord& ch) {
  if (NotNewRow()) ChangePeriod(ch, static_cast<int64_t>(ch.period) + ch.portamentoDownSpeed);
}

void TonePortamento(ChannelRecord& ch) {
  if (Player->cellParameter != 0) ch.portamentoSpeed = 16 * Player->cellParameter;
}

void Vibrato(ChannelRecord& ch) {
  if (ParameterY() != 0) ch.vibratoDepth = static_cast<uint8_t>(4 * ParameterY());
  if (ParameterX() != 0) ch.vibratoSpeed = static_cast<uint8_t>(4 * ParameterX());
}

// 5xy and 6xy keep the portamento and vibrato settings and set the slide.
void SlideMemory(ChannelRecord& ch) { Remember(ch.volumeSlideMemory, Player->cellParameter); }
void TonePortamentoSlideTick(ChannelRecord& ch) {
  TonePortamentoStep(ch);
  VolumeSlideStep(ch);
}
void VibratoSlideTick(ChannelRecord& ch) {
  VibratoStep(ch);
  VolumeSlideStep(ch);
}

// Xxy: x = 1 up, x = 2 down, a quarter of the fine step; any other x does nothing.
void ExtraFinePortamento(ChannelRecord& ch) {
  const uint8_t y = ParameterY();
  if (ParameterX() == 1) {
    Remember(ch.extraFineUpMemory, y);
    ChangePeriod(ch, static_cast<int64_t>(ch.period) - 4 * ch.extraFineUpMemory);
  } else if (ParameterX() == 2) {
    Remember(ch.extraFineDownMemory, y);
    ChangePeriod(ch, static_cast<int64_t>(ch.period) + 4 * ch.extraFineDownMemory);
  }
}

void FinePortamentoUp(ChannelRecord& ch) {
  Remember(ch.finePortamentoUpMemory, ParameterY());
  ChangePeriod(ch, static_cast<int64_t>(ch.period) - 16 * ch.finePortamentoUpMemory);
}
void FinePortamentoDown(ChannelRecord& ch) {
  Remember(ch.finePortamentoDownMemory, ParameterY());
  ChangePeriod(ch, static_cast<int64_t>(ch.period) + 16 * ch.finePortamentoDownMemory);
}

void Glissando(ChannelRecord& ch) { ch.glissando = ParameterY(); }
void VibratoWaveform(ChannelRecord& ch) { ch.vibratoWaveform = ParameterY() & 3; }

// The pitch steps as table entries of this file, so that the table stays a constant
// expression the checks below can read in every build.
void ArpeggioTick(ChannelRecord& ch) { ArpeggioStep(ch); }
void TonePortamentoTick(ChannelRecord& ch) { TonePortamentoStep(ch); }
void VibratoTick(ChannelRecord& ch) { VibratoStep(ch); }

// --- Effects: volume and panning --------------------------------------------------------

void Tremolo(ChannelRecord& ch) {
  if (ParameterY() != 0) ch.tremoloDepth = static_cast<uint8_t>(4 * ParameterY());
  if (ParameterX() != 0) ch.tremoloSpeed = static_cast<uint8_t>(4 * ParameterX());
}
void TremoloWaveform(ChannelRecord& ch) { ch.tremoloWaveform = ParameterY() & 3; }

void SetPanningEffect(ChannelRecord& ch) { SetPanning(ch, Player->cellParameter); }
// E8y: y in both nibbles, so 0..255 in steps of 17.
void SetPanningCoarse(ChannelRecord& ch) { SetPanning(ch, 17 * ParameterY()); }

void SetVolumeEffect(ChannelRecord& ch) { SetVolume(ch, Player->cellParameter); }  // above 64: 64

void FineVolumeUp(ChannelRecord& ch) {
  Remember(ch.fineVolumeUpMemory, ParameterY());
  SetVolume(ch, ch.volume + ch.fineVolumeUpMemory);
}
void FineVolumeDown(ChannelRecord& ch) {
  Remember(ch.fineVolumeDownMemory, ParameterY());
  SetVolume(ch, ch.volume - ch.fineVolumeDownMemory);
}

// Pxy: a non-zero high nibble slides left by it, else right by the low nibble.
void PanningSlide(ChannelRecord& ch) { Remember(ch.panningSlideMemory, Player->cellParameter); }
void PanningSlideTick(ChannelRecord& ch) {
  if (NotNewRow()) {
    const uint8_t m = ch.panningSlideMemory;
    if (m >> 4) ch.panning = ClampPanning(ch.panning - (m >> 4));
    else ch.panning = ClampPanning(ch.panning + m);
  }
  ch.tickPanning = ch.panning;
}

void TremorSet(ChannelRecord& ch) {
  if (Player->cellParameter == 0) return;  // T00 goes on with the running cycle
  ch.tremorOnTicks = static_cast<uint8_t>(ParameterX() + 1);
  ch.tremorCycle = static_cast<uint8_t>(ParameterX() + 1 + ParameterY() + 1);
  ch.tremorCounter = 0;
}

void MultiRetrigger(ChannelRecord& ch) {
  if (Player->cellParameter == 0) return;  // R00 goes on with the last interval and change
  ch.retrigInterval = ParameterY();
  ch.retrigVolumeChange = ParameterX();
  ch.retrigCounter = 0;
}

// E9y: restarts on every tick that is a multiple of y, the decoding tick included.
void Retrigger(ChannelRecord& ch) { ch.effectTick = ParameterY(); }
void RetriggerTick(ChannelRecord& ch) {
  if (ch.effectTick != 0 && Player->tick % ch.effectTick == 0) ch.pendingPosition = 0;
}

// --- Effects: song and note timing ------------------------------------------------------

// Bxx: go to order xx, row 0, at the next row boundary.
void PositionJump(ChannelRecord&) {
  PlayerState* s = Player;
  s->jumpOrder = s->cellParameter;
  s->breakRow = 0;
}

// Dxy: next order position (unless a jump is already requested), row 10x + y. The row is
// read as two decimal digits, so D1F asks for row 25.
void PatternBreak(ChannelRecord&) {
  PlayerState* s = Player;
  if (s->jumpOrder == -1) s->jumpOrder = static_cast<int32_t>(s->orderPosition + 1);
  s->breakRow = 10u * (s->cellParameter >> 4) + (s->cellParameter & 15u);
}

// Fxx: 1..31 speed, 32..255 tempo, 0 nothing.
void SpeedTempo(ChannelRecord&) {
  PlayerState* s = Player;
  const uint8_t p = s->cellParameter;
  if (p >= 32) s->tempo = p;
  else if (p != 0) s->speed = p;
}

void GlobalVolume(ChannelRecord&) { Player->globalVolume = ClampVolume(Player->cellParameter); }

// Hxy: every channel that runs it slides the one global volume, so two channels slide it
// twice per tick.
void GlobalVolumeSlide(ChannelRecord& ch) { Remember(ch.globalSlideMemory, Player->cellParameter); }
void GlobalVolumeSlideTick(ChannelRecord& ch) {
  if (!NotNewRow()) return;
  PlayerState* s = Player;
  const uint8_t m = ch.globalSlideMemory;
  if (m >> 4) s->globalVolume = ClampVolume(s->globalVolume + (m >> 4));
  else s->globalVolume = ClampVolume(s->globalVolume - m);
}

// Kxx: K00 has released the key in TriggerNote already.
void KeyOff(ChannelRecord& ch) { ch.effectTick = Player->cellParameter; }
void KeyOffTick(ChannelRecord& ch) {
  if (!NotNewRow() || Player->tick != ch.effectTick) return;
  ch.keyOn = 0;
  // Without a volume envelope a released note would never fade: it is cut.
  if (ch.instrument != nullptr && ch.instrument[InstrumentVolumeEnvelope + EnvelopeLastPoint] == 0)
    ch.fadeVolume = 0;
}

// Lxx: both envelopes to the same position.
void EnvelopePosition(ChannelRecord& ch) {
  if (ch.instrument == nullptr) return;
  const uint32_t p = Player->cellParameter;
  SetEnvelopePosition(ch.instrument + InstrumentVolumeEnvelope, p, ch.volumeEnvelopePoint, ch.volumeEnvelopeTick);
  SetEnvelopePosition(ch.instrument + InstrumentPanningEnvelope, p, ch.panningEnvelopePoint,
                      ch.panningEnvelopeTick);
}

// Sxx, Wxx: a value the host can read. EFy likewise, with y only.
void Marker(ChannelRecord&) { Player->markerValue = Player->cellParameter; }
void MarkerExtended(ChannelRecord&) { Player->markerValue = ParameterY(); }

// E6y: y = 0 marks the loop row; otherwise loop back until it has repeated y times, then
// the next loop of this channel starts behind this row.
void PatternLoop(ChannelRecord& ch) {
  PlayerState* s = Player;
  const uint8_t y = ParameterY();
  if (y == 0) {
    ch.loopRow = static_cast<uint8_t>(s->row);
    return;
  }
  ch.loopCount = static_cast<uint8_t>(ch.loopCount + 1);
  if (ch.loopCount <= y) {
    s->breakRow = ch.loopRow;
    s->jumpOrder = static_cast<int32_t>(s->orderPosition);
  } else {
    ch.loopCount = 0;
    ch.loopRow = static_cast<uint8_t>(s->row + 1);
  }
}

// ECy: on a delayed row tick 0 of each repeat is not a decoding tick, so EC0 cuts there.
void NoteCut(ChannelRecord& ch) { ch.effectTick = ParameterY(); }
void NoteCutTick(ChannelRecord& ch) {
  if (NotNewRow() && Player->tick == ch.effectTick) SetVolume(ch, 0);
}

// EDy: TriggerNote held the note back (y != 0); it is started here from the channel's own
// last note and instrument, keeping the volume and panning the row has set. A y at or
// beyond `speed` never comes, and the note never starts.
void NoteDelay(ChannelRecord& ch) { ch.effectTick = ParameterY(); }
void NoteDelayTick(ChannelRecord& ch) {
  PlayerState* s = Player;
  if (!NotNewRow() || s->tick != ch.effectTick) return;
  s->delayedNote = 1;
  s->cellNote = ch.lastNote;
  s->cellInstrument = ch.instrumentNumber;
  s->cellEffect = NoEffect;
  s->cellVolume = 0;
  TriggerNote(ch);
}

// EEy: repeat the row y more times.
void PatternDelay(ChannelRecord&) { Player->patternDelay = ParameterY(); }

// --- Volume column (`cellVolume` holds the low nibble y here) ---------------------------

uint8_t VolumeY() { return Player->cellVolume & 15; }

// 10..4F: the volume byte minus 0x10, so 0..63.
void VolumeSet(ChannelRecord& ch) { SetVolume(ch, 16 * (ch.volumeCommand - 1) + VolumeY()); }
// 50..5F: 64, whatever y is.
void VolumeFull(ChannelRecord& ch) { SetVolume(ch, 64); }
// 6y, 7y, Dy, Ey: the amount, 0 included (no memory).
void VolumeColumnSlideSet(ChannelRecord& ch) { ch.volumeColumnSlide = VolumeY(); }
void VolumeSlideDownTick(ChannelRecord& ch) {
  if (NotNewRow()) ch.volume = ClampVolume(ch.volume - ch.volumeColumnSlide);
  ch.tickVolume = ch.volume;
}
void VolumeSlideUpTick(ChannelRecord& ch) {
  if (NotNewRow()) ch.volume = ClampVolume(ch.volume + ch.volumeColumnSlide);
  ch.tickVolume = ch.volume;
}
void VolumeFineDown(ChannelRecord& ch) { SetVolume(ch, ch.volume - VolumeY()); }
void VolumeFineUp(ChannelRecord& ch) { SetVolume(ch, ch.volume + VolumeY()); }
void VolumeVibratoSpeed(ChannelRecord& ch) {
  if (VolumeY() != 0) ch.vibratoSpeed = static_cast<uint8_t>(4 * VolumeY());
}
void VolumeVibratoDepth(ChannelRecord& ch) {
  if (VolumeY() != 0) ch.vibratoDepth = static_cast<uint8_t>(4 * VolumeY());
}
// C0..CF: y in both nibbles, as E8y.
void VolumePanning(ChannelRecord& ch) { SetPanning(ch, 17 * VolumeY()); }
void PanningSlideLeftTick(ChannelRecord& ch) {
  if (NotNewRow()) ch.panning = ClampPanning(ch.panning - ch.volumeColumnSlide);
  ch.tickPanning = ch.panning;
}
void PanningSlideRightTick(ChannelRecord& ch) {
  if (NotNewRow()) ch.panning = ClampPanning(ch.panning + ch.volumeColumnSlide);
  ch.tickPanning = ch.panning;
}
// F0..FF: sixteen times as fast per step as 3xx.
void VolumeTonePortamento(ChannelRecord& ch) {
  if (VolumeY() != 0) ch.portamentoSpeed = 256 * VolumeY();
}

}  // namespace

extern constexpr CommandRoutine CommandTable[] = {
    // Tick-0 effect routines, run once on the decoding tick.
    /*   0 0 arpeggio          */ Arpeggio,  // 000 clears `effect`: no every-tick step
    /*   1 1 portamento up     */ PortamentoUp,
    /*   2 2 portamento down   */ PortamentoDown,
    /*   3 3 tone portamento   */ TonePortamento,
    /*   4 4 vibrato           */ Vibrato,
    /*   5 5 porta + vol slide */ SlideMemory,
    /*   6 6 vib + vol slide   */ SlideMemory,
    /*   7 7 tremolo           */ Tremolo,
    /*   8 8 set panning       */ SetPanningEffect,
    /*   9 9 sample offset     */ CommandNone,  // applied by TriggerNote
    /*  10 A volume slide      */ SlideMemory,
    /*  11 B position jump     */ PositionJump,
    /*  12 C set volume        */ SetVolumeEffect,  // above 64: 64
    /*  13 D pattern break     */ PatternBreak,
    /*  14 E                   */ CommandNone,
    /*  15 F speed / tempo     */ SpeedTempo,  // F00 does nothing
    /*  16 G global volume     */ GlobalVolume,  // above 64: 64
    /*  17 H global vol slide  */ GlobalVolumeSlide,
    /*  18 I                   */ CommandNone,
    /*  19 J                   */ CommandNone,
    /*  20 K key off           */ KeyOff,
    /*  21 L envelope position */ EnvelopePosition,
    /*  22 M                   */ CommandNone,
    /*  23 N                   */ CommandNone,
    /*  24 O                   */ CommandNone,
    /*  25 P panning slide     */ PanningSlide,
    /*  26 Q                   */ CommandNone,
    /*  27 R multi-retrigger   */ MultiRetrigger,
    /*  28 S marker            */ Marker,
    /*  29 T tremor            */ TremorSet,
    /*  30 U                   */ CommandNone,
    /*  31 V                   */ CommandNone,
    /*  32 W marker            */ Marker,
    /*  33 X extra-fine porta  */ ExtraFinePortamento,
    /*  34 Y                   */ CommandNone,
    /*  35 Z                   */ CommandNone,
    /*  36 E0                  */ CommandNone,
    /*  37 E1 fine porta up    */ FinePortamentoUp,
    /*  38 E2 fine porta down  */ FinePortamentoDown,
    /*  39 E3 glissando        */ Glissando,
    /*  40 E4 vibrato waveform */ VibratoWaveform,
    /*  41 E5                  */ CommandNone,
    /*  42 E6 pattern loop     */ PatternLoop,
    /*  43 E7 tremolo waveform */ TremoloWaveform,
    /*  44 E8 set panning      */ SetPanningCoarse,
    /*  45 E9 retrigger        */ Retrigger,
    /*  46 EA fine volume up   */ FineVolumeUp,
    /*  47 EB fine volume down */ FineVolumeDown,
    /*  48 EC note cut         */ NoteCut,
    /*  49 ED note delay       */ NoteDelay,
    /*  50 EE pattern delay    */ PatternDelay,
    /*  51 EF marker           */ MarkerExtended,
    // Every-tick effect routines (52 + effect), the decoding tick included.
    /*  52 0 arpeggio          */ ArpeggioTick,  // the step runs on across rows
    /*  53 1 portamento up     */ PortamentoUpTick,
    /*  54 2 portamento down   */ PortamentoDownTick,
    /*  55 3 tone portamento   */ TonePortamentoTick,  // `period` left unclamped
    /*  56 4 vibrato           */ VibratoTick,
    /*  57 5 porta + vol slide */ TonePortamentoSlideTick,
    /*  58 6 vib + vol slide   */ VibratoSlideTick,
    /*  59 7 tremolo           */ TremoloStep,
    /*  60 8                   */ CommandNone,
    /*  61 9                   */ CommandNone,
    /*  62 A volume slide      */ VolumeSlideStep,
    /*  63 B                   */ CommandNone,
    /*  64 C                   */ CommandNone,
    /*  65 D                   */ CommandNone,
    /*  66 E                   */ CommandNone,
    /*  67 F                   */ CommandNone,
    /*  68 G                   */ CommandNone,
    /*  69 H global vol slide  */ GlobalVolumeSlideTick,
    /*  70 I                   */ CommandNone,
    /*  71 J                   */ CommandNone,
    /*  72 K key off           */ KeyOffTick,
    /*  73 L                   */ CommandNone,
    /*  74 M                   */ CommandNone,
    /*  75 N                   */ CommandNone,
    /*  76 O                   */ CommandNone,
    /*  77 P panning slide     */ PanningSlideTick,
    /*  78 Q                   */ CommandNone,
    /*  79 R multi-retrigger   */ RetriggerStep,  // counts on the decoding tick too
    /*  80 S                   */ CommandNone,
    /*  81 T tremor            */ TremorStep,
    /*  82 U                   */ CommandNone,
    /*  83 V                   */ CommandNone,
    /*  84 W                   */ CommandNone,
    /*  85 X                   */ CommandNone,
    /*  86 Y                   */ CommandNone,
    /*  87 Z                   */ CommandNone,
    /*  88 E0                  */ CommandNone,
    /*  89 E1                  */ CommandNone,
    /*  90 E2                  */ CommandNone,
    /*  91 E3                  */ CommandNone,
    /*  92 E4                  */ CommandNone,
    /*  93 E5                  */ CommandNone,
    /*  94 E6                  */ CommandNone,
    /*  95 E7                  */ CommandNone,
    /*  96 E8                  */ CommandNone,
    /*  97 E9 retrigger        */ RetriggerTick,  // the decoding tick included
    /*  98 EA                  */ CommandNone,
    /*  99 EB                  */ CommandNone,
    /* 100 EC note cut         */ NoteCutTick,
    /* 101 ED note delay       */ NoteDelayTick,
    /* 102 EE                  */ CommandNone,
    /* 103 EF                  */ CommandNone,
    // Tick-0 volume-column routines (104 + high nibble).
    /* 104 0x none             */ CommandNone,
    /* 105 1x set volume       */ VolumeSet,
    /* 106 2x set volume       */ VolumeSet,
    /* 107 3x set volume       */ VolumeSet,
    /* 108 4x set volume       */ VolumeSet,
    /* 109 5x set volume 64    */ VolumeFull,  // y is ignored
    /* 110 6x vol slide down   */ VolumeColumnSlideSet,  // no memory: 60 slides by 0
    /* 111 7x vol slide up     */ VolumeColumnSlideSet,
    /* 112 8x fine vol down    */ VolumeFineDown,
    /* 113 9x fine vol up      */ VolumeFineUp,
    /* 114 Ax vibrato speed    */ VolumeVibratoSpeed,
    /* 115 Bx vibrato depth    */ VolumeVibratoDepth,
    /* 116 Cx set panning      */ VolumePanning,
    /* 117 Dx pan slide left   */ VolumeColumnSlideSet,
    /* 118 Ex pan slide right  */ VolumeColumnSlideSet,
    /* 119 Fx tone portamento  */ VolumeTonePortamento,
    // Every-tick volume-column routines (120 + high nibble).
    /* 120 0x                  */ CommandNone,
    /* 121 1x                  */ CommandNone,
    /* 122 2x                  */ CommandNone,
    /* 123 3x                  */ CommandNone,
    /* 124 4x                  */ CommandNone,
    /* 125 5x                  */ CommandNone,
    /* 126 6x vol slide down   */ VolumeSlideDownTick,
    /* 127 7x vol slide up     */ VolumeSlideUpTick,
    /* 128 8x                  */ CommandNone,
    /* 129 9x                  */ CommandNone,
    /* 130 Ax                  */ CommandNone,
    /* 131 Bx vibrato          */ VibratoTick,
    /* 132 Cx                  */ CommandNone,
    /* 133 Dx pan slide left   */ PanningSlideLeftTick,
    /* 134 Ex pan slide right  */ PanningSlideRightTick,
    /* 135 Fx tone portamento  */ TonePortamentoTick,
};
static_assert(sizeof(CommandTable) / sizeof(CommandTable[0]) == CommandTableSize,
              "CommandTable must have one entry per command routine");

namespace {

constexpr bool NoNullEntry() {
  for (CommandRoutine routine : CommandTable)
    if (routine == nullptr) return false;
  return true;
}
static_assert(NoNullEntry(), "an entry that does nothing is CommandNone, never null");

// The named effect numbers reach the routines their names promise.
struct NamedEffect {
  uint8_t effect;
  CommandRoutine tick0;
};
constexpr NamedEffect NamedEffects[] = {
    {EffectArpeggio, Arpeggio},
    {EffectPortamentoUp, PortamentoUp},
    {EffectPortamentoDown, PortamentoDown},
    {EffectTonePortamento, TonePortamento},
    {EffectVibrato, Vibrato},
    {EffectTonePortamentoVolumeSlide, SlideMemory},
    {EffectVibratoVolumeSlide, SlideMemory},
    {EffectTremolo, Tremolo},
    {EffectSetPanning, SetPanningEffect},
    {EffectSampleOffset, CommandNone},
    {EffectVolumeSlide, SlideMemory},
    {EffectPositionJump, PositionJump},
    {EffectSetVolume, SetVolumeEffect},
    {EffectPatternBreak, PatternBreak},
    {EffectExtended, CommandNone},
    {EffectSpeedTempo, SpeedTempo},
    {EffectGlobalVolume, GlobalVolume},
    {EffectGlobalVolumeSlide, GlobalVolumeSlide},
    {EffectKeyOff, KeyOff},
    {EffectEnvelopePosition, EnvelopePosition},
    {EffectPanningSlide, PanningSlide},
    {EffectMultiRetrigger, MultiRetrigger},
    {EffectMarkerS, Marker},
    {EffectTremor, TremorSet},
    {EffectMarkerW, Marker},
    {EffectExtraFinePortamento, ExtraFinePortamento},
    {EffectExtendedBase, CommandNone},
    {EffectFinePortamentoUp, FinePortamentoUp},
    {EffectFinePortamentoDown, FinePortamentoDown},
    {EffectGlissando, Glissando},
    {EffectVibratoWaveform, VibratoWaveform},
    {EffectPatternLoop, PatternLoop},
    {EffectTremoloWaveform, TremoloWaveform},
    {EffectSetPanningCoarse, SetPanningCoarse},
    {EffectRetrigger, Retrigger},
    {EffectFineVolumeUp, FineVolumeUp},
    {EffectFineVolumeDown, FineVolumeDown},
    {EffectNoteCut, NoteCut},
    {EffectNoteDelay, NoteDelay},
    {EffectPatternDelay, PatternDelay},
    {EffectMarkerExtended, MarkerExtended},
};

constexpr bool NamesMatchTable() {
  for (const NamedEffect& named : NamedEffects)
    if (CommandTable[named.effect] != named.tick0) return false;
  return CommandTable[VolumeColumnTick0 + VolumeColumnTonePortamento] == VolumeTonePortamento;
}
static_assert(NamesMatchTable(), "an effect name and the table entry at its number disagree");

}  // namespace
