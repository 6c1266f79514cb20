// The XM file as read from disk: header, unpacked patterns, instruments with their
// sample headers and decoded sample points. Reading checks every offset and length
// against the file and refuses what cannot be read in full; it does not judge what the
// player can express (that is the converter's job, which warns about it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xmimport {

// Sample type bits of an XM sample header.
constexpr uint8_t kXmLoopMask = 0x03;  // 0 none, 1 forward, 2 ping-pong
constexpr uint8_t kXm16Bit = 0x10;

// The most sample points one song may have in all (over a quarter of an hour at 16 kHz; the
// largest songs have a few million). They are kept as 16-bit points, and retuning may make
// four times as many, so the importer's memory and time for one file stay bounded, and the
// image stays below the largest file the tools read back.
constexpr uint64_t kMaxSongSamplePoints = uint64_t{16} << 20;

// Entries of the header's order table (a song uses the first songLength of them).
constexpr uint32_t kXmOrderTableSize = 256;

struct XmSample {
  std::string name;
  uint32_t lengthBytes = 0;
  uint32_t loopStartBytes = 0;
  uint32_t loopLengthBytes = 0;
  uint8_t volume = 0;
  int8_t fineTune = 0;  // 1/128 semitone
  uint8_t type = 0;
  uint8_t panning = 128;
  int8_t relativeNote = 0;
  // Not in the file: a correction in 1/256 semitone that the converter adds to the pitch
  // offset, finer than fine tune can say.
  int16_t pitchNudge = 0;
  std::vector<int16_t> points;  // decoded from the deltas; 8-bit points keep their range
};

struct XmEnvelope {
  uint16_t tick[12] = {};
  uint16_t value[12] = {};
  uint8_t pointCount = 0;
  uint8_t sustainPoint = 0;
  uint8_t loopStartPoint = 0;
  uint8_t loopEndPoint = 0;
  uint8_t flags = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
};

struct XmInstrument {
  std::string name;
  uint8_t keyMap[96] = {};
  XmEnvelope volumeEnvelope;
  XmEnvelope panningEnvelope;
  uint8_t vibratoType = 0;
  uint8_t vibratoSweep = 0;
  uint8_t vibratoDepth = 0;
  uint8_t vibratoRate = 0;
  uint16_t fadeout = 0;
  std::vector<XmSample> samples;
};

struct XmCell {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t parameter = 0;
};

struct XmPattern {
  uint32_t rows = 0;
  std::vector<XmCell> cells;  // rows x channelCount, row-major
  uint32_t trailingBytes = 0;  // packed bytes left over after the last row
};

struct XmModule {
  std::string name;
  std::string tracker;
  uint16_t songLength = 0;
  uint16_t restartPosition = 0;
  uint16_t channelCount = 0;
  uint16_t flags = 0;  // bit 0: linear frequency table
  uint16_t speed = 0;  // ticks per row
  uint16_t tempo = 0;  // beats per minute
  uint8_t orders[kXmOrderTableSize] = {};
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
  size_t trailingBytes = 0;  // bytes after the last instrument's sample data
};

// Reads the whole file. Returns true on success; false with a one-line reason in *error.
bool ReadXmFile(const uint8_t* data, size_t size, XmModule* module, std::string* error);

}  // namespace xmimport
