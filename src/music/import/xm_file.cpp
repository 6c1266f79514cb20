// Reader of XM files, version 0x0104. All multi-byte fields are little-endian. Every
// read goes through a cursor that knows the end of the region it may read, so a short
// or lying file ends in a clear error and never in a read past the buffer.
#include "music/import/xm_file.h"

#include <cstdio>
#include <cstring>

#include "music/player/module_format.h"

namespace xmimport {
namespace {

// Turns the bytes of an XM file into an XmModule, or into one error message that names the place.
// ReadXmFile checks the header and its counts, then hands a running file offset to ReadPatterns
// and, for each instrument in turn, to ReadInstrument; each moves it past what it read, since the
// file holds no table of where its parts begin. That order is fixed, and the channel count must be
// set before patterns are unpacked. Each record is read through a Cursor made by Region, and a
// refusal travels back as false through Refuse. The sample and point totals run on across
// instruments, so their limits hold for the whole song.
constexpr char kSignature[] = "Extended Module: ";
// Counts the characters without the array's closing zero, which the file does not have: 8 + 1 + 7
// + 1 = 17.
constexpr size_t kSignatureLength = 17;
constexpr size_t kHeaderFieldsOffset = 60;  // the header size field counts from here
constexpr uint32_t kMaxRows = 256;  // XM's own limit; the image takes any count from 1 on

// Instrument header: 29 bytes always; with samples the fields run to offset 241.
constexpr uint32_t kInstrumentBaseSize = 29;
// The fields behind the base take 212 bytes: 4 for the sample header size, 96 for the key map, 2 *
// 48 for the envelope points, 14 single bytes and 2 for the fadeout; 29 + 212 = 241.
constexpr uint32_t kInstrumentFullSize = 241;
constexpr uint32_t kSampleHeaderSize = 40;

// A bounded view of part of the file. A read that does not fit sets the failure flag,
// returns zero and leaves the position at the end; callers check `ok` once per record.
struct Cursor {
  const uint8_t* data;
  size_t begin;
  size_t end;  // exclusive
  size_t pos;
  bool ok;

  // The order of the tests matters: with pos <= end known, end - pos cannot wrap, while pos + n
  // could for a huge n. Testing ok first makes a failure stick, so that even a read of 0 bytes
  // fails after it.
  bool Has(size_t n) const { return ok && pos <= end && end - pos >= n; }
  uint8_t U8() {
    if (!Has(1)) return Fail();
    return data[pos++];
  }
  uint16_t U16() {
    if (!Has(2)) return Fail();
    const uint16_t v = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    return v;
  }
  uint32_t U32() {
    if (!Has(4)) return Fail();
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit.
    const uint32_t v = static_cast<uint32_t>(data[pos]) | (static_cast<uint32_t>(data[pos + 1]) << 8) |
                       (static_cast<uint32_t>(data[pos + 2]) << 16) |
                       (static_cast<uint32_t>(data[pos + 3]) << 24);
    pos += 4;
    return v;
  }
  // Takes a fixed-width field of n bytes and moves past all of them, however short the text inside
  // turns out to be.
  std::string Text(size_t n) {
    if (!Has(n)) {
      Fail();
      return std::string();
    }
    std::string s(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    // The cut at the first zero comes before the replacement below, which would otherwise turn the
    // padding zeros into question marks.
    const size_t zero = s.find('\0');
    if (zero != std::string::npos) s.resize(zero);
    // Names end up in one-line messages: no control characters there.
    for (char& ch : s) {
      // The cast keeps bytes from 0x80 up out of this test: as a signed char they would be
      // negative and count as control characters. They stay as they are.
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  void Skip(size_t n) {
    if (!Has(n)) {
      Fail();
      return;
    }
    pos += n;
  }
  // Returns the zero that the number readers pass on, so that a failed read is one return
  // statement there.
  uint8_t Fail() {
    ok = false;
    pos = end;
    return 0;
  }
};

// Starts out failed and empty, and opens only when the whole length fits in the file. Comparing
// with fileSize - offset avoids a sum that could wrap. A length of 0 is accepted, even right at
// the end of the file, which a pattern without packed data needs.
Cursor Region(const uint8_t* data, size_t fileSize, size_t offset, size_t length) {
  Cursor c{data, offset, offset, offset, false};
  if (offset <= fileSize && fileSize - offset >= length) {
    c.end = offset + length;
    c.ok = true;
  }
  return c;
}

std::string Hex(uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  // The loop runs at least once, so 0 gives a digit too; the padding then makes four of them:
  // 0x103 becomes 0x0103.
  do {
    s.insert(s.begin(), digits[v & 15]);
    v >>= 4;
  } while (v != 0);
  while (s.size() < 4) s.insert(s.begin(), '0');
  return "0x" + s;
}

// The constant false lets a caller set the message and leave in one return statement.
bool Refuse(std::string* error, const std::string& reason) {
  *error = reason;
  return false;
}

// Unpacks one pattern's cells. A packed cell is either a note byte followed by the four
// other fields, or a flag byte (bit 7 set) whose bits 0..4 announce note, instrument,
// volume, effect and parameter.
bool UnpackPattern(Cursor* c, uint32_t index, uint32_t channels, XmPattern* pattern,
                  std::string* error) {
  const std::string where = PatternName(index);
  // Cells lie row by row, at row * channels + ch. All start empty, so a field that the packed data
  // leaves out keeps its default.
  pattern->cells.assign(static_cast<size_t>(pattern->rows) * channels, XmCell());
  if (c->end == c->pos) return true;  // no packed data: every row is empty
  for (uint32_t row = 0; row < pattern->rows; ++row) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      XmCell& cell = pattern->cells[static_cast<size_t>(row) * channels + ch];
      const uint8_t first = c->U8();
      if (first & 0x80) {
        // The announced bytes follow in the order of the bits, lowest first, so these tests must
        // keep their order. 83 31 02 gives note 0x31 and instrument 2 and leaves the rest empty;
        // 80 alone is an empty cell of one byte.
        if (first & 0x01) cell.note = c->U8();
        if (first & 0x02) cell.instrument = c->U8();
        if (first & 0x04) cell.volume = c->U8();
        if (first & 0x08) cell.effect = c->U8();
        if (first & 0x10) cell.parameter = c->U8();
      } else {
        cell.note = first;
        cell.instrument = c->U8();
        cell.volume = c->U8();
        cell.effect = c->U8();
        cell.parameter = c->U8();
      }
      // One test covers the whole cell, as a failed cursor stays failed and gives zeros. The
      // message names the cell in which the bytes ran out.
      if (!c->ok) {
        return Refuse(error, where + ": packed data ends in " + RowName(row, ch) + " of " +
                                 std::to_string(pattern->rows) + " rows");
      }
    }
  }
  // Bytes left over after the last cell are counted, not refused.
  pattern->trailingBytes = static_cast<uint32_t>(c->end - c->pos);
  return true;
}

// Reads count patterns one behind the other from *offset and leaves it at the first byte after the
// last one. On a refusal it stays at the pattern that was refused.
bool ReadPatterns(const uint8_t* data, size_t size, size_t* offset, uint32_t count,
                 XmModule* module, std::string* error) {
  module->patterns.resize(count);
  for (uint32_t p = 0; p < count; ++p) {
    const std::string where = PatternName(p);
    // The fields take 4 + 1 + 2 + 2 = 9 bytes. The header may state a greater length: the packed
    // data is looked for behind that stated length, so extra header bytes are passed over.
    Cursor h = Region(data, size, *offset, 9);
    if (!h.ok) return Refuse(error, where + ": header lies beyond the end of the file");
    const uint32_t headerLength = h.U32();
    const uint8_t packing = h.U8();
    const uint32_t rows = h.U16();
    const uint32_t packedSize = h.U16();
    if (headerLength < 9) {
      return Refuse(error, where + ": header length " + std::to_string(headerLength) +
                               " is shorter than its 9 bytes of fields");
    }
    if (packing != 0) {
      return Refuse(error, where + ": unknown packing type " + std::to_string(packing));
    }
    if (rows == 0 || rows > kMaxRows) {
      return Refuse(error, where + ": " + std::to_string(rows) + " rows (must be 1..256)");
    }
    // The region above has shown that *offset is within the file, so this difference cannot wrap.
    if (size - *offset < headerLength) {
      return Refuse(error, where + ": header lies beyond the end of the file");
    }
    Cursor body = Region(data, size, *offset + headerLength, packedSize);
    if (!body.ok) {
      return Refuse(error, where + ": packed data (" + std::to_string(packedSize) +
                               " bytes) runs past the end of the file");
    }
    module->patterns[p].rows = rows;
    if (!UnpackPattern(&body, p, module->channelCount, &module->patterns[p], error)) return false;
    *offset += static_cast<size_t>(headerLength) + packedSize;
  }
  return true;
}

void ReadEnvelopePoints(Cursor* c, XmEnvelope* e) {
  for (int i = 0; i < 12; ++i) {
    e->tick[i] = c->U16();
    e->value[i] = c->U16();
  }
}

// Sample points are stored as differences from the previous point, which starts at 0.
void DecodeSamplePoints(const uint8_t* bytes, XmSample* s) {
  const bool wide = (s->type & XmSample16Bit) != 0;
  if (wide) {
    // An odd byte at the end of 16-bit data makes no point, but the caller still steps over it
    // with the full lengthBytes.
    const uint32_t n = s->lengthBytes / 2;
    s->points.resize(n);
    uint16_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
      sum = static_cast<uint16_t>(sum + (bytes[2 * i] | (bytes[2 * i + 1] << 8)));
      s->points[i] = static_cast<int16_t>(sum);
    }
  } else {
    const uint32_t n = s->lengthBytes;
    s->points.resize(n);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
      sum = static_cast<uint8_t>(sum + bytes[i]);
      s->points[i] = static_cast<int8_t>(sum);
    }
  }
}

// Reads one instrument in file order: its header, the headers of all its samples, then their data.
// number counts from 1 and serves the messages. *offset moves only on success, while the two song
// totals grow as soon as a count is read.
bool ReadInstrument(const uint8_t* data, size_t size, size_t* offset, uint32_t number,
                   size_t* samplesInSong, uint64_t* pointsInSong, XmInstrument* ins, std::string* error) {
  const std::string where = "instrument " + std::to_string(number);
  Cursor c = Region(data, size, *offset, kInstrumentBaseSize);
  if (!c.ok) return Refuse(error, where + ": header lies beyond the end of the file");
  const uint32_t headerSize = c.U32();
  ins->name = c.Text(22);
  c.Skip(1);  // instrument type: always 0, and not used
  const uint32_t sampleCount = c.U16();
  if (headerSize < kInstrumentBaseSize) {
    return Refuse(error, where + ": header size " + std::to_string(headerSize) +
                             " is shorter than its 29 bytes of fields");
  }
  if (size - *offset < headerSize) {
    return Refuse(error, where + ": header (" + std::to_string(headerSize) +
                             " bytes) runs past the end of the file");
  }
  // Without samples the file need not hold the longer fields, so key map and envelopes keep their
  // defaults and the stated header size alone leads to the next instrument.
  if (sampleCount == 0) {
    *offset += headerSize;
    return true;
  }
  if (headerSize < kInstrumentFullSize) {
    return Refuse(error, where + ": header size " + std::to_string(headerSize) +
                             " is too short for an instrument with samples (needs 241)");
  }
  *samplesInSong += sampleCount;
  // Tested before the samples are allocated, so a false count is refused before it costs memory.
  if (*samplesInSong > MaxSampleBlocks) {  // one sample data block each
    return Refuse(error, where + ": the song has more than " + std::to_string(MaxSampleBlocks) +
                             " samples in all");
  }
  // Starts behind the 29 bytes already read and covers exactly the 212 bytes of the reads below; a
  // field added or dropped there shifts all that follow it.
  c = Region(data, size, *offset + kInstrumentBaseSize, kInstrumentFullSize - kInstrumentBaseSize);
  const uint32_t sampleHeaderSize = c.U32();
  for (int k = 0; k < 96; ++k) ins->keyMap[k] = c.U8();
  ReadEnvelopePoints(&c, &ins->volumeEnvelope);
  ReadEnvelopePoints(&c, &ins->panningEnvelope);
  ins->volumeEnvelope.pointCount = c.U8();
  ins->panningEnvelope.pointCount = c.U8();
  ins->volumeEnvelope.sustainPoint = c.U8();
  ins->volumeEnvelope.loopStartPoint = c.U8();
  ins->volumeEnvelope.loopEndPoint = c.U8();
  ins->panningEnvelope.sustainPoint = c.U8();
  ins->panningEnvelope.loopStartPoint = c.U8();
  ins->panningEnvelope.loopEndPoint = c.U8();
  ins->volumeEnvelope.flags = c.U8();
  ins->panningEnvelope.flags = c.U8();
  ins->vibratoType = c.U8();
  ins->vibratoSweep = c.U8();
  ins->vibratoDepth = c.U8();
  ins->vibratoRate = c.U8();
  ins->fadeout = c.U16();
  if (!c.ok) return Refuse(error, where + ": header lies beyond the end of the file");
  if (sampleHeaderSize < kSampleHeaderSize) {
    return Refuse(error, where + ": sample header size " + std::to_string(sampleHeaderSize) +
                             " is shorter than its 40 bytes of fields");
  }

  // Uses the stated header size, not 241, so a longer header is stepped over. It was checked
  // against the file above, so pos starts out within it.
  size_t pos = *offset + headerSize;
  ins->samples.resize(sampleCount);
  for (uint32_t s = 0; s < sampleCount; ++s) {
    XmSample& smp = ins->samples[s];
    const std::string swhere = where + ", sample " + std::to_string(s);
    if (size - pos < sampleHeaderSize) {
      return Refuse(error, swhere + ": header runs past the end of the file");
    }
    // Reads the 40 known bytes only; pos then moves by the stated sample header size, which may be
    // greater.
    Cursor sh = Region(data, size, pos, kSampleHeaderSize);
    smp.lengthBytes = sh.U32();
    smp.loopStartBytes = sh.U32();
    smp.loopLengthBytes = sh.U32();
    smp.volume = sh.U8();
    smp.fineTune = static_cast<int8_t>(sh.U8());
    smp.type = sh.U8();
    smp.panning = sh.U8();
    smp.relativeNote = static_cast<int8_t>(sh.U8());
    const uint8_t packing = sh.U8();
    smp.name = sh.Text(22);
    if (!sh.ok) return Refuse(error, swhere + ": header runs past the end of the file");
    if (packing == 0xAD) {
      return Refuse(error, swhere + " ('" + smp.name +
                               "'): ADPCM-packed sample data is not supported; save it unpacked");
    }
    if (smp.type & 0x20) {
      return Refuse(error, swhere + " ('" + smp.name +
                               "'): stereo sample data is not supported; convert it to mono");
    }
    pos += sampleHeaderSize;
  }
  // A second pass is needed because the data of the first sample begins only after the last sample
  // header. The blocks follow in the order of the headers, with nothing between them.
  for (uint32_t s = 0; s < sampleCount; ++s) {
    XmSample& smp = ins->samples[s];
    // Each point becomes 16 bits in memory and may be resampled up to eight times: the
    // song's points in all are capped so that one file's cost stays bounded.
    *pointsInSong += (smp.type & XmSample16Bit) ? smp.lengthBytes / 2 : smp.lengthBytes;
    // The total is 64 bits wide, so lengths near 4 GB add up without wrapping, and the test comes
    // before the points are allocated.
    if (*pointsInSong > MaxSongSamplePoints) {
      return Refuse(error, where + ", sample " + std::to_string(s) + " ('" + smp.name +
                               "'): the song has more than " + std::to_string(MaxSongSamplePoints) +
                               " sample points in all, more than the importer takes");
    }
    if (size - pos < smp.lengthBytes) {
      return Refuse(error, where + ", sample " + std::to_string(s) + " ('" + smp.name +
                               "'): sample data (" + std::to_string(smp.lengthBytes) +
                               " bytes) runs past the end of the file");
    }
    DecodeSamplePoints(data + pos, &smp);
    pos += smp.lengthBytes;
  }
  *offset = pos;
  return true;
}

}  // namespace

// Gives at least two digits and more where needed: 10 becomes 0A, 256 becomes 100.
std::string HexNumber(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
  return text;
}

// Puts an s behind the noun for every count but 1, so 0 reads as a plural; the noun must form its
// plural that way.
std::string Count(uint64_t n, const std::string& noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

std::string PatternName(uint32_t pattern) { return "pattern " + HexNumber(pattern); }

std::string OrderName(uint32_t position) { return "order position " + HexNumber(position); }

// The row is in hexadecimal and counts from 0, the channel is decimal and counts from 1: row 16 of
// channel index 0 reads "row 10, channel 1".
std::string RowName(uint32_t row, uint32_t channel) {
  return "row " + HexNumber(row) + ", channel " + std::to_string(channel + 1);
}

// Returns true with *module filled, or false with the reason in *error. *module is cleared first
// and filled as the reading goes, so after false it may hold part of a song.
bool ReadXmFile(const uint8_t* data, size_t size, XmModule* module, std::string* error) {
  *module = XmModule();
  if (data == nullptr || size < kSignatureLength ||
      std::memcmp(data, kSignature, kSignatureLength) != 0) {
    return Refuse(error, "not an XM file: it does not start with \"Extended Module: \"");
  }
  // Image offsets are 32-bit; a file of up to 1 GiB gives an image well inside that.
  if (size > (size_t{1} << 30)) return Refuse(error, "the file is larger than 1 GiB");
  // Covers the 60 bytes up to the header size field and the 20 from there to the tempo, so one
  // test of ok serves all the fixed fields below.
  Cursor c = Region(data, size, 0, kHeaderFieldsOffset + 20);
  if (!c.ok) return Refuse(error, "the XM header is cut short");
  c.Skip(kSignatureLength);
  module->name = c.Text(20);
  c.Skip(1);  // 0x1A
  module->tracker = c.Text(20);
  const uint16_t version = c.U16();
  const uint32_t headerSize = c.U32();
  module->songLength = c.U16();
  module->restartPosition = c.U16();
  module->channelCount = c.U16();
  const uint32_t patternCount = c.U16();
  const uint32_t instrumentCount = c.U16();
  module->flags = c.U16();
  module->speed = c.U16();
  module->tempo = c.U16();
  if (version != 0x0104) {
    return Refuse(error, "XM version " + Hex(version) + " is not supported (only 0x0104)");
  }
  // The size counts its own 4 bytes and the eight 16-bit fields behind it: 4 + 16 = 20. A smaller
  // value would make the subtraction for the order table wrap.
  if (headerSize < 20) {
    return Refuse(error, "the XM header size " + std::to_string(headerSize) + " is too small");
  }
  if (size - kHeaderFieldsOffset < headerSize) {
    return Refuse(error, "the XM header (" + std::to_string(headerSize) +
                             " bytes) runs past the end of the file");
  }
  // These limits come before anything is sized by the counts, and the channel limit also bounds
  // the cells allocated for each pattern.
  if (module->songLength < 1 || module->songLength > MaxOrders) {
    return Refuse(error, "song length " + std::to_string(module->songLength) + " (must be 1.." +
                             std::to_string(MaxOrders) + ")");
  }
  if (module->channelCount == 0) return Refuse(error, "the song has no channels");
  if (module->channelCount > MaxChannels) {
    return Refuse(error, "the song has " + std::to_string(module->channelCount) +
                             " channels; the player plays at most " + std::to_string(MaxChannels));
  }
  if (patternCount > MaxPatterns) {
    return Refuse(error, std::to_string(patternCount) + " patterns (at most " +
                             std::to_string(MaxPatterns) + ")");
  }
  if (instrumentCount > MaxInstruments) {
    return Refuse(error, std::to_string(instrumentCount) + " instruments (at most " +
                             std::to_string(MaxInstruments) + ")");
  }
  // The order table fills the rest of the header; an order the header does not hold is 0.
  const uint32_t orderBytes = headerSize - 20 < XmOrderTableSize ? headerSize - 20 : XmOrderTableSize;
  // A header size of 30 leaves 10 order bytes, so a song length of 12 is refused: its last two
  // orders would not come from the file.
  if (orderBytes < module->songLength) {
    return Refuse(error, "the XM header holds only " + std::to_string(orderBytes) +
                             " orders, but the song length is " +
                             std::to_string(module->songLength));
  }
  Cursor orders = Region(data, size, kHeaderFieldsOffset + 20, orderBytes);
  for (uint32_t i = 0; i < orderBytes; ++i) module->orders[i] = orders.U8();
  // The patterns begin where the stated header ends, even if it is longer than the order table.
  size_t offset = kHeaderFieldsOffset + headerSize;
  if (!ReadPatterns(data, size, &offset, patternCount, module, error)) return false;
  module->instruments.resize(instrumentCount);
  size_t samplesInSong = 0;
  uint64_t pointsInSong = 0;
  for (uint32_t i = 0; i < instrumentCount; ++i) {
    if (!ReadInstrument(data, size, &offset, i + 1, &samplesInSong, &pointsInSong,
                        &module->instruments[i], error)) {
      return false;
    }
  }
  // Each step before this has kept offset within the file, so the difference is the count of bytes
  // behind the last instrument; they are noted, not refused.
  module->trailingBytes = size - offset;
  return true;
}

}  // namespace xmimport
