// MappedFile. The file is mapped over an anonymous mapping that reaches past its end, so
// that the padding behind its last byte is there (zero) even where the file ends on a page
// boundary, where a mapping of the file alone would fault.
#include "common/mapped_file.h"

#include <cstdio>

#if defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "common/files.h"
#include "music/player/validate.h"

MappedFile::~MappedFile() { Close(); }

void MappedFile::Close() {
#if !defined(_WIN32)
  if (map_ != nullptr) munmap(map_, mapLength_);
#endif
  map_ = nullptr;
  mapLength_ = 0;
  owned_.reset();
  read_.clear();
  data_ = nullptr;
  size_ = 0;
}

bool MappedFile::Open(const std::string& path, const char* kind, std::string* error) {
  Close();
  const std::string name = Printable(path);
  auto fail = [&](const std::string& message) {
    if (error != nullptr) *error = message;
    Close();
    return false;
  };
  // Messages as ReadWholeFile words them, so that a mapped input reads like any other.
  auto cannotRead = [&](int errnum) { return fail("cannot read " + name + ": " + std::strerror(errnum)); };
  const std::string tooLarge = name + ": larger than " + SizeText(MaxModuleFileBytes) + ", the limit for " + kind;
  bool regular = false;
  uint64_t fileSize = 0;
  if (path == "-") return ReadStream(path, kind, error);
#if defined(_WIN32)
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return cannotRead(errno);
  struct _stat64 st;
  if (_fstat64(_fileno(file), &st) != 0) {
    const int e = errno;
    std::fclose(file);
    return cannotRead(e);
  }
  regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  fileSize = static_cast<uint64_t>(st.st_size);
  if (regular) {
    if (fileSize > MaxModuleFileBytes) {
      std::fclose(file);
      return fail(tooLarge);
    }
    const size_t size = static_cast<size_t>(fileSize);
    owned_.reset(new uint8_t[size + ModuleImagePadding]);  // not cleared: the read fills it
    const bool whole = std::fread(owned_.get(), 1, size, file) == size;
    std::fclose(file);
    if (!whole) return cannotRead(EIO);
    for (size_t i = 0; i < ModuleImagePadding; ++i) owned_[size + i] = 0;
    data_ = owned_.get();
    size_ = size;
    return true;
  }
  std::fclose(file);
#else
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cannotRead(errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    close(fd);
    return cannotRead(e);
  }
  regular = S_ISREG(st.st_mode);
  fileSize = static_cast<uint64_t>(st.st_size);
  if (regular) {
    if (fileSize > MaxModuleFileBytes) {
      close(fd);
      return fail(tooLarge);
    }
    const size_t size = static_cast<size_t>(fileSize);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t length = (size + ModuleImagePadding + page - 1) / page * page;
    void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
      const int e = errno;
      close(fd);
      return cannotRead(e);
    }
    map_ = map;
    mapLength_ = length;
    const bool mapped = size == 0 || mmap(map, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) != MAP_FAILED;
    const int e = errno;
    close(fd);  // the mapping keeps the file
    if (!mapped) return cannotRead(e);
    data_ = static_cast<uint8_t*>(map);
    size_ = size;
    return true;
  }
  close(fd);
#endif
  return ReadStream(path, kind, error);
}

bool MappedFile::ReadStream(const std::string& path, const char* kind, std::string* error) {
  // A stream's size says nothing: read to its end, or to the limit.
  if (!ReadWholeFile(path, MaxModuleFileBytes, kind, &read_, error)) {
    Close();
    return false;
  }
  size_ = read_.size();
  read_.resize(size_ + ModuleImagePadding, 0);
  data_ = read_.data();
  return true;
}
