// The contents of a module image decoded for the importer tests, to compare with what the
// XM file held. Whether an image is well-formed is the player's own ValidateModule's to
// say (one set of rules, the one the show and the tools load with): an image it refuses
// is not decoded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "music/player/module_format.h"

struct ReadEnvelope {
  uint8_t lastPoint = 0, sustainPoint = 0, loopStartPoint = 0, loopEndPoint = 0;
  uint16_t segmentTicks[EnvelopePointCount] = {};
  uint16_t pointValue[EnvelopePointCount] = {};
};

struct ReadSample {
  uint32_t loopStart = 0, loopEnd = 0;
  uint8_t flags = 0, volume = 0, panning = 0;
  int16_t pitchOffset = 0;
  uint16_t index = 0;
  uint32_t offset = 0;
  std::vector<int32_t> points;  // loopEnd + 1 points: the played ones and the readable one
};

struct ReadInstrument {
  uint8_t keyMap[NoteCount] = {};
  uint16_t fadeout = 0;
  uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
  ReadEnvelope volume, panning;
  std::vector<ReadSample> samples;
};

struct ReadCell {
  uint8_t channel = 0, flags = 0, note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
};

struct ReadPattern {
  uint32_t offset = 0;
  uint32_t rows = 0;
  std::vector<std::vector<ReadCell>> cells;  // per row
  std::vector<uint8_t> bytes;                // the packed rows as stored
};

struct ReadImage {
  uint32_t songLength = 0, restartPosition = 0, channelCount = 0, patternCount = 0,
           instrumentCount = 0;
  uint8_t initialSpeed = 0, initialTempo = 0;
  uint16_t moduleFlags = 0;
  uint32_t sampleDataOffset = 0, deltaBytes = 0, deltaWords = 0;
  int32_t minPeriod = 0, maxPeriod = 0;
  uint8_t channelPanning[MaxChannels] = {};
  uint8_t orders[MaxOrders] = {};
  std::vector<ReadInstrument> instruments;
  std::map<uint32_t, ReadPattern> patterns;  // by pattern number, every non-empty entry
};

// Returns true and fills *out when ValidateModule accepts the image; else false with its
// reason.
bool ReadModuleImage(const std::vector<uint8_t>& image, ReadImage* out, std::string* error);
