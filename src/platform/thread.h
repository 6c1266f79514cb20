// Threads for the platform layer: a worker started at once, optionally at raised priority,
// that can be waited for with a time-out and left running if it does not end. On POSIX
// systems it is built on the standard library's threads, the priority coming from the
// system's scheduler; on Windows on the system's own threads (CreateThread,
// SetThreadPriority, WaitForSingleObject).
#pragma once

#include <cstdint>

struct PlatformThread;  // opaque; owned by whoever started the thread

enum class ThreadPriority : int32_t {
  Normal,
  Highest,  // above the threads that draw: real-time where allowed, else a lower nice value;
            // THREAD_PRIORITY_HIGHEST on Windows
};

// How a thread's priority was raised, as far as the system allowed.
enum class RaisedPriority : int32_t {
  None,      // not asked, or nothing was allowed
  Pending,   // the thread has not got that far yet
  RealTime,  // round-robin real-time scheduling at its lowest level
  Nice,      // normal scheduling with a lower nice value
  Highest,   // Windows: THREAD_PRIORITY_HIGHEST
};

// Starts routine(parameter) on a new thread at once; null if no thread could be made. A
// thread asked to run at Highest raises its own priority before it calls the routine.
PlatformThread* StartThread(uint32_t (*routine)(void*), void* parameter, ThreadPriority priority);
// Waits up to `milliseconds` for the thread to end; true once it has. Never blocks longer.
bool WaitForThread(PlatformThread* thread, uint32_t milliseconds);
// Frees a thread that has ended (WaitForThread said so). A thread still running must not
// be closed: it is left alone, and with it whatever it uses.
void CloseThread(PlatformThread* thread);
RaisedPriority ThreadPriorityUsed(const PlatformThread* thread);
// Sleeps the calling thread for real, whatever clock the platform shows the show.
void SleepMilliseconds(uint32_t milliseconds);
// Microseconds from an arbitrary start, on any thread; never goes back. The real clock, not
// the one the platform shows the show.
uint64_t MonotonicMicroseconds();

// The calling thread's id as the system knows it (Linux and Windows thread ids); 0 where
// threads have none (a web page's workers).
int64_t CurrentThreadId();
// Raises any thread of this process, not only the caller, as a thread started at Highest is
// raised: real-time where allowed, else a lower nice value (THREAD_PRIORITY_HIGHEST on
// Windows). Where the system refuses both, the desktop's broker is asked (see below).
// For threads made by others, such as a sound library's device thread.
RaisedPriority RaiseThreadPriority(int64_t thread);
// A desktop service that grants ordinary users real-time or raised priority (RealtimeKit
// over D-Bus). A backend that can reach one installs it; it is asked only where the
// system's own calls are refused, first for real-time, then for a lower nice value. Returns
// true if granted. Null (the default) asks nothing.
using PriorityBroker = bool (*)(int64_t thread, bool realTime);
void SetPriorityBroker(PriorityBroker broker);
