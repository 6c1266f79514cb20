// A song file's bytes in memory without a copy: a regular file is mapped from the page
// cache, privately (the loader changes the image in place; the file never sees it), and
// followed by ModuleImagePadding zero bytes that the mixer may read behind a sample's last
// point. On Windows a regular file is read once into memory that is not cleared first.
// Anything else (a pipe, a device, "-" for standard input) is read as ReadWholeFile reads
// it. A file larger than MaxModuleFileBytes is refused, a regular one by its size alone,
// unread; messages name the file and the reason as ReadWholeFile's do.
//
// The mapping reads the file as it is while the tool runs: a file cut short by another
// program meanwhile ends the tool with SIGBUS rather than with wrong sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // True with the file's bytes in place, or false with a one-line message in *error.
  // `kind` names what the file should be ("a module image") in the messages.
  bool Open(const std::string& path, const char* kind, std::string* error);

  // The file's bytes, size() of them, then ModuleImagePadding zero bytes; writable.
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  void Close();
  bool ReadStream(const std::string& path, const char* kind, std::string* error);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  void* map_ = nullptr;  // the mapping, where there is one
  size_t mapLength_ = 0;
  std::unique_ptr<uint8_t[]> owned_;  // a regular file read once (Windows)
  std::vector<uint8_t> read_;         // a stream
};
