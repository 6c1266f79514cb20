// trelvin-flashcheck's video reader on arbitrary bytes, through the FFmpeg libraries: a
// file it cannot read is refused with one line; every frame it hands on fits the size the
// analysis takes, whatever the container and the stream declare.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "readers.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
  (void)quiet;
  // The reader takes a path, as the tool does: the bytes go to a file in memory.
  const int fd = memfd_create("fuzz-video", 0);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const flashcheck::FrameSink check = [](int64_t, const uint32_t* pixels, int32_t w, int32_t h, std::string*) {
    if (w <= 0 || h <= 0 || int64_t{w} * h > flashcheck::MaxPixels) __builtin_trap();
    volatile uint32_t last = pixels[static_cast<size_t>(w) * h - 1];  // the whole picture is there
    (void)last;
    return true;
  };
  std::string error;
  if (!flashcheck::ReadVideo(path, check, &error) && (error.empty() || error.find('\n') != std::string::npos))
    __builtin_trap();
  close(fd);
  return 0;
}
