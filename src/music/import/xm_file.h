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

// Header flags.
constexpr uint16_t XmLinearFrequencies = 0x0001;  // else Amiga periods
// Sample type bits of an XM sample header.
constexpr uint8_t XmLoopMask = 0x03;  // 0 none, 1 forward, 2 ping-pong
constexpr uint8_t XmPingPongLoop = 2;
constexpr uint8_t XmSample16Bit = 0x10;
// Envelope flags.
constexpr uint8_t XmEnvelopeOn = 0x01;
constexpr uint8_t XmEnvelopeSustain = 0x02;
constexpr uint8_t XmEnvelopeLoop = 0x04;
// XM numbers its effects 0..9, A..Z as the image does (EffectArpeggio and on), up to Z;
// effect E carries a sub-command in the parameter's high nibble, which the image numbers
// from EffectExtendedBase on (EffectNoteDelay is EDy). Xxy's high nibble picks the
// direction of an extra-fine slide.
constexpr uint8_t XmLastEffect = 35;  // Z
constexpr uint8_t XmFilter = 0;         // E0y, which the image has no command for
constexpr uint8_t XmSetFineTune = 5;    // E5y, likewise
constexpr uint8_t XmExtraFineUp = 1;    // X1y
constexpr uint8_t XmExtraFineDown = 2;  // X2y
// In y of E4y and E7y: keep the waveform's position at a new note.
constexpr uint8_t XmKeepWaveform = 4;

// The most sample points one song may have in all (over a quarter of an hour at 16 kHz; the
// largest songs have a few million). They are kept as 16-bit points, and retuning may make
// four times as many, so the importer's memory and time for one file stay bounded, and the
// image stays below the largest file the tools read back.
constexpr uint64_t MaxSongSamplePoints = uint64_t{16} << 20;

// Entries of the header's order table (a song uses the first songLength of them).
constexpr uint32_t XmOrderTableSize = 256;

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
  uint8_t flags = 0;  // XmEnvelopeOn, XmEnvelopeSustain, XmEnvelopeLoop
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
  uint16_t flags = 0;  // XmLinearFrequencies
  uint16_t speed = 0;  // ticks per row
  uint16_t tempo = 0;  // beats per minute
  uint8_t orders[XmOrderTableSize] = {};
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
  size_t trailingBytes = 0;  // bytes after the last instrument's sample data
};

// Places in a song named as a tracker shows them, so that a musician finds them there:
// patterns, order positions and rows in (at least) two hex digits, channels counted from 1.
// Instruments count from 1 and an instrument's samples from 0 as they stand.
std::string HexNumber(uint32_t value);                  // "0A", "1F", "100"
std::string PatternName(uint32_t pattern);              // "pattern 1F"
std::string OrderName(uint32_t position);               // "order position 0A"
std::string RowName(uint32_t row, uint32_t channel);    // "row 3F, channel 1"
// "1 sample", "2 samples": a count with its noun.
std::string Count(uint64_t n, const std::string& noun);

// Reads the whole file. Returns true on success; false with a one-line reason in *error.
bool ReadXmFile(const uint8_t* data, size_t size, XmModule* module, std::string* error);

}  // namespace xmimport
