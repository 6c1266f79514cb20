// Writing a tool's output file all or nothing: the bytes go to a file beside the target
// (the target's name with ".tmp" added), which replaces the target only once everything
// is written and closed. A run that fails or stops half-way leaves the target as it was
// and no temporary file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // a file never committed is removed

  // Creates the temporary file; false when it cannot be created.
  bool Open(const std::string& path);
  // Appends bytes; false once any write has failed.
  bool Write(const void* data, size_t size);
  // The open stream, for writers that take a FILE* (libpng, fprintf); its errors are
  // noticed by Commit.
  std::FILE* Stream() { return file_; }
  // Closes the file and puts it in the target's place; false, with the target untouched,
  // when anything failed.
  bool Commit();
  // Closes and removes the temporary file; the target stays as it was.
  void Discard();

 private:
  std::string path_, temporary_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// The whole file at once, all or nothing.
bool WriteWholeFile(const std::string& path, const void* data, size_t size);
inline bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteWholeFile(path, bytes.data(), bytes.size());
}
