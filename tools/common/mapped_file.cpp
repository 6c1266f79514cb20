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

#include "music/player/validate.h"

namespace {

std::string TooLarge(const char* path) {
  return std::string(path) + ": larger than " + std::to_string(MaxModuleFileBytes >> 20) + " MiB, not a song";
}

}  // namespace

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

bool MappedFile::Open(const char* path, std::string* error) {
  Close();
  auto fail = [&](const std::string& message) {
    if (error != nullptr) *error = message;
    Close();
    return false;
  };
  bool regular = false;
  uint64_t fileSize = 0;
#if defined(_WIN32)
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return fail(std::string("cannot open ") + path);
  struct _stat64 st;
  if (_fstat64(_fileno(file), &st) != 0) {
    std::fclose(file);
    return fail(std::string("cannot read ") + path);
  }
  regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  fileSize = static_cast<uint64_t>(st.st_size);
  if (regular) {
    if (fileSize > MaxModuleFileBytes) {
      std::fclose(file);
      return fail(TooLarge(path));
    }
    const size_t size = static_cast<size_t>(fileSize);
    owned_.reset(new uint8_t[size + ModuleImagePadding]);  // not cleared: the read fills it
    const bool whole = std::fread(owned_.get(), 1, size, file) == size;
    std::fclose(file);
    if (!whole) return fail(std::string("cannot read ") + path);
    for (size_t i = 0; i < ModuleImagePadding; ++i) owned_[size + i] = 0;
    data_ = owned_.get();
    size_ = size;
    return true;
  }
  std::fclose(file);
#else
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot open ") + path);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return fail(std::string("cannot read ") + path);
  }
  regular = S_ISREG(st.st_mode);
  fileSize = static_cast<uint64_t>(st.st_size);
  if (regular) {
    if (fileSize > MaxModuleFileBytes) {
      close(fd);
      return fail(TooLarge(path));
    }
    const size_t size = static_cast<size_t>(fileSize);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t length = (size + ModuleImagePadding + page - 1) / page * page;
    void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
      close(fd);
      return fail(std::string("cannot read ") + path);
    }
    map_ = map;
    mapLength_ = length;
    const bool mapped = size == 0 || mmap(map, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) != MAP_FAILED;
    close(fd);  // the mapping keeps the file
    if (!mapped) return fail(std::string("cannot read ") + path);
    data_ = static_cast<uint8_t*>(map);
    size_ = size;
    return true;
  }
  close(fd);
#endif
  // A stream's size says nothing: read to its end, or to the limit.
  if (!ReadFileBytes(path, read_, error)) {
    Close();
    return false;
  }
  size_ = read_.size();
  read_.resize(size_ + ModuleImagePadding, 0);
  data_ = read_.data();
  return true;
}
