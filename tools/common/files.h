// The one rule by which every tool writes its outputs and reads its inputs.
//
// Writing (OutputFile):
// - "-" is standard output, for the formats that stream (WAV, module image, raw frames).
// - An output that is one of the run's inputs (the same file, by any name or link) is
//   refused, naming both.
// - An existing target that is not a regular file (a device, a FIFO) is written in place,
//   never replaced; a folder is refused.
// - A symbolic link given as the output is followed: the file it names is written.
// - A regular file is written all or nothing: the bytes go to a temporary made with mkstemp
//   in the target's own folder (so a link or an old file lying there is never touched, and
//   two runs never share one), synced, and renamed over the target only once everything is
//   written. A run that fails or stops half-way leaves the target as it was and no
//   temporary behind. CommitAll does the same for several outputs at once.
// - Every failure is one line naming the file and the reason (strerror).
//
// Two outputs of one run must be two files (SameOutput tells).
//
// Reading (ReadWholeFile): the size of a regular file is checked (fstat) before a byte is
// read; a stream or device is read only up to the limit and refused beyond it.
//
// Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The largest file each kind of input may be, checked before it is read (the module
// image's own, MaxModuleFileBytes, is in music/player/validate.h). Each is far beyond any
// real file of its kind; docs/input-limits.md lists them all.
constexpr uint64_t MaxXmFileBytes = uint64_t{64} << 20;       // an XM song
constexpr uint64_t MaxStreamFileBytes = uint64_t{64} << 20;   // a subband stream
constexpr uint64_t MaxSampleFileBytes = uint64_t{256} << 20;  // samples to encode: raw or WAV
constexpr uint64_t MaxCompareWavBytes = uint64_t{256} << 20;  // a WAV file to compare

// A file name as it may stand in a one-line message: control characters (a newline, an
// escape) and backslashes are written as C escapes, everything else as it is.
std::string Printable(const std::string& name);

// A limit as it reads in messages and --help: "64 MiB", "512 KiB" or "100 bytes".
std::string SizeText(uint64_t bytes);

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // a file never committed is removed

  // Opens the output `path` ("-": standard output). `inputs` are the run's input files, which
  // it must not be. False, with the reason in Error(), when it cannot be opened.
  bool Open(const std::string& path, const std::vector<std::string>& inputs = {});
  // Appends bytes; false once any write has failed.
  bool Write(const void* data, size_t size);
  // The open stream, for writers that take a FILE* (libpng, fprintf); its errors are
  // noticed by Commit.
  std::FILE* Stream() { return file_; }
  // The file the bytes go to, for a library that opens its output by name (FFmpeg): the
  // temporary beside a regular target, or the device itself; empty for standard output.
  // What the library writes there is put in place, or removed, as the rest.
  const std::string& Path() const { return temporary_.empty() && !toStdout_ ? target_ : temporary_; }
  // Writes out, syncs and closes everything, and puts the file in the target's place;
  // false, with the reason in Error() and the target untouched, when anything failed.
  bool Commit();
  // Writes out, syncs and closes the file but leaves it aside, for a run with many outputs
  // that puts them all in place at the end (CommitAll); false, with the reason in Error().
  bool Finish();
  // Closes and removes the temporary file; the target stays as it was.
  void Discard();
  // For a writer that failed on Stream(): discards the file with the reason `errnum` (an
  // errno value; 0 for an unknown one) and returns false.
  bool Failed(int errnum);
  // One line naming the file and what went wrong, after a failure.
  const std::string& Error() const;

 private:
  friend bool CommitAll(const std::vector<OutputFile*>& files, std::string* error);
  bool Place();  // the finished temporary renamed over the target

  std::string name_;       // as given, for messages
  std::string target_;     // the file written: links followed
  std::string temporary_;  // beside the target, until it is renamed; empty when in place
  std::FILE* file_ = nullptr;
  bool toStdout_ = false;
  bool failed_ = false;
  bool finished_ = false;
  int writeErrno_ = 0;
  mutable std::string error_;
};

// Commits every one of `files` or none of them: all are written and synced before any
// takes its target's place. False with the first failure in *error (all discarded then).
bool CommitAll(const std::vector<OutputFile*>& files, std::string* error);

// True when the outputs `a` and `b` would be one file: the same name once links are
// followed, or the same existing file under two names. "-" is standard output for both.
bool SameOutput(const std::string& a, const std::string& b);

// The whole file at once, all or nothing; false with the reason in *error.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error,
                    const std::vector<std::string>& inputs = {});
inline bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error,
                           const std::vector<std::string>& inputs = {}) {
  return WriteWholeFile(path, bytes.data(), bytes.size(), error, inputs);
}

// Reads the whole file `path` ("-": standard input) into *bytes when it holds at most
// `limit` bytes. `kind` names what the file is meant to be ("an XM song"), for messages:
// "NAME: larger than 64 MiB, the limit for an XM song". A regular file's size is checked
// before it is read; a stream is read up to the limit and no further. False with a
// one-line message in *error.
bool ReadWholeFile(const std::string& path, uint64_t limit, const char* kind, std::vector<uint8_t>* bytes,
                   std::string* error);
