// The run of trelvin-flashcheck's checks over a whole input: the frames go to a thread of
// their own (so reading and decoding the next frame overlaps the analysis of this one),
// each check splits its frame into bands of rows on further threads, a progress line goes
// to standard error, and at the end the report goes to standard output.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "flash_check.h"

// Which of the two analyses run: the picture as a viewer sees it (neighbourhoods), each
// pixel on its own, or both (a second fails where either finds it failing).
enum class Model { Seen, Pixel, Both };

class Analysis {
 public:
  // expectedMs: how long the input lasts, for the progress line (0 if unknown).
  Analysis(int32_t width, int32_t height, Model model, int32_t threads, int64_t expectedMs);
  ~Analysis();
  // Hands over one frame (copied); waits while several are still queued.
  void Add(int64_t ms, const uint32_t* pixels);
  // Waits for every frame handed over to be analysed, and ends the progress line.
  void Finish();
  // Prints the report; returns the number of failing seconds (either analysis).
  int32_t Report(const std::string& input, int64_t frames, int64_t firstMs, int64_t lastMs,
                 bool all) const;

 private:
  struct Frame {
    int64_t ms;
    std::vector<uint32_t> pixels;
  };
  void Work();
  void ShowProgress(int64_t ms, bool last);

  const int32_t width_, height_;
  const int64_t expectedMs_;
  std::unique_ptr<flashcheck::FlashCheck> seen_, pixel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Frame> queue_;
  std::vector<std::vector<uint32_t>> spare_;
  bool closed_ = false;
  int64_t firstMs_ = -1;
  // The progress line: in place on a terminal, a plain line every few seconds otherwise.
  const bool terminal_;
  double start_ = 0, shown_ = -1e9;
  bool dirty_ = false;
  std::thread worker_;
};
