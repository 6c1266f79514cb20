/*
 * Drives one stdio stream on the target's name with ".tmp" added, from Open through Write to
 * Commit or Discard, after which Open may start again. A failed write sets failed_, which refuses
 * later writes and keeps Commit from replacing the target. An empty temporary_ means that no file
 * is left to remove.
 */
#include "common/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
// Puts `from` in the place of `to`, replacing it. Windows' own rename refuses an existing
// target, so there the move is asked to replace it.
bool Replace(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}
}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path) {
  Discard();
  path_ = path;
  temporary_ = path + ".tmp";
  failed_ = false;
  file_ = std::fopen(temporary_.c_str(), "wb");
  return file_ != nullptr;
}

bool OutputFile::Write(const void* data, size_t size) {
  if (file_ == nullptr) failed_ = true;
  if (failed_) return false;
  if (size > 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
  return !failed_;
}

bool OutputFile::Commit() {
  if (file_ == nullptr) return false;
  const bool written = !failed_ && std::ferror(file_) == 0;
  // Closing flushes the last buffered bytes, so a full disk may show only here, and Windows would
  // refuse to move a file still open.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed || !Replace(temporary_, path_)) {
    std::remove(temporary_.c_str());
    temporary_.clear();
    return false;
  }
  temporary_.clear();
  return true;
}

void OutputFile::Discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
  OutputFile file;
  return file.Open(path) && file.Write(data, size) && file.Commit();
}
