// A tiny XM writer for the importer tests: enough of the format to build small songs
// field by field, including fields set to values a tracker would never save.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TestSample {
  std::string name = "smp";
  std::vector<int16_t> points;  // written delta-coded, 8- or 16-bit
  bool wide = false;
  uint8_t loopType = 0;      // 0 none, 1 forward, 2 ping-pong (3 is not defined)
  uint32_t loopStart = 0;    // in points
  uint32_t loopLength = 0;   // in points
  uint8_t volume = 64;
  int8_t fineTune = 0;
  uint8_t panning = 128;
  int8_t relativeNote = 0;
  uint8_t packing = 0;
  uint8_t extraTypeBits = 0;
  int32_t lengthBytesOverride = -1;  // >= 0: the length field says this instead
};

struct TestEnvelope {
  std::vector<std::pair<uint16_t, uint16_t>> points;  // (tick, value)
  uint8_t flags = 0;  // 1 on, 2 sustain, 4 loop
  uint8_t sustain = 0;
  uint8_t loopStart = 0;
  uint8_t loopEnd = 0;
  int32_t countOverride = -1;
};

struct TestInstrument {
  std::string name = "ins";
  std::vector<TestSample> samples;
  uint8_t keyMap[96] = {};
  TestEnvelope volume;
  TestEnvelope panning;
  uint8_t vibratoType = 0;
  uint8_t vibratoSweep = 0;
  uint8_t vibratoDepth = 0;
  uint8_t vibratoRate = 0;
  uint16_t fadeout = 0;
  uint32_t headerSize = 263;  // with samples; 29 is written for an instrument without
  uint32_t sampleHeaderSize = 40;
};

struct TestCell {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t parameter = 0;
};

struct TestPattern {
  uint16_t rows = 1;
  std::vector<TestCell> cells;  // rows x channels; missing cells are empty
  bool compress = true;         // use flag bytes, else five bytes per cell
  bool noData = false;          // packed size 0: every row empty
  uint8_t packing = 0;
};

struct TestXm {
  uint16_t version = 0x0104;
  uint16_t songLength = 1;
  uint16_t restartPosition = 0;
  uint16_t channels = 4;
  uint16_t flags = 1;
  uint16_t speed = 6;
  uint16_t tempo = 125;
  std::vector<uint8_t> orders = {0};
  std::vector<TestPattern> patterns = {TestPattern()};
  std::vector<TestInstrument> instruments;
};

std::vector<uint8_t> BuildXm(const TestXm& song);

// A small song that uses every part of the format: two patterns, an instrument with an
// 8-bit and a 16-bit sample, envelopes, auto-vibrato and an empty instrument.
TestXm SmallSong();
