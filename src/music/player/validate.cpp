// ValidateModule: full checks of an untrusted module image, so that a bad file is refused
// with a message instead of being read out of bounds, dividing by zero or looping for
// ever. Byte offsets are checked in 64 bits. Main thread (tools).
#include "music/player/validate.h"

#include <cstdio>

#include "music/player/module_format.h"

namespace {

// Half-open byte span within the image: begin belongs to it, end is the first byte behind it.
// CheckDeltaRegion's overlap test depends on this.
struct Range {
  uint64_t begin, end;
};

// One pass over one image. Run calls the checks in order; each returns false at its first fault,
// and that false is handed straight up, so the message stored by Fail is the one the caller sees.
// The image is borrowed and must outlive the checker.
class Checker {
 public:
  Checker(const uint8_t* image, size_t size, std::string* error) : image_(image), size_(size), error_(error) {}

  // Returns false so that a check can store its message and leave in one statement. A null error
  // pointer drops the text but not the result.
  bool Fail(const std::string& message) {
    if (error_ != nullptr) *error_ = message;
    return false;
  }
  // The offset is tested first, so size_ - offset cannot wrap, and no sum is formed that could
  // overflow. With size_ 100, offset 90 and length 10 pass, length 11 fails, and offset 100 passes
  // only with length 0.
  bool Inside(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

  bool Run();

 private:
  bool CheckHeader();
  bool CheckInstrument(uint32_t k);
  bool CheckEnvelope(const uint8_t* envelope, const std::string& where);
  bool CheckSample(const uint8_t* sample, const std::string& where);
  bool CheckPattern(uint32_t number, uint32_t order);
  bool CheckDeltaRegion();

  const uint8_t* image_;
  size_t size_;
  std::string* error_;
  // Set by CheckHeader and read by CheckPattern, so the header has to be checked first.
  uint32_t channelCount_ = 0;
  std::vector<Range> structures_;  // bytes the player reads as structure, not as samples
  // Indexed by pattern number; keeps a pattern that several orders name from being walked and
  // recorded again.
  bool patternChecked_[MaxPatterns] = {};
};

std::string Str(uint64_t v) { return std::to_string(v); }

bool Checker::CheckHeader() {
  // Comes before the header reads, here and in the later checks, which read fixed header fields
  // without a bounds test of their own.
  if (size_ < ModuleHeaderBytes)
    return Fail("file too short for a module header (" + Str(size_) + " bytes, need " + Str(ModuleHeaderBytes) + ")");
  if (ReadU32(image_ + HeaderMagic) != ModuleMagic) return Fail("not a module image (magic \"MXM\" missing)");
  const uint32_t songLength = ReadU32(image_ + HeaderSongLength);
  if (songLength < 1 || songLength > MaxOrders)
    return Fail("songLength " + Str(songLength) + " not in 1.." + Str(MaxOrders));
  // Jumps past the end of the song land here, so it must itself be an order the song has; Run
  // checks the patterns of those orders only.
  const uint32_t restart = ReadU32(image_ + HeaderRestartPosition);
  if (restart >= songLength)
    return Fail("restartPosition " + Str(restart) + " not below songLength " + Str(songLength));
  channelCount_ = ReadU32(image_ + HeaderChannelCount);
  if (channelCount_ < 1 || channelCount_ > MaxChannels)
    return Fail("channelCount " + Str(channelCount_) + " not in 1.." + Str(MaxChannels));
  const uint32_t instruments = ReadU32(image_ + HeaderInstrumentCount);
  if (instruments > MaxInstruments)
    return Fail("instrumentCount " + Str(instruments) + " not in 0.." + Str(MaxInstruments));
  // StartSong sets the tick to speed - 1 in eight bits, so a speed of 0 would start it at 255.
  const uint8_t speed = image_[HeaderInitialSpeed];
  if (speed < 1 || speed > MaxInitialSpeed)
    return Fail("initialSpeed " + Str(speed) + " not in 1.." + Str(MaxInitialSpeed));
  if (image_[HeaderInitialTempo] < 1) return Fail("initialTempo 0 not in 1..255");
  const uint16_t flags = ReadU16(image_ + HeaderModuleFlags);
  if ((flags & ~KnownModuleFlags) != 0) {
    // The text is at most 42 characters, as both values fit in four hex digits, so 64 bytes hold
    // it with its terminator.
    char text[64];
    std::snprintf(text, sizeof text, "moduleFlags 0x%04X has unknown bits 0x%04X", flags,
                  static_cast<unsigned>(flags & ~KnownModuleFlags));
    return Fail(text);
  }
  structures_.push_back({0, ModuleHeaderBytes});
  return true;
}

bool Checker::CheckEnvelope(const uint8_t* envelope, const std::string& where) {
  // Bounded first, because the loop below reads points 0..last and the sustain and loop points are
  // compared with it.
  const uint32_t last = envelope[EnvelopeLastPoint];
  const uint32_t sustain = envelope[EnvelopeSustainPoint];
  const uint32_t loopStart = envelope[EnvelopeLoopStartPoint];
  const uint32_t loopEnd = envelope[EnvelopeLoopEndPoint];
  if (last >= EnvelopePointCount)
    return Fail(where + ": lastPoint " + Str(last) + " not in 0.." + Str(EnvelopePointCount - 1));
  if (sustain != NoEnvelopePoint && sustain > last)
    return Fail(where + ": sustainPoint " + Str(sustain) + " past lastPoint " + Str(last));
  // A loop of a single point, start equal to end, is accepted. Without a loop end the start is not
  // looked at.
  if (loopEnd != NoEnvelopePoint && (loopEnd > last || loopStart > loopEnd))
    return Fail(where + ": loop " + Str(loopStart) + ".." + Str(loopEnd) + " not within points 0.." + Str(last));
  for (uint32_t i = 0; i <= last; ++i) {
    const uint16_t value = ReadU16(envelope + EnvelopePoints + EnvelopePointBytes * i + PointValue);
    if (value > MaxVolume)
      return Fail(where + ": point " + Str(i) + " value " + Str(value) + " not in 0.." + Str(MaxVolume));
    // The last point is exempt, as no segment follows it.
    if (i < last && EnvelopeSegmentTicks(envelope, i) == 0)
      return Fail(where + ": point " + Str(i) + " has segmentTicks 0 before the last point");
  }
  return true;
}

bool Checker::CheckSample(const uint8_t* sample, const std::string& where) {
  // Must be in range before it selects an entry of the header's sample offset table below.
  const uint32_t index = ReadU16(sample + SampleIndex);
  if (index >= MaxSampleBlocks)
    return Fail(where + ": sampleIndex " + Str(index) + " not in 0.." + Str(MaxSampleBlocks - 1));
  const uint8_t flags = sample[SampleFlagsByte];
  // TriggerNote copies this byte unchanged into the channel, so a set bit would reach playback as
  // the note's starting direction.
  if (flags & SampleBackwards) return Fail(where + ": direction flag (0x20) set in the image");
  if (sample[SampleDefaultVolume] > MaxVolume)
    return Fail(where + ": defaultVolume " + Str(sample[SampleDefaultVolume]) + " not in 0.." + Str(MaxVolume));
  const uint32_t loopStart = ReadU32(sample + SampleLoopStart);
  const uint32_t loopEnd = ReadU32(sample + SampleLoopEnd);
  // TriggerNote reads both bounds as signed 32-bit values; a larger one would turn negative there.
  if (loopEnd > 0x7FFFFFFFu || loopStart > 0x7FFFFFFFu) return Fail(where + ": loop bounds beyond 2^31 points");
  // Only a looping sample needs a loop of at least one point; otherwise loopStart may be at or
  // past loopEnd.
  if ((flags & (SampleLooped | SamplePingPong)) != 0 && loopStart >= loopEnd)
    return Fail(where + ": loopStart " + Str(loopStart) + " not below loopEnd " + Str(loopEnd));
  const uint64_t offset = ReadU32(image_ + HeaderSampleOffsets + 4 * index);
  // Bytes per point. A 16-bit sample with loopEnd 1000 needs 1001 points, so 2002 bytes from its
  // offset.
  const uint64_t width = (flags & Sample16Bit) ? 2 : 1;
  // Points 0..loopEnd: the one at loopEnd is read by the interpolation.
  if (!Inside(offset, (static_cast<uint64_t>(loopEnd) + 1) * width))
    return Fail(where + ": sample data block " + Str(index) + " (offset " + Str(offset) + ") ends outside the file (needs " +
                Str(loopEnd + 1ull) + " points)");
  return true;
}

bool Checker::CheckInstrument(uint32_t k) {
  // Messages count instruments from 1, as cells do; k counts from 0.
  const std::string where = "instrument " + Str(k + 1);
  const uint64_t offset = ReadU32(image_ + HeaderInstrumentOffsets + 4 * k);
  if (offset == 0) return Fail(where + ": empty entry within instrumentCount");
  // The fixed part must lie in the file before the sample count can be read from it; the count
  // then gives the full length for the second test.
  if (!Inside(offset, InstrumentFixedBytes)) return Fail(where + ": offset " + Str(offset) + " outside the file");
  const uint8_t* instrument = image_ + offset;
  const uint64_t samples = ReadU32(instrument + InstrumentSampleCount);
  // Worked out in 64 bits, so a huge sample count gives a huge length that fails the next test
  // instead of wrapping to a small one.
  const uint64_t bytes = InstrumentFixedBytes + SampleHeaderBytes * samples;
  if (!Inside(offset, bytes)) return Fail(where + ": " + Str(samples) + " sample headers run past the end of the file");
  if (instrument[InstrumentAutoVibratoType] > MaxAutoVibratoType)
    return Fail(where + ": autoVibratoType " + Str(instrument[InstrumentAutoVibratoType]) + " not in 0.." +
                Str(MaxAutoVibratoType));
  if (instrument[InstrumentAutoVibratoSweep] > MaxAutoVibratoSweep)
    return Fail(where + ": autoVibratoSweep " + Str(instrument[InstrumentAutoVibratoSweep]) + " not in 0.." +
                Str(MaxAutoVibratoSweep));
  if (instrument[InstrumentAutoVibratoDepth] > MaxAutoVibratoDepth)
    return Fail(where + ": autoVibratoDepth " + Str(instrument[InstrumentAutoVibratoDepth]) + " not in 0.." +
                Str(MaxAutoVibratoDepth));
  if (!CheckEnvelope(instrument + InstrumentVolumeEnvelope, where + " volume envelope")) return false;
  if (!CheckEnvelope(instrument + InstrumentPanningEnvelope, where + " panning envelope")) return false;
  for (uint64_t i = 0; i < samples; ++i) {
    const uint8_t* sample = instrument + InstrumentFixedBytes + SampleHeaderBytes * i;
    if (!CheckSample(sample, where + " sample " + Str(i))) return false;
  }
  // Key-map entries at or past sampleCount are allowed: such notes start nothing.
  structures_.push_back({offset, offset + bytes});
  return true;
}

bool Checker::CheckPattern(uint32_t number, uint32_t order) {
  if (patternChecked_[number]) return true;
  // Marking before the walk is harmless: a failure ends the whole run, so a pattern found bad is
  // not asked about again.
  patternChecked_[number] = true;
  const std::string where = "pattern " + Str(number) + " (order " + Str(order) + ")";
  const uint64_t offset = ReadU32(image_ + HeaderPatternOffsets + 4 * number);
  if (!Inside(offset, PatternRows)) return Fail(where + ": offset " + Str(offset) + " outside the file");
  const uint32_t rows = ReadU32(image_ + offset + PatternRowCount);
  if (rows < 1) return Fail(where + ": no rows");
  uint64_t p = offset + PatternRows;
  // The row count needs no upper limit: each row takes at least its closing zero byte, so an
  // excessive count runs into the end of the file.
  for (uint32_t r = 0; r < rows; ++r) {
    // Starts below channel 0 so that the first cell may use it. Channels must then strictly rise
    // within a row, which also refuses two cells for one channel.
    int32_t previous = -1;
    for (;;) {
      if (p >= size_) return Fail(where + ": row " + Str(r) + " runs past the end of the file");
      const uint8_t flag = image_[p++];
      if (flag == 0) break;
      const uint32_t channel = flag & CellChannelMask;
      const std::string cell = where + ": row " + Str(r) + " channel " + Str(channel);
      if (channel >= channelCount_) return Fail(cell + " not below channelCount " + Str(channelCount_));
      if (static_cast<int32_t>(channel) <= previous) return Fail(cell + " out of channel order");
      previous = static_cast<int32_t>(channel);
      // A flag byte with none of the note, volume and effect bits is a cell of zeros: the
      // row decoding consumes the flag and plays the cell as note 0, volume 0, effect 000.
      // Other writers produce it, so it is accepted; it reads nothing past its flag.
      const uint64_t length = ((flag & CellHasNote) ? 2 : 0) + ((flag & CellHasVolume) ? 1 : 0) + ((flag & CellHasEffect) ? 2 : 0);
      // Tested before the note byte is read. A cell with note and effect but no volume has 2 + 2 =
      // 4 bytes behind its flag.
      if (!Inside(p, length)) return Fail(cell + ": cell runs past the end of the file");
      // TriggerNote turns the key-off value into note 0 and indexes the instrument's key map with
      // the others, so a higher note would read past the map. Instrument numbers are not checked
      // here, as TriggerNote handles those past instrumentCount.
      if ((flag & CellHasNote) && image_[p] > KeyOffNoteValue)
        return Fail(cell + ": note " + Str(image_[p]) + " not in 0.." + Str(KeyOffNoteValue));
      p += length;
    }
  }
  // p now stands behind the last row's closing zero, so the range covers the pattern header and
  // all its rows.
  structures_.push_back({offset, p});
  return true;
}

bool Checker::CheckDeltaRegion() {
  if ((ReadU16(image_ + HeaderModuleFlags) & DeltaCodedSamples) == 0) return true;
  const uint64_t offset = ReadU32(image_ + HeaderSampleDataOffset);
  // The region's length is a count of bytes plus a count of two-byte words, summed in 64 bits. A
  // region that ends exactly where a structure begins does not overlap it, and an empty one
  // overlaps nothing.
  const uint64_t bytes = ReadU32(image_ + HeaderDeltaBytes) + 2ull * ReadU32(image_ + HeaderDeltaWords);
  if (!Inside(offset, bytes)) return Fail("delta-coded sample region runs past the end of the file");
  // Decoding rewrites the region in place: it must not touch what was checked above.
  for (const Range& range : structures_)
    if (bytes != 0 && offset < range.end && range.begin < offset + bytes)
      return Fail("delta-coded sample region overlaps the header, an instrument or a pattern");
  return true;
}

// The order matters: the header check proves the fields used here, and the delta region comes last
// because it is compared with the ranges the other checks have recorded.
bool Checker::Run() {
  if (!CheckHeader()) return false;
  const uint32_t instruments = ReadU32(image_ + HeaderInstrumentCount);
  for (uint32_t k = 0; k < instruments; ++k)
    if (!CheckInstrument(k)) return false;
  // Only the orders the song uses are reachable: jumps past songLength go to restartPosition.
  const uint32_t songLength = ReadU32(image_ + HeaderSongLength);
  for (uint32_t o = 0; o < songLength; ++o)
    if (!CheckPattern(image_[HeaderOrders + o], o)) return false;
  return CheckDeltaRegion();
}

}  // namespace

// The length is tested before the read, so null or very short data gives false.
bool HasModuleMagic(const uint8_t* data, size_t size) {
  return data != nullptr && size >= HeaderMagic + 4 && ReadU32(data + HeaderMagic) == ModuleMagic;
}

bool ValidateModule(const uint8_t* image, size_t size, std::string* error) {
  Checker checker(image, size, error);
  return checker.Run();
}

// On failure the image is left as it was and the reason gets the name in front. Each successful
// call appends padding, so call it once per image.
bool PrepareModuleImage(std::vector<uint8_t>& image, const char* name, std::string* error) {
  std::string reason;
  if (!ValidateModule(image.data(), image.size(), &reason)) {
    if (error != nullptr) *error = std::string(name) + ": " + reason;
    return false;
  }
  // Padded only after validation, so the bounds were checked against the file's real size. The
  // resize may move the bytes: pointers taken into the image earlier no longer hold.
  image.resize(image.size() + ModuleImagePadding, 0);
  return true;
}
