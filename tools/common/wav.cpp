/*
 * Both sample readers share one chunk walk, ReadWav, and differ in the format check they hand it
 * and in how they convert the bytes afterwards. The walk copies no sample data: the WavSound it
 * fills points into the caller's buffer, which has to outlive it. Writing starts with a header
 * that already states the final data size, so Open, the Write calls and Complete run in that
 * order, and Complete compares the bytes handed over with that promise.
 */
#include "common/wav.h"

#include <cstring>

#include "music/player/module_format.h"

namespace {

// Returns false every time, so a refusal fits in one return statement; a null error just drops the
// reason.
bool Refuse(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

// A chunk id as text for messages: printable bytes kept, others shown as '?'.
std::string ChunkName(const uint8_t* id) {
  std::string name;
  for (int i = 0; i < 4; ++i) name += (id[i] >= 0x20 && id[i] < 0x7F) ? static_cast<char>(id[i]) : '?';
  return name;
}

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  // Low byte first whatever the host's byte order: 44 100 (0xAC44) is stored as 44 AC 00 00.
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

// What the encoder takes: mono PCM of 8 or 16 bits.
bool EncoderFormat(const WavFormat& f, std::string* error) {
  // ReadWav has already replaced the extensible tag by the one from the sub-format, so an
  // extensible PCM file passes here too.
  if (f.tag != 1) return Refuse(error, "WAV format " + std::to_string(f.tag) + " is not PCM");
  if (f.channels != 1)
    return Refuse(error, "WAV file has " + std::to_string(f.channels) + " channels; only mono is taken");
  if (f.bits != 8 && f.bits != 16)
    return Refuse(error, "WAV file has " + std::to_string(f.bits) + "-bit samples; only 8 and 16 are taken");
  return true;
}

// What a comparison of renderings takes: 16 bits at 44 100 Hz, any number of channels.
bool MixFormat(const WavFormat& f, std::string* error) {
  // Refusing zero channels here is what keeps ReadWavMonoMix from dividing by zero.
  if (f.channels == 0 || f.bits != 16 || f.rate != 44100) return Refuse(error, "only 16-bit PCM at 44 100 Hz is read");
  return true;
}

}  // namespace

// The size test comes first, so the comparisons never read past a short buffer.
bool IsWavFile(const uint8_t* data, size_t size) {
  return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
}

bool ReadWav(const uint8_t* file, size_t size, WavFormatCheck check, WavSound* sound, std::string* error) {
  if (!IsWavFile(file, size)) return Refuse(error, "not a WAV file (\"RIFF\" ... \"WAVE\" missing)");
  uint64_t at = 12;
  bool haveFormat = false;
  // Fewer than 8 bytes left cannot hold a chunk header, so the walk ends there.
  while (at + 8 <= size) {
    const uint8_t* id = file + at;
    const uint64_t length = ReadU32(file + at + 4);
    const uint8_t* body = file + at + 8;
    // The loop condition guarantees at + 8 <= size, so this subtraction cannot wrap below zero.
    if (length > size - at - 8) return Refuse(error, "WAV chunk \"" + ChunkName(id) + "\" runs past the end");
    if (std::memcmp(id, "fmt ", 4) == 0) {
      // The fields read below reach up to byte 15 of the body.
      if (length < 16) return Refuse(error, "WAV format chunk too short");
      WavFormat& f = sound->format;
      f.tag = ReadU16(body);
      f.channels = ReadU16(body + 2);
      f.rate = ReadU32(body + 4);
      f.bits = ReadU16(body + 14);
      // WAVE_FORMAT_EXTENSIBLE names the real format in the first two bytes of its
      // sub-format GUID (1 PCM, 3 floating point), behind a 2-byte extension size and 6
      // more bytes.
      if (f.tag == 0xFFFE && length >= 26) f.tag = ReadU16(body + 24);
      if (!check(f, error)) return false;
      haveFormat = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      if (!haveFormat) return Refuse(error, "WAV data chunk before the format chunk");
      sound->data = body;
      sound->bytes = static_cast<size_t>(length);
      return true;
    }
    // An odd-sized chunk is followed by a pad byte its length does not count: length 5 advances by
    // 14. This may step one past the end, which the loop condition catches.
    at += 8 + length + (length & 1);
  }
  return Refuse(error, haveFormat ? "WAV file has no data chunk" : "WAV file has no format chunk");
}

bool ReadWavSamples(const uint8_t* data, size_t size, std::vector<int8_t>* samples, std::string* error) {
  WavSound sound;
  if (!ReadWav(data, size, EncoderFormat, &sound, error)) return false;
  const size_t count = sound.format.bits == 8 ? sound.bytes : sound.bytes / 2;
  // Tested before the reserve, so the limit also bounds the memory taken.
  if (count > MaxWavSamples)
    return Refuse(error, "WAV file has " + std::to_string(count) + " samples; at most " +
                             std::to_string(MaxWavSamples) + " are taken");
  samples->clear();
  samples->reserve(count);
  if (sound.format.bits == 8) {
    // Unsigned to signed: 0 becomes -128, 128 becomes 0 and 255 becomes 127.
    for (size_t i = 0; i < sound.bytes; ++i) samples->push_back(static_cast<int8_t>(sound.data[i] - 128));
  } else {
    for (size_t i = 0; i + 1 < sound.bytes; i += 2) {
      // Rounded to the nearest 8-bit point; the top of the range stays at 127.
      const int32_t v = (ReadI16(sound.data + i) + 128) >> 8;
      // From 32 640 up the rounding gives 128, which would not fit int8_t. The bottom needs no
      // such limit, as -32 768 gives -128.
      samples->push_back(static_cast<int8_t>(v > 127 ? 127 : v));
    }
  }
  return true;
}

bool ReadWavMonoMix(const uint8_t* data, size_t size, std::vector<double>* mono, std::string* error) {
  WavSound sound;
  if (!ReadWav(data, size, MixFormat, &sound, error)) return false;
  const uint32_t channels = sound.format.channels;
  // Bytes of an incomplete last frame are dropped: 10 bytes of stereo give 2 frames.
  const size_t frames = sound.bytes / (2 * static_cast<size_t>(channels));
  mono->assign(frames, 0.0);
  for (size_t f = 0; f < frames; ++f) {
    double sum = 0;
    for (uint32_t c = 0; c < channels; ++c) sum += ReadI16(sound.data + 2 * (f * channels + c));
    (*mono)[f] = sum / channels;
  }
  return true;
}

// h must have room for WavHeaderBytes, and bits has to be a multiple of 8 for the frame size to
// come out right.
void MakeWavHeader(uint8_t* h, uint32_t rate, uint16_t channels, uint16_t bits, uint32_t dataBytes) {
  const uint16_t frameBytes = static_cast<uint16_t>(channels * (bits / 8));
  std::memcpy(h, "RIFF", 4);
  // 36 is the 44-byte header less the 8 bytes of the RIFF id and this field; 5 data bytes give 36
  // + 5 + 1 = 42.
  PutU32(h + 4, 36 + dataBytes + (dataBytes & 1));  // the data chunk padded to an even size
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutU32(h + 16, 16);
  PutU16(h + 20, 1);  // PCM
  PutU16(h + 22, channels);
  PutU32(h + 24, rate);
  PutU32(h + 28, rate * frameBytes);
  PutU16(h + 32, frameBytes);
  PutU16(h + 34, bits);
  std::memcpy(h + 36, "data", 4);
  // The true size, without the pad byte.
  PutU32(h + 40, dataBytes);
}

bool WavWriter::Open(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bits, uint32_t dataBytes,
                     const std::vector<std::string>& inputs) {
  dataBytes_ = dataBytes;
  written_ = 0;
  uint8_t header[WavHeaderBytes];
  MakeWavHeader(header, rate, channels, bits, dataBytes);
  // The header goes straight to file_, so it is not counted in written_, which holds data bytes
  // only.
  return file_.Open(path, inputs) && file_.Write(header, sizeof header);
}

bool WavWriter::Complete() {
  // 8-bit WAV data is unsigned; a pad byte of 0 is what a WAV reader skips anyway.
  const uint8_t pad = 0;
  // The pad byte is written only once the count matches, and is left out of written_.
  if (written_ != dataBytes_ || ((dataBytes_ & 1) != 0 && !file_.Write(&pad, 1))) {
    file_.Discard();
    return false;
  }
  return true;
}
