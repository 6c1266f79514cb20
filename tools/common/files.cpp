#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

std::string Printable(const std::string& name) {
  static const char Hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += Hex[c >> 4];
          out += Hex[c & 15];
        } else {
          out += ch;  // bytes of UTF-8 names pass as they are
        }
    }
  }
  return out;
}

std::string SizeText(uint64_t bytes) {
  if (bytes >= (uint64_t{1} << 20) && bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

namespace {

std::string Reason(int errnum) { return std::strerror(errnum != 0 ? errnum : EIO); }

#ifdef _WIN32
bool SameFile(const std::string& a, const std::string& b) {
  char fa[MAX_PATH], fb[MAX_PATH];
  if (_fullpath(fa, a.c_str(), MAX_PATH) == nullptr || _fullpath(fb, b.c_str(), MAX_PATH) == nullptr) return false;
  return _stricmp(fa, fb) == 0;
}

std::string FollowLinks(const std::string& path) { return path; }

// A new file beside `target` that no one else has: created exclusively under a name with
// this process's id and a counter.
int MakeTemporary(const std::string& target, std::string* name) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = target + "." + std::to_string(_getpid()) + "-" + std::to_string(counter++) + ".tmp";
    const int fd = _open(name->c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

int SyncFile(int fd) { return _commit(fd); }

bool Replace(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
void SyncFolderOf(const std::string&) {}
#else
// The folder part of a path with its final slash ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The file a chain of symbolic links ends at (it may not exist yet: a link may name a file
// the run is to create). A loop is left to the open to report.
std::string FollowLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1);
    const ssize_t got = readlink(p.c_str(), buffer.data(), buffer.size());
    if (got <= 0) return p;
    std::string link(buffer.data(), static_cast<size_t>(got));
    p = link[0] == '/' ? link : FolderOf(p) + link;
  }
  return p;
}

int MakeTemporary(const std::string& target, std::string* name) {
  const size_t slash = target.find_last_of('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = FolderOf(target) + "." + base + ".XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) *name = pattern;
  return fd;
}

int SyncFile(int fd) { return fsync(fd); }

bool Replace(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

// The rename itself is made lasting by syncing the folder that holds it.
void SyncFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}
#endif

// The permissions a new file gets: what the user's umask leaves of rw-rw-rw-.
unsigned NewFileMode() {
#ifdef _WIN32
  return _S_IREAD | _S_IWRITE;
#else
  const mode_t mask = umask(0);
  umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
#endif
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Failed(int errnum) {
  Discard();
  failed_ = true;
  error_ = "cannot write " + Printable(name_) + ": " + Reason(errnum);
  return false;
}

const std::string& OutputFile::Error() const {
  if (error_.empty()) error_ = "cannot write " + Printable(name_);
  return error_;
}

bool OutputFile::Open(const std::string& path, const std::vector<std::string>& inputs) {
  Discard();
  name_ = path;
  error_.clear();
  failed_ = false;
  finished_ = false;
  writeErrno_ = 0;
  if (path.empty()) return Failed(ENOENT);
  if (path == "-") {
    toStdout_ = true;
    file_ = stdout;
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return true;
  }
  target_ = FollowLinks(path);
  for (const std::string& input : inputs) {
    if (input != "-" && SameFile(target_, input)) {
      Discard();
      failed_ = true;
      error_ = "will not write " + Printable(path) + ": it is the input " + Printable(input);
      return false;
    }
  }

  int fd = -1;
  unsigned mode = 0;
  struct stat st;
  if (stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Failed(EISDIR);
    if (!S_ISREG(st.st_mode)) {
      // A device or a FIFO: written in place, never replaced by a regular file.
      fd = open(target_.c_str(), O_WRONLY | O_BINARY | O_CLOEXEC);
      if (fd < 0) return Failed(errno);
      file_ = fdopen(fd, "wb");
      if (file_ == nullptr) {
        const int e = errno;
        close(fd);
        return Failed(e);
      }
      return true;
    }
    mode = static_cast<unsigned>(st.st_mode) & 07777u;  // the replacement keeps the old permissions
  } else if (errno == ENOENT) {
    mode = NewFileMode();
  } else {
    return Failed(errno);
  }

  fd = MakeTemporary(target_, &temporary_);
  if (fd < 0) {
    const int e = errno;
    temporary_.clear();
    return Failed(e);
  }
#ifndef _WIN32
  fchmod(fd, static_cast<mode_t>(mode));
#else
  (void)mode;
#endif
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int e = errno;
    close(fd);
    return Failed(e);
  }
  return true;
}

bool OutputFile::Write(const void* data, size_t size) {
  if (file_ == nullptr || finished_) failed_ = true;
  if (failed_) return false;
  if (size > 0 && std::fwrite(data, 1, size, file_) != size) {
    writeErrno_ = errno;
    failed_ = true;
    error_ = "cannot write " + Printable(name_) + ": " + Reason(writeErrno_);
  }
  return !failed_;
}

bool OutputFile::Finish() {
  if (finished_) return true;
  if (file_ == nullptr) {
    if (error_.empty()) error_ = "cannot write " + Printable(name_) + ": not open";
    return false;
  }
  if (failed_ || std::ferror(file_) != 0) return Failed(writeErrno_);
  errno = 0;
  if (std::fflush(file_) != 0) return Failed(errno);
  if (toStdout_) {
    file_ = nullptr;  // standard output stays open for whatever follows
  } else {
    // A device or pipe written in place may not sync (EINVAL); only the regular file's
    // sync must hold.
    if (SyncFile(fileno(file_)) != 0 && !temporary_.empty()) return Failed(errno);
    const int closed = std::fclose(file_);
    const int e = errno;
    file_ = nullptr;
    if (closed != 0) return Failed(e);
  }
  finished_ = true;
  return true;
}

bool OutputFile::Place() {
  if (temporary_.empty()) return true;
  if (!Replace(temporary_, target_)) {
    const int e = errno;
    return Failed(e);
  }
  temporary_.clear();
  SyncFolderOf(target_);
  return true;
}

bool OutputFile::Commit() { return Finish() && Place(); }

void OutputFile::Discard() {
  if (file_ != nullptr && !toStdout_) std::fclose(file_);
  file_ = nullptr;
  toStdout_ = false;
  finished_ = false;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
}

bool CommitAll(const std::vector<OutputFile*>& files, std::string* error) {
  const OutputFile* failed = nullptr;
  for (OutputFile* file : files)
    if (failed == nullptr && !file->Finish()) failed = file;
  // The renames, the last step, are what is left to fail once every byte is on disk.
  for (OutputFile* file : files)
    if (failed == nullptr && !file->Place()) failed = file;
  if (failed == nullptr) return true;
  if (error != nullptr) *error = failed->Error();
  for (OutputFile* file : files) file->Discard();
  return false;
}

bool SameOutput(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") return a == b;
  const std::string ta = FollowLinks(a), tb = FollowLinks(b);
  return ta == tb || SameFile(ta, tb);
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error,
                    const std::vector<std::string>& inputs) {
  OutputFile file;
  if (file.Open(path, inputs) && file.Write(data, size) && file.Commit()) return true;
  if (error != nullptr) *error = file.Error();
  return false;
}

bool ReadWholeFile(const std::string& path, uint64_t limit, const char* kind, std::vector<uint8_t>* bytes,
                   std::string* error) {
  bytes->clear();
  const std::string name = Printable(path);
  auto fail = [&](const std::string& message) {
    bytes->clear();
    if (error != nullptr) *error = message;
    return false;
  };
  const bool fromStdin = path == "-";
  const int fd = fromStdin ? 0 : open(path.c_str(), O_RDONLY | O_BINARY | O_CLOEXEC);
  if (fd < 0) return fail("cannot read " + name + ": " + Reason(errno));
#ifdef _WIN32
  if (fromStdin) _setmode(0, _O_BINARY);
#endif
  auto closeFd = [&] {
    if (!fromStdin) close(fd);
  };
  const std::string tooLarge = name + ": larger than " + SizeText(limit) + ", the limit for " + kind;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    closeFd();
    return fail("cannot read " + name + ": " + Reason(e));
  }
  if (S_ISDIR(st.st_mode)) {
    closeFd();
    return fail(name + ": a folder, not " + kind);
  }
  if (S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_size) > limit) {
      closeFd();
      return fail(tooLarge);
    }
    bytes->reserve(static_cast<size_t>(st.st_size));
  }
  // Read up to one byte past the limit: a file that grows, a device or a stream is refused
  // there instead of filling memory. A regular file goes straight into its reserved room;
  // a stream into blocks, joined once at the end, so that refusing it never costs more
  // than the limit (a vector doubling its way there would take half as much again).
  const bool regular = S_ISREG(st.st_mode);
  std::vector<std::vector<uint8_t>> blocks;
  uint64_t total = 0;
  uint8_t buffer[65536];
  for (;;) {
    const uint64_t room = limit + 1 - total;
    const size_t want = room < sizeof buffer ? static_cast<size_t>(room) : sizeof buffer;
#ifdef _WIN32
    const int got = _read(fd, buffer, static_cast<unsigned>(want));
#else
    const ssize_t got = read(fd, buffer, want);
#endif
    if (got < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      closeFd();
      return fail("cannot read " + name + ": " + Reason(e));
    }
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if (total > limit) {
      closeFd();
      return fail(tooLarge);
    }
    if (regular) {
      bytes->insert(bytes->end(), buffer, buffer + got);
    } else {
      if (blocks.empty() || blocks.back().size() + static_cast<size_t>(got) > blocks.back().capacity()) {
        blocks.emplace_back();
        blocks.back().reserve(size_t{1} << 20);
      }
      blocks.back().insert(blocks.back().end(), buffer, buffer + got);
    }
  }
  if (!regular) {
    bytes->reserve(static_cast<size_t>(total));
    for (const std::vector<uint8_t>& block : blocks) bytes->insert(bytes->end(), block.begin(), block.end());
  }
  closeFd();
  return true;
}
