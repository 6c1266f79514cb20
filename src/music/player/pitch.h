// Pitch: the exponential PitchCurve, period limits, note periods on the linear scale
// (256 units a semitone, larger = lower) and the Amiga scale (inverse of the rate), the
// conversion to the mixer's frequencyStep (1/1024 point per frame, or 2^-32 with FineSteps),
// and the per-tick pitch
// steps the commands call. Integer only; streaming thread (inside PlayerTick).
#pragma once

#include <cstdint>

struct ChannelRecord;

// The four tables of PitchCurve (recomputed by the tests from their formulas).
extern const uint16_t PitchTable0[16];  // round(32768 * 2^(-n/3072)), 1/256 semitone
extern const uint16_t PitchTable1[16];  // round(32768 * 2^(-n/192)), 1/16 semitone
extern const uint16_t SemitoneTable[16];  // round(32768 * 2^(-n/12)), semitones
extern const uint32_t PitchTable3[16];  // round(6848 * 2^((8 - k) * 4/3)), 16 semitones

// About 6848 * 2^(-x/3072); only the low 16 bits of x count.
uint32_t PitchCurve(int32_t x);

// The tables of FineStepOn (recomputed by the tests from their formulas).
extern const uint32_t FineSemitoneTable[12];  // round(2^31 * 2^(n/12))
extern const uint32_t FineTickTable[256];     // round(2^31 * 2^(n/3072)), 1/256 semitone
// The largest step FineStepOn gives: just under 64 points per frame, as frequencyStep's
// 16 bits and fineStep's 22 hold it.
constexpr uint64_t MaxFineStep = (uint64_t{1} << 38) - 1;

// The arithmetic on a scale given outright (linear or Amiga periods) and within given
// limits: pure, so that a converter can predict exactly the steps the player will play.
int32_t ClampPeriodTo(int32_t period, int32_t minPeriod, int32_t maxPeriod);
int32_t NotePeriodOn(bool linear, uint32_t note, int32_t pitchOffset);
uint16_t PeriodToStepOn(bool linear, int32_t period);
// The step of an image marked FineSteps, as a 32.32 value (2^-32 point per frame): a
// tracker's frequency for the period, rounded down. Linear periods count from 8363 Hz at
// period 0, 3072 a halving; an Amiga period t plays at 8363 * 6848 / t Hz.
uint64_t FineStepOn(bool linear, int32_t period);

// The same on the loaded module's scale and limits.
int32_t ClampPeriod(int32_t period);
// Period of note 1..96 for a sample with the given pitch offset, on the module's scale.
int32_t NotePeriod(uint32_t note, int32_t pitchOffset);
uint16_t PeriodToStep(int32_t period);
// Sets the channel's frequencyStep (and, with FineSteps, fineStep) from its tickPeriod.
void SetFrequencyStep(ChannelRecord& ch);

// Per-tick steps for the command routines.
void ArpeggioStep(ChannelRecord& ch);
void TonePortamentoStep(ChannelRecord& ch);
void VibratoStep(ChannelRecord& ch);
