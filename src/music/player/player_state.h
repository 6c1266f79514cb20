// The player's one state block: position and timing, the cell being decoded, the loaded
// header, 32 channel records, the modulation waveforms, the mixer's work fields and the
// `playing` flag. The main thread loads and starts the song; after StartSong only the
// streaming thread touches the block, published to it through `playing` (release store in
// StartSong, acquire load in RenderFrames). Units: periods in linear or Amiga units,
// positions 32.32 sample points, frequencyStep 1/1024 point per frame (and fineStep below
// it), tickCountdown
// 1/256 frame, fadeVolume 0x8000 full scale.
#pragma once

#include <atomic>
#include <cstdint>

#include "music/player/module_format.h"

struct ChannelRecord {
  // The mixer's interface. The mixer writes back only active, loopEnd, loopStart,
  // sampleFlags, pendingPosition, position and positionFraction.
  uint8_t active;
  const uint8_t* sampleData;
  int32_t loopEnd;  // boundary in the direction of play (swapped at each ping-pong turn)
  int32_t loopStart;
  uint8_t sampleFlags;
  int32_t pendingPosition;  // -1 = none
  uint16_t frequencyStep;   // 1/1024 point per frame, bit 0 always 0 unless FineSteps
  uint16_t mixVolume;       // 0..128
  uint8_t mixPanning;       // 0 left .. 255 right
  int32_t position;
  uint32_t positionFraction;  // 2^-32 point; the low 22 bits stay 0 unless FineSteps
  // With FineSteps, the step's part below 1/1024 point, in 2^-32 point (0..2^22 - 1), so
  // that the whole step is frequencyStep x 2^22 + fineStep; unused otherwise.
  uint32_t fineStep;

  uint8_t volume;
  uint8_t tickVolume;
  uint8_t panning;
  uint8_t tickPanning;
  int32_t period;
  int32_t tickPeriod;
  uint8_t instrumentNumber;
  const uint8_t* instrument;  // InstrumentRecord of the sounding note, or null
  int16_t pitchOffset;        // 1/256 semitone
  uint8_t keyOn;
  uint16_t fadeVolume;
  uint8_t autoVibratoPosition;
  uint8_t autoVibratoTicks;
  uint32_t volumeEnvelopePoint;
  uint16_t volumeEnvelopeTick;
  uint32_t panningEnvelopePoint;
  uint16_t panningEnvelopeTick;
  uint8_t sampleVolume;
  uint8_t samplePanning;
  uint8_t effect;  // 0..51, 0xff = none
  uint8_t volumeCommand;
  int32_t portamentoTarget;
  int32_t portamentoSpeed;
  uint8_t volumeSlideMemory;
  uint8_t globalSlideMemory;
  uint8_t volumeColumnSlide;
  uint8_t panningSlideMemory;
  uint8_t fineVolumeUpMemory;
  uint8_t fineVolumeDownMemory;
  int32_t portamentoUpSpeed;
  int32_t portamentoDownSpeed;
  uint8_t finePortamentoUpMemory;
  uint8_t finePortamentoDownMemory;
  uint8_t extraFineUpMemory;
  uint8_t extraFineDownMemory;
  uint8_t vibratoSpeed;
  uint8_t vibratoPosition;
  uint8_t vibratoWaveform;
  uint8_t vibratoDepth;
  uint8_t tremoloSpeed;
  uint8_t tremoloPosition;
  uint8_t tremoloWaveform;
  uint8_t tremoloDepth;
  uint8_t loopCount;
  uint8_t loopRow;
  uint8_t arpeggioStep;
  uint8_t arpeggioOffsets[3];
  uint8_t effectTick;
  uint8_t retrigCounter;
  uint8_t retrigInterval;
  uint8_t retrigVolumeChange;
  uint8_t lastNote;
  uint8_t sampleOffsetMemory;
  uint8_t glissando;
  uint8_t tremorCounter;
  uint8_t tremorCycle;
  uint8_t tremorOnTicks;
};

// Called by RenderFrames right after each PlayerTick (a tool's trace hook; null in the show).
using TickObserver = void (*)(void* context);

struct PlayerState {
  uint8_t globalVolume;
  uint8_t masterVolume;
  uint8_t markerValue;
  uint8_t tick;
  uint8_t speed;
  uint8_t newRow;
  uint32_t row;
  const uint8_t* rowData;
  uint32_t patternRows;
  uint32_t orderPosition;
  int32_t jumpOrder;  // -1 = none
  uint32_t breakRow;
  uint8_t patternDelay;
  uint8_t cellNote;
  uint8_t cellInstrument;
  uint8_t cellVolume;
  uint8_t cellEffect;
  uint8_t cellParameter;
  uint8_t delayedNote;
  uint32_t tempo;
  uint8_t portamentoNote;
  uint8_t keyOffNote;
  ModuleHeader header;
  ChannelRecord channels[MaxChannels];
  int8_t waveforms[4][256];
  uint32_t framesToRender;
  uint32_t tickCountdown;  // 1/256 frame, 24.8
  uint32_t stepFraction;
  int32_t stepInteger;
  uint32_t chunkFrames;
  int32_t* chunkStart;
  uint32_t channelFramesLeft;
  int32_t leftGain;
  int32_t rightGain;
  // Room to spare: the trace hook of the offline renderer.
  TickObserver tickObserver;
  void* tickObserverContext;
  std::atomic<uint8_t> playing;
};

// The player's state pointer, recorded by LoadModule. Every player operation works on the
// state it points to; a host that keeps several states loads the one it means to use.
extern PlayerState* Player;

void StartSong(uint32_t startOrder);
void StopSong();
void SetMasterVolume(uint8_t value);
uint8_t GetMarkerValue();
uint16_t GetSongPosition();
void BuildWaveforms();
