// Threads. On Windows the system's own: CreateThread, SetThreadPriority with
// THREAD_PRIORITY_HIGHEST, and WaitForSingleObject for the wait with time-out. On POSIX
// systems std::thread for the thread itself, a condition variable for the wait with
// time-out (std::thread has none), and sched_setscheduler / setpriority by thread id for the
// priority, so that a thread another library made can be raised as well. In a web
// page each thread is a worker sharing the heap; the page has no say over scheduling, so
// a thread asked for at Highest runs as it is (the worklet that plays the sound ring runs
// on the browser's own audio thread anyway). A page without shared memory has one thread:
// there each thread is a task that takes turns with the others (platform/web_tasks.h).
#include "platform/thread.h"

#include "platform/web_tasks.h"

#ifdef _WIN32

#include <windows.h>

#include <atomic>
#include <chrono>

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
  const RaisedPriority raised = t->priority == ThreadPriority::Highest
                                    ? RaiseThreadPriority(CurrentThreadId())
                                    : RaisedPriority::None;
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

int64_t CurrentThreadId() { return static_cast<int64_t>(GetCurrentThreadId()); }

RaisedPriority RaiseThreadPriority(int64_t thread) {
  HANDLE handle = OpenThread(THREAD_SET_INFORMATION, FALSE, static_cast<DWORD>(thread));
  if (handle == nullptr) return RaisedPriority::None;
  const bool raised = SetThreadPriority(handle, THREAD_PRIORITY_HIGHEST) != 0;
  CloseHandle(handle);
  return raised ? RaisedPriority::Highest : RaisedPriority::None;
}

// Windows grants THREAD_PRIORITY_HIGHEST to every user: there is nothing to broker.
void SetPriorityBroker(PriorityBroker) {}

#elif defined(TRELVIN_WEB_TASKS)

#include <chrono>

struct PlatformThread {
  WebTask* task = nullptr;
};

namespace {
// The streaming thread's stack: its renderer keeps little on it.
constexpr size_t TaskStackBytes = size_t{1} << 20;
}  // namespace

PlatformThread* StartThread(uint32_t (*routine)(void*), void* parameter, ThreadPriority) {
  WebTask* task = WebStartTask(routine, parameter, TaskStackBytes);
  if (task == nullptr) return nullptr;
  return new PlatformThread{task};
}

bool WaitForThread(PlatformThread* thread, uint32_t milliseconds) {
  if (!WebTaskFinished(thread->task)) WebTaskWait(WebTaskDone(thread->task), 0, milliseconds);
  return WebTaskFinished(thread->task);
}

void CloseThread(PlatformThread* thread) {
  if (!WebTaskFinished(thread->task)) return;  // still running: never pull anything from under it
  WebTaskFree(thread->task);
  delete thread;
}

// One thread has no priorities to raise.
RaisedPriority ThreadPriorityUsed(const PlatformThread*) { return RaisedPriority::None; }
RaisedPriority RaiseThreadPriority(int64_t) { return RaisedPriority::None; }
void SetPriorityBroker(PriorityBroker) {}

void SleepMilliseconds(uint32_t milliseconds) { WebTaskWait(nullptr, 0, milliseconds); }

int64_t CurrentThreadId() { return 0; }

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

std::atomic<PriorityBroker> Broker{nullptr};

void Run(PlatformThread* t) {
  t->raised.store(t->priority == ThreadPriority::Highest ? RaiseThreadPriority(CurrentThreadId())
                                                         : RaisedPriority::None,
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

int64_t CurrentThreadId() {
#ifdef __EMSCRIPTEN__
  return 0;
#else
  thread_local const int64_t id = static_cast<int64_t>(syscall(SYS_gettid));  // one system call per thread
  return id;
#endif
}

// Real-time round-robin at the lowest real-time level is above every normally scheduled
// thread (the frame loop among them, and a build or a browser beside the show) but below a
// sound server's own real-time threads, which must run before ours. A real-time thread
// also leaves a core that a kernel thread keeps busy for another core at once, where a
// normal thread waits for it. Reset on fork: a program started from ours never inherits it.
// Where that is not allowed (an ordinary user without a real-time allowance), the desktop
// may grant it; a lower nice value is the next best thing.
RaisedPriority RaiseThreadPriority(int64_t thread) {
#ifdef __EMSCRIPTEN__
  (void)thread;
  return RaisedPriority::None;
#else
  const pid_t tid = static_cast<pid_t>(thread);
  // A thread its own library already runs in real time (a sound system's data thread, at a
  // level of its own) is raised enough: the lowest level would lower it.
  const int policy = sched_getscheduler(tid);
  if (policy >= 0 && ((policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO || (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR))
    return RaisedPriority::RealTime;
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  if (sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return RaisedPriority::RealTime;
  const PriorityBroker broker = Broker.load(std::memory_order_acquire);
  if (broker != nullptr && broker(thread, true)) return RaisedPriority::RealTime;
  for (int nice : {-10, -5, -1}) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return RaisedPriority::Nice;
  }
  if (broker != nullptr && broker(thread, false)) return RaisedPriority::Nice;
  return RaisedPriority::None;
#endif
}

void SetPriorityBroker(PriorityBroker broker) { Broker.store(broker, std::memory_order_release); }

#endif  // _WIN32

uint64_t MonotonicMicroseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}
