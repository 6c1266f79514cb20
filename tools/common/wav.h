// WAV files for the tools: one reader and one writer of PCM WAV files.
//
// The reader takes untrusted files: it walks the RIFF chunks after the 12-byte file header
// to the data chunk, checking every chunk length in 64 bits against what is left of the
// file, so no length field can move the walk outside the data; a file it refuses gets a
// one-line reason. The caller judges the format chunk the moment it is read, so the first
// fault of a file is the one reported. On top of it: the encoder's samples (mono, 8 or 16
// bits, as signed 8-bit points) and a comparison's mono mix (16 bits, 44 100 Hz).
//
// The writer writes the 44-byte canonical header and the data, padded to an even size as
// RIFF wants, all or nothing (common/files.h). Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/files.h"

// ---- reading ----------------------------------------------------------------------------

// The most sample points one WAV file may give the encoder: 64 times what fits the show's
// 1 MiB module buffer, so that the encoder can still name the file as too long instead of
// being handed an unbounded amount of work.
constexpr size_t MaxWavSamples = size_t{64} << 20;

struct WavFormat {
  uint16_t tag = 0;  // 1 for PCM, 3 for floating point (also when given as WAVE_FORMAT_EXTENSIBLE)
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t bits = 0;
};

// Judges a format chunk: false, with a one-line reason in *error, refuses the file.
using WavFormatCheck = bool (*)(const WavFormat& format, std::string* error);

struct WavSound {
  WavFormat format;
  const uint8_t* data = nullptr;  // the data chunk's body, inside the file's bytes
  size_t bytes = 0;
};

// True when data starts like a RIFF/WAVE file ("RIFF", four bytes, "WAVE").
bool IsWavFile(const uint8_t* data, size_t size);

// Finds the format chunk (judged by check) and the data chunk after it in file[0..size).
bool ReadWav(const uint8_t* file, size_t size, WavFormatCheck check, WavSound* sound, std::string* error);

// The samples of a mono PCM WAV file of 8 or 16 bits, for the encoder: 8-bit points become
// value - 128, 16-bit points are rounded to the nearest 8-bit point (127 at the top). At
// most MaxWavSamples. False with a one-line reason in *error.
bool ReadWavSamples(const uint8_t* data, size_t size, std::vector<int8_t>* samples, std::string* error);

// The mono mix (the mean of the channels) of a 16-bit WAV file at 44 100 Hz, frame by frame.
bool ReadWavMonoMix(const uint8_t* data, size_t size, std::vector<double>* mono, std::string* error);

// ---- writing ----------------------------------------------------------------------------

constexpr size_t WavHeaderBytes = 44;

// The header of a PCM WAV file whose data chunk holds dataBytes bytes.
void MakeWavHeader(uint8_t* header, uint32_t rate, uint16_t channels, uint16_t bits, uint32_t dataBytes);

// A PCM WAV file written as it is rendered: the size of its data is known from the start.
class WavWriter {
 public:
  // Creates the file (common/files.h's rule; `inputs` are the run's inputs) and writes its
  // header; false, with the reason in Error(), when it cannot be created.
  bool Open(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bits, uint32_t dataBytes,
            const std::vector<std::string>& inputs = {});
  bool Write(const void* data, size_t size) {
    written_ += size;
    return file_.Write(data, size);
  }
  // Pads the data to an even size; false when anything failed, including data of another
  // size than the header said. The file is then committed on its own (Commit) or with the
  // run's other outputs (CommitAll with File()).
  bool Complete();
  // Complete, and the file put in place.
  bool Commit() { return Complete() && file_.Commit(); }
  OutputFile& File() { return file_; }
  const std::string& Error() const { return file_.Error(); }

 private:
  OutputFile file_;
  uint32_t dataBytes_ = 0;
  uint64_t written_ = 0;  // data bytes handed to Write
};
