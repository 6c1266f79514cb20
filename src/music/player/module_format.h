// The module image: one contiguous little-endian block (header, instruments, packed
// patterns, sample data) reached by byte offsets from its first byte, and the loader that
// makes it playable. Offsets are bytes; periods, envelopes and samples are described where
// they are used. The loader runs once on the main thread, before the song starts.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlayerState;

// The image is read field by field: it is a byte stream, and nothing in it is aligned.
inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int16_t ReadI16(const uint8_t* p) { return static_cast<int16_t>(ReadU16(p)); }
inline int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }

constexpr uint32_t ModuleMagic = 0x004D584Du;  // "MXM" and a zero byte

// ModuleHeader layout in the image (byte offsets).
constexpr size_t HeaderMagic = 0;
constexpr size_t HeaderSongLength = 4;
constexpr size_t HeaderRestartPosition = 8;
constexpr size_t HeaderChannelCount = 12;
constexpr size_t HeaderPatternCount = 16;
constexpr size_t HeaderInstrumentCount = 20;
constexpr size_t HeaderInitialSpeed = 24;
constexpr size_t HeaderInitialTempo = 25;
constexpr size_t HeaderModuleFlags = 26;
constexpr size_t HeaderSampleDataOffset = 28;
constexpr size_t HeaderDeltaBytes = 32;
constexpr size_t HeaderDeltaWords = 36;
constexpr size_t HeaderMinPeriod = 40;
constexpr size_t HeaderMaxPeriod = 44;
constexpr size_t HeaderChannelPanning = 48;
constexpr size_t HeaderOrders = 80;
constexpr size_t HeaderInstrumentOffsets = 336;
constexpr size_t HeaderPatternOffsets = 848;
constexpr size_t HeaderSampleOffsets = 1872;
constexpr size_t ModuleHeaderBytes = 10064;

// Limits set by the image: the header's tables have this many entries, and a cell's
// channel number has five bits. Every writer and reader of images takes them from here.
constexpr uint32_t MaxChannels = 32;
constexpr uint32_t MaxInstruments = 128;
constexpr uint32_t MaxOrders = 256;
constexpr uint32_t MaxPatterns = 256;
constexpr uint32_t MaxSampleBlocks = 2048;

static_assert(HeaderChannelPanning + MaxChannels == HeaderOrders &&
                  HeaderOrders + MaxOrders == HeaderInstrumentOffsets &&
                  HeaderInstrumentOffsets + 4 * MaxInstruments == HeaderPatternOffsets &&
                  HeaderPatternOffsets + 4 * MaxPatterns == HeaderSampleOffsets &&
                  HeaderSampleOffsets + 4 * MaxSampleBlocks == ModuleHeaderBytes,
              "the header's tables hold one entry per channel, order, instrument, pattern "
              "and sample block");

// Value limits of header, instrument and sample fields.
constexpr uint8_t MaxInitialSpeed = 31;  // a speed command sets 1..31, a tempo 32..255
constexpr uint8_t MaxVolume = 64;        // default volumes and envelope point values
constexpr uint8_t MaxAutoVibratoType = 3;  // the four waveforms
constexpr uint8_t MaxAutoVibratoSweep = 127;
constexpr uint8_t MaxAutoVibratoDepth = 15;

// moduleFlags
constexpr uint16_t LinearPeriods = 0x0001;
constexpr uint16_t KeepChannelPanning = 0x0002;
constexpr uint16_t DeltaCodedSamples = 0x0004;
// Ticks last whole output frames, rounded down, as in the trackers a converted song was
// written for; without it they are exact to 1/256 frame.
constexpr uint16_t WholeFrameTicks = 0x0008;
// A delayed note (EDy) given with an instrument starts at its sample's volume and panning,
// as any note does, unless the row's volume column set them; without it the delayed note
// keeps the channel's.
constexpr uint16_t DelayedNoteVolume = 0x0010;
// A note that finds no sample (an instrument number past instrumentCount, or a key map
// entry past the instrument's samples) stops the channel, and a number past the count
// leaves the channel without an instrument; without it the sounding sample plays on.
constexpr uint16_t MissingSampleStops = 0x0020;
// Frequency steps are kept to 2^-32 point per frame, at a tracker's pitch (8363 Hz at note
// 49 without relative note); without it a step is a multiple of 2/1024 point, rounded
// down, which leaves low notes up to tens of cents flat and held voices drifting apart.
constexpr uint16_t FineSteps = 0x0040;
constexpr uint16_t KnownModuleFlags = LinearPeriods | KeepChannelPanning | DeltaCodedSamples | WholeFrameTicks |
                                      DelayedNoteVolume | MissingSampleStops | FineSteps;

// Notes 1..96; the key map has one entry per note.
constexpr uint32_t NoteCount = 96;

// InstrumentRecord layout: 256 bytes of fixed fields, then sampleCount sample headers.
constexpr size_t InstrumentSampleCount = 0;
constexpr size_t InstrumentKeyMap = 4;  // NoteCount bytes, entry note - 1
constexpr size_t InstrumentFadeout = 100;
constexpr size_t InstrumentAutoVibratoType = 102;
constexpr size_t InstrumentAutoVibratoSweep = 103;
constexpr size_t InstrumentAutoVibratoDepth = 104;
constexpr size_t InstrumentAutoVibratoRate = 105;
constexpr size_t InstrumentVolumeEnvelope = 106;   // 4 index bytes, then 12 points
constexpr size_t InstrumentPanningEnvelope = 158;  // as above
constexpr size_t InstrumentReserved = 210;         // zero up to InstrumentFixedBytes
constexpr size_t InstrumentFixedBytes = 256;
constexpr size_t SampleHeaderBytes = 16;

// An envelope as stored: four index bytes, then 12 EnvelopePoints of (u16 segmentTicks,
// u16 pointValue). Offsets from the envelope's first byte.
constexpr size_t EnvelopeLastPoint = 0;
constexpr size_t EnvelopeSustainPoint = 1;
constexpr size_t EnvelopeLoopStartPoint = 2;
constexpr size_t EnvelopeLoopEndPoint = 3;
constexpr size_t EnvelopePoints = 4;
constexpr size_t EnvelopePointBytes = 4;
constexpr uint32_t EnvelopePointCount = 12;
constexpr size_t EnvelopeBytes = EnvelopePoints + EnvelopePointBytes * EnvelopePointCount;
// EnvelopePoint layout, from the point's first byte.
constexpr size_t PointSegmentTicks = 0;
constexpr size_t PointValue = 2;
constexpr uint8_t NoEnvelopePoint = 255;

static_assert(InstrumentVolumeEnvelope + EnvelopeBytes == InstrumentPanningEnvelope &&
                  InstrumentPanningEnvelope + EnvelopeBytes == InstrumentReserved,
              "the two envelopes lie back to back behind the auto-vibrato fields");

inline uint16_t EnvelopeSegmentTicks(const uint8_t* envelope, uint32_t point) {
  return ReadU16(envelope + EnvelopePoints + EnvelopePointBytes * point + PointSegmentTicks);
}
// Only the low byte of a point's value carries it; the high byte is 0.
inline int32_t EnvelopePointValue(const uint8_t* envelope, uint32_t point) {
  return envelope[EnvelopePoints + EnvelopePointBytes * point + PointValue];
}

// SampleHeader layout.
constexpr size_t SampleLoopStart = 0;
constexpr size_t SampleLoopEnd = 4;
constexpr size_t SampleFlagsByte = 8;
constexpr size_t SampleDefaultVolume = 9;
constexpr size_t SampleDefaultPanning = 10;
constexpr size_t SamplePitchOffset = 11;
constexpr size_t SampleIndex = 13;
constexpr size_t SampleReserved = 15;  // zero

// sampleFlags (sample header and ChannelRecord alike).
constexpr uint8_t Sample16Bit = 0x04;
constexpr uint8_t SampleLooped = 0x08;
constexpr uint8_t SamplePingPong = 0x10;
constexpr uint8_t SampleBackwards = 0x20;  // run-time direction; clear in the image

// PackedPattern layout: a u32 row count, then the packed rows, each ended by a zero byte.
constexpr size_t PatternRowCount = 0;
constexpr size_t PatternRows = 4;

// Packed pattern cells.
constexpr uint8_t CellChannelMask = 0x1F;
constexpr uint8_t CellHasNote = 0x20;  // note byte, instrument byte
constexpr uint8_t CellHasVolume = 0x40;
constexpr uint8_t CellHasEffect = 0x80;  // effect byte, parameter byte
constexpr uint8_t KeyOffNoteValue = 97;  // the note byte after the NoteCount notes

static_assert(CellChannelMask + 1u == MaxChannels, "a cell's channel bits reach every channel");
static_assert(SampleReserved + 1 == SampleHeaderBytes, "the reserved byte ends a sample header");

// The header as the player keeps it: the image's fields with the three offset tables
// turned into addresses (image address + stored offset; an empty entry becomes the image
// address itself).
struct ModuleHeader {
  uint32_t magic;
  uint32_t songLength;
  uint32_t restartPosition;
  uint32_t channelCount;
  uint32_t patternCount;
  uint32_t instrumentCount;
  uint8_t initialSpeed;
  uint8_t initialTempo;
  uint16_t moduleFlags;
  uint32_t sampleDataOffset;
  uint32_t deltaBytes;
  uint32_t deltaWords;
  int32_t minPeriod;
  int32_t maxPeriod;
  uint8_t channelPanning[MaxChannels];
  uint8_t orders[MaxOrders];
  uint8_t* instrumentOffsets[MaxInstruments];
  uint8_t* patternOffsets[MaxPatterns];
  uint8_t* sampleOffsets[MaxSampleBlocks];
};

// Loads the image into the state (cleared first) and records the state as the player's
// one state. Returns true, or false when the magic does not match. Undoes delta coding in the
// image itself and clears its flag there, so the image must be writable and stay in place
// for as long as the player runs. Trusts the image: a file's image goes through
// ValidateModule first.
bool LoadModule(PlayerState* state, uint8_t* image);
