// The numbers of the effect and volume-column commands as the image's cells hold them,
// which the command table, note triggering and the importer all read.
#pragma once

#include <cstdint>

// The effect byte of a cell without an effect.
constexpr uint8_t NoEffect = 0xff;
// Effects 0 .. EffectCount - 1 may have a routine.
constexpr uint32_t EffectCount = 52;

// Effect numbers: the effect byte of a cell and the routine's place in the first section
// of the table. 0..35 are the digits and letters 0..9, A..Z; the E sub-commands E0..EF are
// 36..51, so effect 14 (E itself) never reaches a routine. Numbers without a name have no
// routine.
constexpr uint8_t EffectArpeggio = 0;                   // 0xy
constexpr uint8_t EffectPortamentoUp = 1;               // 1xx
constexpr uint8_t EffectPortamentoDown = 2;             // 2xx
constexpr uint8_t EffectTonePortamento = 3;             // 3xx
constexpr uint8_t EffectVibrato = 4;                    // 4xy
constexpr uint8_t EffectTonePortamentoVolumeSlide = 5;  // 5xy
constexpr uint8_t EffectVibratoVolumeSlide = 6;         // 6xy
constexpr uint8_t EffectTremolo = 7;                    // 7xy
constexpr uint8_t EffectSetPanning = 8;                 // 8xx
constexpr uint8_t EffectSampleOffset = 9;               // 9xx
constexpr uint8_t EffectVolumeSlide = 10;               // Axy
constexpr uint8_t EffectPositionJump = 11;              // Bxx
constexpr uint8_t EffectSetVolume = 12;                 // Cxx
constexpr uint8_t EffectPatternBreak = 13;              // Dxy
constexpr uint8_t EffectExtended = 14;                  // E: written as 36 + x instead
constexpr uint8_t EffectSpeedTempo = 15;                // Fxx
constexpr uint8_t EffectGlobalVolume = 16;              // Gxx
constexpr uint8_t EffectGlobalVolumeSlide = 17;         // Hxy
constexpr uint8_t EffectKeyOff = 20;                    // Kxx
constexpr uint8_t EffectEnvelopePosition = 21;          // Lxx
constexpr uint8_t EffectPanningSlide = 25;              // Pxy
constexpr uint8_t EffectMultiRetrigger = 27;            // Rxy
constexpr uint8_t EffectMarkerS = 28;                   // Sxx
constexpr uint8_t EffectTremor = 29;                    // Txy
constexpr uint8_t EffectMarkerW = 32;                   // Wxx
constexpr uint8_t EffectExtraFinePortamento = 33;       // Xxy
constexpr uint8_t EffectExtendedBase = 36;              // Exy is EffectExtendedBase + x
constexpr uint8_t EffectFinePortamentoUp = 37;          // E1y
constexpr uint8_t EffectFinePortamentoDown = 38;        // E2y
constexpr uint8_t EffectGlissando = 39;                 // E3y
constexpr uint8_t EffectVibratoWaveform = 40;           // E4y
constexpr uint8_t EffectPatternLoop = 42;               // E6y
constexpr uint8_t EffectTremoloWaveform = 43;           // E7y
constexpr uint8_t EffectSetPanningCoarse = 44;          // E8y
constexpr uint8_t EffectRetrigger = 45;                 // E9y
constexpr uint8_t EffectFineVolumeUp = 46;              // EAy
constexpr uint8_t EffectFineVolumeDown = 47;            // EBy
constexpr uint8_t EffectNoteCut = 48;                   // ECy
constexpr uint8_t EffectNoteDelay = 49;                 // EDy
constexpr uint8_t EffectPatternDelay = 50;              // EEy
constexpr uint8_t EffectMarkerExtended = 51;            // EFy
static_assert(EffectMarkerExtended + 1 == EffectCount, "EFy is the last effect");

// Volume-column commands: the high nibble of the volume byte, which picks the routine at
// VolumeColumnTick0 + nibble and VolumeColumnEveryTick + nibble. Only the ones other
// stages look at are named.
constexpr uint8_t VolumeColumnVibratoSpeed = 0xA;    // Ax
constexpr uint8_t VolumeColumnVibrato = 0xB;         // Bx
constexpr uint8_t VolumeColumnPanning = 0xC;         // Cx
constexpr uint8_t VolumeColumnTonePortamento = 0xF;  // Fx
