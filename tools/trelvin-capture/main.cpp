// trelvin-capture: the whole show, picture and sound, into one video file.
//
// Pictures: one pass of the show per video frame, frame k at DemoTime round(k * 1000 / fps),
// drawn by the show's own pass code offline (show/offline.h) exactly as trelvin-frames
// draws a list of times (start tick 0, the tick count t during the pass at t, RandomSeed 1
// at the first pass, all state carried from pass to pass). The last frame is the pass that
// first reaches the end time, as the show's last pass is the first to reach 180 000.
//
// Sound: the built-in song rendered by the player as the sound output renders it. In the
// show, song time s is heard at show time s + 396 ms (the measured delay from StartSong to
// the first sample heard), so the track carries 396 ms of silence before the song's first
// frame, and a frame of the track lies under the picture shown at the same show time.
//
// Threads: the main thread draws the passes (the show's frame code is single-threaded),
// the encoding thread renders the song and encodes and writes both streams. A few picture
// buffers go back and forth between them.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/options.h"
#include "common/tool.h"
#include "music/output/offline_render.h"
#include "music/player/mixer.h"
#include "music/player/module_format.h"
#include "music/player/player_state.h"
#include "show/builtin_song.h"
#include "show/frame_loop.h"
#include "show/offline.h"
#include "support/screen_state.h"
#include "video_file.h"

const char* const ToolName = "trelvin-capture";

namespace {
constexpr const char* Usage =
    "usage: trelvin-capture --out FILE [--fps N] [--scale 1|2] [--from MS] [--to MS]\n"
    "                       [--codec h264|vp9|ffv1] [--crf N] [--reduce-flashing]\n"
    "\n"
    "Renders the show offline, pictures and song, into one video file, faster than it plays.\n"
    "\n"
    "  --out FILE          the video file to write (put in place once finished; a device\n"
    "                      is written in place); its extension names the container:\n"
    "                      .mp4, .mov, .mkv or .webm (a name without one gets the\n"
    "                      codec's own: MP4, WebM or Matroska).\n"
    "  --fps N             frames per second, 1 .. 240 (default 60): frame k is the pass\n"
    "                      at show time round(k * 1000 / N) ms.\n"
    "  --scale 1|2         640x480 (default), or 1280x960 with every pixel doubled.\n"
    "  --from MS, --to MS  the part of the show to capture, 0 .. 180000 ms (default the\n"
    "                      whole show). The first frame is the first pass at or after\n"
    "                      --from, the last the first pass that reaches --to. The show's\n"
    "                      state starts afresh at the first frame, as with trelvin-frames.\n"
    "  --codec h264        H.264 (yuv420p) and AAC: the default in .mp4, .mov and .mkv.\n"
    "  --codec vp9         VP9 (yuv420p) and Vorbis: the default in .webm; also in .mkv.\n"
    "  --codec ffv1        FFV1 (RGB, lossless) and FLAC, in .mkv only, for checks.\n"
    "  --crf N             the quality: lower is better and larger. H.264: 0 (lossless)\n"
    "                      .. 51, default 18; VP9: 0 .. 63, default 31. The show's dot\n"
    "                      patterns are noise to an encoder: at the defaults 20 s of\n"
    "                      the show take 110 to 140 MB (docs/tools.md has figures).\n"
    "  --reduce-flashing   the show as shown for viewers who must avoid flashing.\n"
    "  --help              shows this text.\n"
    "\n"
    "The sound track is 44 100 Hz stereo: the song starts 396 ms after the show's time 0,\n"
    "where the running show is heard to start it. Progress goes to standard error, and at\n"
    "the end one line with the frames written and the file's size. Ctrl+C stops early and\n"
    "still leaves a playable file of the frames done (exit code 130).\n";

constexpr int32_t SoundRate = 44100;
// The measured delay from the song's start to its first sample heard, 396 ms, in frames.
constexpr int64_t SoundDelayFrames = (396LL * SoundRate + 500) / 1000;  // 17 464
constexpr int32_t ImageWidth = 640, ImageHeight = 480;
constexpr size_t PictureBuffers = 3;  // one drawn, one encoded, one spare

std::atomic<int> Interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

void OnInterrupt(int) { Interrupted.store(1); }

struct Options {
  std::string out, container;
  int32_t fps = 60, scale = 1, from = 0, to = ShowLength, crf = 18;
  ShowOptions show;
  VideoCodec codec = VideoCodec::H264;
};

// Returns -1 when the run goes on, else the exit code (after --help or a mistake).
int ParseOptions(int argc, char** argv, Options* options) {
  std::string codecName = "h264";
  OptionParser parser(Usage);
  parser.Flag("reduce-flashing", &options->show.reduceFlashing);
  parser.Text("out", &options->out);
  parser.Whole<int32_t>("fps", 1, 240, "a whole number of frames a second", &options->fps);
  parser.Whole<int32_t>("scale", 1, 2, "a scale", &options->scale);
  parser.Whole<int32_t>("from", 0, ShowLength, "a time in ms", &options->from);
  parser.Whole<int32_t>("to", 0, ShowLength, "a time in ms", &options->to);
  parser.Choice("codec", {"h264", "vp9", "ffv1"}, &codecName);
  parser.Whole<int32_t>("crf", 0, 63, "a quality", &options->crf);
  if (const int code = parser.Parse(argc, argv); code >= 0) return code;
  if (!parser.Operands().empty())
    return Fail("unexpected argument \"" + Printable(parser.Operands()[0]) + "\" (see --help)");
  options->codec = codecName == "vp9" ? VideoCodec::Vp9 : codecName == "ffv1" ? VideoCodec::Ffv1 : VideoCodec::H264;
  if (options->out.empty()) return Fail("no output file given: --out FILE (see --help)");
  // A video is written with seeks back into it (its index, its header's sizes).
  if (options->out == "-") return Fail("cannot write a video to standard output: give --out FILE");
  // The container is the extension's; a name without one (a device, say) gets the codec's
  // own: MP4 for H.264, WebM for VP9, Matroska for FFV1.
  if (!HasExtension(options->out)) {
    options->container = options->codec == VideoCodec::Vp9    ? "webm"
                         : options->codec == VideoCodec::Ffv1 ? "matroska"
                                                              : "mp4";
  } else if (const char* container = ContainerOf(options->out); container != nullptr) {
    options->container = container;
  } else {
    return Fail("--out " + Printable(options->out) + ": the name must end in .mp4, .mov, .mkv or .webm (the container)");
  }
  if (!parser.Given("codec") && options->container == "webm") options->codec = VideoCodec::Vp9;
  const std::string refused = ContainerRefuses(options->container, options->codec);
  if (!refused.empty()) return Fail("--out " + Printable(options->out) + ": " + refused);
  if (options->from > options->to)
    return Fail("--from " + std::to_string(options->from) + " lies after --to " + std::to_string(options->to));
  if (options->codec == VideoCodec::Ffv1 && parser.Given("crf")) return Fail("--crf is for h264 and vp9; ffv1 is lossless");
  if (options->codec == VideoCodec::H264 && options->crf > 51)
    return Fail("--crf wants an H.264 quality from 0 to 51, not \"" + std::to_string(options->crf) + "\" (see --help)");
  if (options->codec == VideoCodec::Vp9 && !parser.Given("crf")) options->crf = 31;
  return -1;
}

// round(k * 1000 / fps): the show time of video frame k, in ms.
int32_t PassTime(int64_t k, int32_t fps) { return static_cast<int32_t>((2000 * k + fps) / (2 * fps)); }
// round(k * 44 100 / fps): the sound frame at which video frame k begins.
int64_t SoundFrameAt(int64_t k, int32_t fps) { return (2 * SoundRate * k + fps) / (2 * fps); }

// The sound track: silence until the song starts, then the song, rendered in whole
// requests counted from the song's start, as mxm-render and the streaming thread cut it.
class SoundTrack {
 public:
  // first: the song frame under the track's first frame; negative while it is still silent.
  explicit SoundTrack(int64_t first) : next_(first), request_(4 * OfflineRequestFrames) {
    for (; next_ >= OfflineRequestFrames; next_ -= OfflineRequestFrames)
      RenderClippedFrames(request_.data(), OfflineRequestFrames);
    if (next_ > 0) {
      RenderClippedFrames(request_.data(), OfflineRequestFrames);
      used_ = static_cast<uint32_t>(next_);
      next_ = 0;
    }
  }
  void Take(uint8_t* destination, uint32_t frames) {
    while (frames > 0) {
      if (next_ < 0) {  // before the song
        const uint32_t n = static_cast<uint32_t>(-next_ < frames ? -next_ : frames);
        std::memset(destination, 0, 4 * static_cast<size_t>(n));
        destination += 4 * static_cast<size_t>(n);
        frames -= n;
        next_ += n;
        continue;
      }
      if (used_ == OfflineRequestFrames) {
        RenderClippedFrames(request_.data(), OfflineRequestFrames);
        used_ = 0;
      }
      const uint32_t n = OfflineRequestFrames - used_ < frames ? OfflineRequestFrames - used_ : frames;
      std::memcpy(destination, request_.data() + 4 * static_cast<size_t>(used_), 4 * static_cast<size_t>(n));
      destination += 4 * static_cast<size_t>(n);
      frames -= n;
      used_ += n;
    }
  }

 private:
  int64_t next_;  // below 0: silent frames still to come; else 0 once the song runs
  std::vector<uint8_t> request_;
  uint32_t used_ = OfflineRequestFrames;  // frames of request_ handed out
};

// Picture buffers passed from the drawing thread to the encoding thread and back.
class PictureQueue {
 public:
  PictureQueue(size_t count, size_t words) {
    for (size_t i = 0; i < count; ++i) free_.emplace_back(words);
  }
  // A buffer to draw into; empty once the encoding thread has given up.
  std::vector<uint32_t> TakeFree() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !free_.empty() || abandoned_; });
    if (abandoned_) return {};
    std::vector<uint32_t> buffer = std::move(free_.front());
    free_.pop_front();
    return buffer;
  }
  void PutReady(std::vector<uint32_t> buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.push_back(std::move(buffer));
    changed_.notify_all();
  }
  // The next drawn picture; false once the drawing thread is done and all are taken.
  bool TakeReady(std::vector<uint32_t>* buffer) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty() || closed_; });
    if (ready_.empty()) return false;
    *buffer = std::move(ready_.front());
    ready_.pop_front();
    return true;
  }
  void PutFree(std::vector<uint32_t> buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(buffer));
    changed_.notify_all();
  }
  void Close() {  // no more pictures
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  void Abandon() {  // no more encoding
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<uint32_t>> free_, ready_;
  bool closed_ = false, abandoned_ = false;
};

std::string Clock(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// The progress line: in place on a terminal, a plain line every few seconds otherwise.
class Progress {
 public:
  Progress(int64_t total, int32_t fps) : total_(total), fps_(fps), terminal_(isatty(STDERR_FILENO) != 0) {}
  void Update(int64_t done) {
    const double now = Elapsed();
    const bool last = done == total_;
    if (!last && now - shown_ < (terminal_ ? 0.25 : 5.0)) return;
    shown_ = now;
    const double speed = now > 0 ? static_cast<double>(done) / fps_ / now : 0;
    const double left = done > 0 ? now * static_cast<double>(total_ - done) / static_cast<double>(done) : 0;
    char line[160];
    std::snprintf(line, sizeof line, "frame %lld of %lld (%d%%), %.1fx real time, %s left",
                  static_cast<long long>(done), static_cast<long long>(total_),
                  static_cast<int>(100 * done / total_), speed, Clock(left).c_str());
    if (terminal_)
      std::fprintf(stderr, "\r%-70s", line);
    else
      Say(line);
    dirty_ = terminal_;
  }
  // Ends an in-place line so the next message starts on a line of its own.
  void EndLine() {
    if (dirty_) std::fputc('\n', stderr);
    dirty_ = false;
  }
  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  const int64_t total_;
  const int32_t fps_;
  const bool terminal_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  double shown_ = -1e9;
  bool dirty_ = false;
};

struct EncodeResult {
  int64_t pictures = 0;
  std::string error;
};

// The encoding thread: for every drawn picture, the sound that plays under it, then the
// picture; at the end (all frames, or an interrupt) the file is finished.
void Encode(VideoFile* file, PictureQueue* queue, int64_t firstFrame, int32_t fps, Progress* progress,
            EncodeResult* result) {
  SoundTrack track(SoundFrameAt(firstFrame, fps) - SoundDelayFrames);
  std::vector<uint8_t> sound(4 * (static_cast<size_t>(SoundRate) + 1));
  std::vector<uint32_t> picture;
  std::string& error = result->error;
  while (queue->TakeReady(&picture)) {
    const int64_t k = firstFrame + result->pictures;
    const uint32_t frames = static_cast<uint32_t>(SoundFrameAt(k + 1, fps) - SoundFrameAt(k, fps));
    track.Take(sound.data(), frames);
    const bool ok = file->AddSound(sound.data(), frames, &error) && file->AddPicture(picture.data(), &error);
    queue->PutFree(std::move(picture));
    if (!ok) break;
    ++result->pictures;
    progress->Update(result->pictures);
  }
  if (error.empty()) file->Finish(&error);
  if (!error.empty()) queue->Abandon();
}

// Copies the output image (rows at stride ScreenWidth), every pixel doubled
// at scale 2, the way the emulated fullscreen mode shows it.
void CopyImage(const Pixel* image, int32_t scale, uint32_t* out) {
  for (int32_t y = 0; y < ImageHeight; ++y) {
    const Pixel* row = image + static_cast<int64_t>(y) * ScreenWidth;
    if (scale == 1) {
      std::memcpy(out + static_cast<size_t>(y) * ImageWidth, row, ImageWidth * sizeof(uint32_t));
      continue;
    }
    uint32_t* wide = out + static_cast<size_t>(2 * y) * 2 * ImageWidth;
    for (int32_t x = 0; x < ImageWidth; ++x) wide[2 * x] = wide[2 * x + 1] = row[x];
    std::memcpy(wide + 2 * ImageWidth, wide, 2 * ImageWidth * sizeof(uint32_t));
  }
}
}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int code = ParseOptions(argc, argv, &options); code >= 0) return code;

  // Frames firstFrame .. lastFrame: from the first pass at or after --from to the first
  // that reaches --to.
  int64_t firstFrame = static_cast<int64_t>(options.from) * options.fps / 1000;
  while (PassTime(firstFrame, options.fps) < options.from) ++firstFrame;
  int64_t lastFrame = firstFrame;
  while (PassTime(lastFrame, options.fps) < options.to) ++lastFrame;
  const int64_t total = lastFrame - firstFrame + 1;

  VideoSettings settings;
  settings.path = options.out;
  settings.container = options.container;
  settings.codec = options.codec;
  settings.width = ImageWidth * options.scale;
  settings.height = ImageHeight * options.scale;
  settings.fps = options.fps;
  settings.crf = options.crf;
  VideoFile file;
  std::string error;
  if (!file.Open(settings, &error)) return Fail(error);

  // The song, loaded and started here as the show's start-up does; from then on only the
  // encoding thread renders it.
  std::unique_ptr<PlayerState> player(new PlayerState());
  if (!LoadModule(player.get(), BuiltinModuleImage())) {
    file.Discard();
    return Fail("the built-in song does not load");
  }
  StartSong(0);

  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;  // a second Ctrl+C ends the process at once
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  Progress progress(total, options.fps);
  PictureQueue queue(PictureBuffers, static_cast<size_t>(settings.width) * settings.height);
  EncodeResult result;
  std::thread encoder(Encode, &file, &queue, firstFrame, options.fps, &progress, &result);

  {
    OfflineShow show(nullptr, options.show);
    for (int64_t k = firstFrame; k <= lastFrame && Interrupted.load() == 0; ++k) {
      show.DrawPass(PassTime(k, options.fps));
      std::vector<uint32_t> buffer = queue.TakeFree();
      if (buffer.empty()) break;  // the encoder gave up
      CopyImage(show.Output(), options.scale, buffer.data());
      queue.PutReady(std::move(buffer));
    }
    queue.Close();
    encoder.join();
  }
  StopSong();
  progress.EndLine();

  if (!result.error.empty()) {
    file.Discard();
    return Fail(result.error);
  }
  const bool cut = result.pictures < total;  // interrupted before the last frame
  const double seconds = static_cast<double>(result.pictures) / options.fps;
  const double elapsed = progress.Elapsed();
  std::error_code ec;
  const uintmax_t bytes = std::filesystem::file_size(options.out, ec);
  std::fprintf(stderr, "trelvin-capture: %s%lld frames (%.2f s of show) to '%s', %.1f MB, in %.1f s, %.1fx real time\n",
               cut ? "interrupted; wrote " : "wrote ",
               static_cast<long long>(result.pictures), seconds, Printable(options.out).c_str(),
               ec ? 0.0 : static_cast<double>(bytes) / 1e6, elapsed, elapsed > 0 ? seconds / elapsed : 0.0);
  return cut ? 130 : 0;
}
