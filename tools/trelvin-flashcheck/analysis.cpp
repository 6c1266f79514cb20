/*
 * Checks a stream of frames for flashes on a worker thread and prints the results second by
 * second. Add copies each frame into a short queue; the worker passes it to one or both checks,
 * shows progress on stderr and hands the buffer back for reuse. The mutex guards the queue, the
 * spare buffers and the closed flag, while the checks and progress state are the worker's alone
 * until Finish has joined it. Call Report after Finish, since it reads the checks without a lock.
 */
#include "analysis.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/tool.h"

namespace {
constexpr size_t QueuedFrames = 3;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Rounds to the nearest second and lets minutes run past 59: 59.5 gives 1:00, 3725.4 gives 62:05.
std::string Clock(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

struct Failing {
  int32_t seconds = 0, general = 0, red = 0;
};

// A second that reaches the share in both areas adds to general and to red, so those two can sum
// to more than seconds.
Failing Count(const std::vector<flashcheck::SecondFigures>& seconds) {
  Failing f;
  for (const flashcheck::SecondFigures& s : seconds) {
    f.seconds += s.Fails();
    f.general += s.generalArea >= flashcheck::AreaShare;
    f.red += s.redArea >= flashcheck::AreaShare;
  }
  return f;
}
}  // namespace

Analysis::Analysis(int32_t width, int32_t height, Model model, int32_t threads, int64_t expectedMs)
    : width_(width), height_(height), expectedMs_(expectedMs), terminal_(isatty(STDERR_FILENO) != 0) {
  // The per-pixel check does nearly all the work, so it gets the bands.
  if (model != Model::Pixel)
    seen_ = std::make_unique<flashcheck::FlashCheck>(width, height, flashcheck::ViewedSide(width), 1);
  if (model != Model::Seen) pixel_ = std::make_unique<flashcheck::FlashCheck>(width, height, 1, threads);
  start_ = Now();
  // Started last, because the worker reads the checks and start_ at once.
  worker_ = std::thread(&Analysis::Work, this);
}

Analysis::~Analysis() { Finish(); }

// Blocks while the queue is full, which bounds memory when frames come faster than they are
// checked. The caller may reuse pixels on return. Not for use after Finish: with no worker to
// empty the queue, a full one would block for ever.
void Analysis::Add(int64_t ms, const uint32_t* pixels) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < QueuedFrames; });
  std::vector<uint32_t> copy;
  if (!spare_.empty()) {
    copy = std::move(spare_.back());
    spare_.pop_back();
  }
  // A spare buffer already has the capacity, so this copies without allocating.
  copy.assign(pixels, pixels + static_cast<size_t>(width_) * height_);
  queue_.push_back({ms, std::move(copy)});
  changed_.notify_all();
}

void Analysis::Finish() {
  // Lets the destructor follow an explicit Finish.
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  // Joined with the mutex released, as the worker needs it to drain the queue.
  worker_.join();
  if (dirty_) std::fputc('\n', stderr);
  dirty_ = false;
}

void Analysis::Work() {
  int64_t lastMs = 0;
  bool any = false;
  for (;;) {
    Frame frame;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !queue_.empty() || closed_; });
      // Empty here means closed: frames still queued at closing are checked first.
      if (queue_.empty()) break;
      frame = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
    }
    // The checks run unlocked, so Add can queue more frames meanwhile.
    if (seen_) seen_->AddFrame(frame.ms, frame.pixels.data());
    if (pixel_) pixel_->AddFrame(frame.ms, frame.pixels.data());
    if (firstMs_ < 0) firstMs_ = frame.ms;
    lastMs = frame.ms;
    any = true;
    ShowProgress(frame.ms, false);
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.push_back(std::move(frame.pixels));
  }
  if (any) ShowProgress(lastMs, true);
}

void Analysis::ShowProgress(int64_t ms, bool last) {
  const double now = Now() - start_;
  if (!last && now - shown_ < (terminal_ ? 0.25 : 5.0)) return;
  shown_ = now;
  // Recording time, not elapsed time: 30 s of 120 s checked in 10 s shows 25%, 3.0x and 0:30 left.
  const double done = static_cast<double>(ms - firstMs_) / 1000.0;
  const double speed = now > 0 ? done / now : 0;
  char line[160];
  if (expectedMs_ > 0) {
    const double total = static_cast<double>(expectedMs_) / 1000.0;
    const double left = last || speed <= 0 ? 0 : std::max(0.0, total - done) / speed;
    std::snprintf(line, sizeof line, "%.1f s of %.1f s analysed (%d%%), %.1fx real time, %s left",
                  done, total, static_cast<int>(100 * std::min(1.0, done / total)), speed,
                  Clock(left).c_str());
  } else {
    std::snprintf(line, sizeof line, "%.1f s analysed, %.1fx real time", done, speed);
  }
  if (terminal_) {
    // The padding wipes the tail of a longer previous line.
    std::fprintf(stderr, "\r%-72s", line);
  } else {
    Say(line);
  }
  dirty_ = terminal_;
}

// Returns the number of seconds that fail in at least one check; one failing in both counts once.
// Passing rows are printed only with all set.
int32_t Analysis::Report(const std::string& input, int64_t frames, int64_t firstMs, int64_t lastMs,
                         bool all) const {
  std::printf("%s: %dx%d, %lld frames from %.3f s to %.3f s\n", input.c_str(), width_, height_,
              static_cast<long long>(frames), firstMs / 1000.0, lastMs / 1000.0);
  if (seen_)
    std::printf("as seen: %dx%d neighbourhoods averaged, field window %dx%d of them\n", seen_->Side(),
                seen_->Side(), seen_->WindowWidth(), seen_->WindowHeight());
  if (pixel_)
    std::printf("per pixel: field window %dx%d\n", pixel_->WindowWidth(), pixel_->WindowHeight());
  std::printf("second  analysis   general area  flashes    red area  flashes  mean luminance\n");
  const std::vector<flashcheck::SecondFigures> none;
  const auto& seen = seen_ ? seen_->Seconds() : none;
  const auto& pixel = pixel_ ? pixel_->Seconds() : none;
  const size_t count = std::max(seen.size(), pixel.size());
  int32_t failing = 0;
  auto row = [](const char* name, const flashcheck::SecondFigures& s) {
    std::printf("%6lld  %-9s  %10.1f %%  %7d  %8.1f %%  %7d  %14.4f%s\n", static_cast<long long>(s.second),
                name, 100 * s.generalArea, s.generalFlashes, 100 * s.redArea, s.redFlashes,
                s.meanLuminance, s.Fails() ? "  fails" : "");
  };
  for (size_t i = 0; i < count; ++i) {
    const bool seenFails = i < seen.size() && seen[i].Fails();
    const bool pixelFails = i < pixel.size() && pixel[i].Fails();
    failing += seenFails || pixelFails;
    if (i < seen.size() && (seenFails || all)) row("as seen", seen[i]);
    if (i < pixel.size() && (pixelFails || all)) row("per pixel", pixel[i]);
  }
  auto summary = [&](const char* name, const std::vector<flashcheck::SecondFigures>& seconds) {
    const Failing f = Count(seconds);
    std::printf("%s: %d of %zu seconds fail (general flashes in %d, red flashes in %d)\n", name, f.seconds,
                seconds.size(), f.general, f.red);
  };
  if (seen_) summary("as seen", seen);
  if (pixel_) summary("per pixel", pixel);
  return failing;
}
