// Threads in a web page: each is a worker sharing the heap, started through the standard
// library as on the desktop. A page has no say over scheduling, so a thread asked for at
// Highest runs as it is and reports that nothing was raised; the sound still keeps up,
// because the worklet that plays the ring runs on the browser's own audio thread.
#include <emscripten/emscripten.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/thread.h"

struct PlatformThread {
  uint32_t (*routine)(void*) = nullptr;
  void* parameter = nullptr;
  std::mutex mutex;
  std::condition_variable endedSignal;
  bool ended = false;
  std::thread thread;
};

namespace {
void Run(PlatformThread* t) {
  t->routine(t->parameter);
  std::lock_guard<std::mutex> lock(t->mutex);
  t->ended = true;
  t->endedSignal.notify_all();
}
}  // namespace

PlatformThread* StartThread(uint32_t (*routine)(void*), void* parameter, ThreadPriority) {
  PlatformThread* t = new PlatformThread;
  t->routine = routine;
  t->parameter = parameter;
  try {
    t->thread = std::thread(Run, t);
  } catch (...) {  // no worker could be had
    delete t;
    return nullptr;
  }
  return t;
}

bool WaitForThread(PlatformThread* thread, uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(thread->mutex);
  return thread->endedSignal.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                      [thread] { return thread->ended; });
}

void CloseThread(PlatformThread* thread) {
  if (!WaitForThread(thread, 0)) return;  // still running: never pull anything from under it
  thread->thread.join();
  delete thread;
}

RaisedPriority ThreadPriorityUsed(const PlatformThread*) { return RaisedPriority::None; }

void SleepMilliseconds(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
