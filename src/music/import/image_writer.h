// Writer of module images: the fixed header, the instrument records with their sample
// headers, the packed patterns and the sample data, each placed at an offset that the
// header's tables name. Sample data is written as plain PCM (not delta-coded), each
// block holding the points the mixer plays plus the one readable point behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "music/player/module_format.h"

namespace xmimport {

struct ImageEnvelope {
  uint8_t lastPoint = 0;
  uint8_t sustainPoint = NoEnvelopePoint;
  uint8_t loopStartPoint = 0;
  uint8_t loopEndPoint = NoEnvelopePoint;
  uint16_t segmentTicks[EnvelopePointCount] = {};
  uint16_t pointValue[EnvelopePointCount] = {};
};

struct ImageSample {
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;  // loop end when looped, else the length, in points
  uint8_t sampleFlags = 0;
  uint8_t defaultVolume = 0;
  uint8_t defaultPanning = 128;
  int16_t pitchOffset = 0;
  std::vector<int16_t> block;  // points 0..loopEnd-1 and the readable point at loopEnd
};

struct ImageInstrument {
  uint8_t keyMap[NoteCount] = {};
  uint16_t fadeout = 0;
  uint8_t autoVibratoType = 0;
  uint8_t autoVibratoSweep = 0;
  uint8_t autoVibratoDepth = 0;
  uint8_t autoVibratoRate = 0;
  ImageEnvelope volumeEnvelope;
  ImageEnvelope panningEnvelope;
  std::vector<ImageSample> samples;
};

struct ImageSong {
  uint32_t songLength = 1;
  uint32_t restartPosition = 0;
  uint32_t channelCount = 1;
  uint8_t initialSpeed = 6;
  uint8_t initialTempo = 125;
  uint16_t moduleFlags = 0;
  int32_t minPeriod = 0;
  int32_t maxPeriod = 0;
  uint8_t channelPanning[MaxChannels] = {};
  uint8_t orders[MaxOrders] = {};
  std::vector<ImageInstrument> instruments;
  // Entry p is pattern p already packed (row count, then the rows); empty when the
  // pattern does not exist. At most MaxPatterns entries.
  std::vector<std::vector<uint8_t>> patterns;
};

// Appends one cell to a packed row. Writes nothing when the cell is empty.
void AppendCell(std::vector<uint8_t>* row, uint32_t channel, uint8_t note, uint8_t instrument,
                uint8_t volume, bool hasEffect, uint8_t effect, uint8_t parameter);

// Lays out and writes the whole image.
std::vector<uint8_t> WriteModuleImage(const ImageSong& song);

}  // namespace xmimport
