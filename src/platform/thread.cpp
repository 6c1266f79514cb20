// Threads. On Windows the system's own: CreateThread, SetThreadPriority with
// THREAD_PRIORITY_HIGHEST, and WaitForSingleObject for the wait with time-out. On POSIX
// systems std::thread for the thread itself, a condition variable for the wait with
// time-out (std::thread has none), and pthread / setpriority for the priority. In a web
// page each thread is a worker sharing the heap; the page has no say over scheduling, so
// a thread asked for at Highest runs as it is (the worklet that plays the sound ring runs
// on the browser's own audio thread anyway).
#include "platform/thread.h"

#ifdef _WIN32

#include <windows.h>

#include <atomic>

struct PlatformThread {
  uint32_t (*routine)(void*) = nullptr;
  void* parameter = nullptr;
  ThreadPriority priority = ThreadPriority::Normal;
  std::atomic<RaisedPriority> raised{RaisedPriority::Pending};
  HANDLE handle = nullptr;
  DWORD id = 0;
};

namespace {

DWORD WINAPI Run(LPVOID argument) {
  PlatformThread* t = static_cast<PlatformThread*>(argument);
  // Raised by the thread itself, before its routine runs: the starter never has to wait.
  RaisedPriority raised = RaisedPriority::None;
  if (t->priority == ThreadPriority::Highest &&
      SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST)) {
    raised = RaisedPriority::Highest;
  }
  t->raised.store(raised, std::memory_order_relaxed);
  return t->routine(t->parameter);
}

}  // namespace

PlatformThread* StartThread(uint32_t (*routine)(void*), void* parameter, ThreadPriority priority) {
  PlatformThread* t = new PlatformThread;
  t->routine = routine;
  t->parameter = parameter;
  t->priority = priority;
  t->handle = CreateThread(nullptr, 0, Run, t, 0, &t->id);  // default attributes, running at once
  if (t->handle == nullptr) {
    delete t;
    return nullptr;
  }
  return t;
}

bool WaitForThread(PlatformThread* thread, uint32_t milliseconds) {
  return WaitForSingleObject(thread->handle, milliseconds) == WAIT_OBJECT_0;
}

void CloseThread(PlatformThread* thread) {
  if (!WaitForThread(thread, 0)) return;  // still running: never pull anything from under it
  CloseHandle(thread->handle);
  delete thread;
}

RaisedPriority ThreadPriorityUsed(const PlatformThread* thread) {
  return thread->raised.load(std::memory_order_relaxed);
}

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

#else  // POSIX

#ifndef __EMSCRIPTEN__
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct PlatformThread {
  uint32_t (*routine)(void*) = nullptr;
  void* parameter = nullptr;
  ThreadPriority priority = ThreadPriority::Normal;
  std::atomic<RaisedPriority> raised{RaisedPriority::Pending};
  std::mutex mutex;
  std::condition_variable endedSignal;
  bool ended = false;
  std::thread thread;
};

namespace {

// Real-time round-robin at the lowest real-time level is above every normally scheduled
// thread (the frame loop among them) but below a sound server's own real-time threads,
// which must run before us. Where that is not allowed (an ordinary user without a
// real-time allowance), a lower nice value is the next best thing.
RaisedPriority RaiseOwnPriority() {
#ifdef __EMSCRIPTEN__
  return RaisedPriority::None;
#else
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return RaisedPriority::RealTime;
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  for (int nice : {-10, -5, -1}) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return RaisedPriority::Nice;
  }
  return RaisedPriority::None;
#endif
}

void Run(PlatformThread* t) {
  t->raised.store(t->priority == ThreadPriority::Highest ? RaiseOwnPriority() : RaisedPriority::None,
                  std::memory_order_relaxed);
  t->routine(t->parameter);
  std::lock_guard<std::mutex> lock(t->mutex);
  t->ended = true;
  t->endedSignal.notify_all();
}

}  // namespace

PlatformThread* StartThread(uint32_t (*routine)(void*), void* parameter, ThreadPriority priority) {
  PlatformThread* t = new PlatformThread;
  t->routine = routine;
  t->parameter = parameter;
  t->priority = priority;
  try {
    t->thread = std::thread(Run, t);
  } catch (...) {  // the system could not make a thread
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
  thread->thread.join();                  // it has only its return left to do
  delete thread;
}

RaisedPriority ThreadPriorityUsed(const PlatformThread* thread) {
  return thread->raised.load(std::memory_order_relaxed);
}

void SleepMilliseconds(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

#endif  // _WIN32
