// LoadModule: checks the magic, copies the header into the state with its offset tables
// turned into addresses, undoes delta coding of the sample data in place and builds the
// waveforms. Runs once on the main thread, before StartSong and before the streaming
// thread uses the state.
#include <new>

#include "music/player/module_format.h"
#include "music/player/player_state.h"

namespace {

void CopyHeader(ModuleHeader& header, uint8_t* image) {
  header.magic = ReadU32(image + HeaderMagic);
  header.songLength = ReadU32(image + HeaderSongLength);
  header.restartPosition = ReadU32(image + HeaderRestartPosition);
  header.channelCount = ReadU32(image + HeaderChannelCount);
  header.patternCount = ReadU32(image + HeaderPatternCount);
  header.instrumentCount = ReadU32(image + HeaderInstrumentCount);
  header.initialSpeed = image[HeaderInitialSpeed];
  header.initialTempo = image[HeaderInitialTempo];
  header.moduleFlags = ReadU16(image + HeaderModuleFlags);
  header.sampleDataOffset = ReadU32(image + HeaderSampleDataOffset);
  header.deltaBytes = ReadU32(image + HeaderDeltaBytes);
  header.deltaWords = ReadU32(image + HeaderDeltaWords);
  header.minPeriod = ReadI32(image + HeaderMinPeriod);
  header.maxPeriod = ReadI32(image + HeaderMaxPeriod);
  for (uint32_t c = 0; c < MaxChannels; ++c) header.channelPanning[c] = image[HeaderChannelPanning + c];
  for (uint32_t o = 0; o < MaxOrders; ++o) header.orders[o] = image[HeaderOrders + o];
  // Zero entries included: an empty entry becomes the image address.
  for (uint32_t k = 0; k < MaxInstruments; ++k)
    header.instrumentOffsets[k] = image + ReadU32(image + HeaderInstrumentOffsets + 4 * k);
  for (uint32_t p = 0; p < MaxPatterns; ++p)
    header.patternOffsets[p] = image + ReadU32(image + HeaderPatternOffsets + 4 * p);
  for (uint32_t i = 0; i < MaxSampleBlocks; ++i)
    header.sampleOffsets[i] = image + ReadU32(image + HeaderSampleOffsets + 4 * i);
}

// 8-bit differences first, then 16-bit differences right behind them, each with its own
// running sum from 0 that wraps.
void UndoDeltaCoding(uint8_t* image, uint32_t sampleDataOffset, uint32_t deltaBytes,
                     uint32_t deltaWords) {
  uint8_t* p = image + sampleDataOffset;
  uint8_t sum8 = 0;
  for (uint32_t i = 0; i < deltaBytes; ++i, ++p) {
    sum8 = static_cast<uint8_t>(sum8 + *p);
    *p = sum8;
  }
  uint16_t sum16 = 0;
  for (uint32_t i = 0; i < deltaWords; ++i, p += 2) {
    sum16 = static_cast<uint16_t>(sum16 + ReadU16(p));
    p[0] = static_cast<uint8_t>(sum16);
    p[1] = static_cast<uint8_t>(sum16 >> 8);
  }
}

}  // namespace

PlayerState* Player = nullptr;

bool LoadModule(PlayerState* state, uint8_t* image) {
  Player = state;
  new (state) PlayerState();  // all fields zero, playing 0
  state->masterVolume = 64;
  if (ReadU32(image + HeaderMagic) != ModuleMagic) {
    state->playing.store(0, std::memory_order_relaxed);
    return false;
  }
  CopyHeader(state->header, image);
  const uint16_t flags = ReadU16(image + HeaderModuleFlags);
  if (flags & DeltaCodedSamples) {
    // Cleared in the image itself, so that loading the same image again decodes nothing.
    const uint16_t cleared = static_cast<uint16_t>(flags & ~DeltaCodedSamples);
    image[HeaderModuleFlags] = static_cast<uint8_t>(cleared);
    image[HeaderModuleFlags + 1] = static_cast<uint8_t>(cleared >> 8);
    UndoDeltaCoding(image, state->header.sampleDataOffset, state->header.deltaBytes,
                    state->header.deltaWords);
  }
  BuildWaveforms();
  state->playing.store(0, std::memory_order_relaxed);
  return true;
}
