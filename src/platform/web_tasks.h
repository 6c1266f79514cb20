// Threads for the page's single-threaded form: where a browser or a host withholds shared
// memory, the show runs in the page's own thread, compiled without threads but with
// Asyncify, and each of its threads (the frame loop, the streaming thread) is a fiber of
// its own. A task runs until it waits; then the next one that may go on runs, and when
// none may, the page's thread goes back to the browser (its frames, input, timers) until
// the earliest time a task waits for or until the page wakes the show. The tasks take
// turns exactly where threads would block, so the show's code runs unchanged.
//
// The task that entered first (main) is the only one that ever hands the page's thread
// back to the browser; the others swap to it when nothing is ready.
#pragma once

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define TRELVIN_WEB_TASKS 1

#include <atomic>
#include <cstddef>
#include <cstdint>

struct WebTask;

// Makes the calling context (main) the first task. Once, before any other call here.
void WebTasksInit();
// Starts routine(parameter) as a new task with a stack of `stackBytes`; it first runs at
// the caller's next wait. Null when its stacks cannot be had.
WebTask* WebStartTask(uint32_t (*routine)(void*), void* parameter, size_t stackBytes);
// Lets the other tasks run until *word differs from `value` (null: never) or `milliseconds`
// have passed (negative: no limit).
void WebTaskWait(const std::atomic<int32_t>* word, int32_t value, double milliseconds);
// Ends the calling task, which must not be main, wherever it is.
[[noreturn]] void WebTaskExit();
bool WebTaskFinished(const WebTask* task);
// A word that turns from 0 to 1 when the task ends, to wait on.
const std::atomic<int32_t>* WebTaskDone(const WebTask* task);
// Gives back a finished task's stacks.
void WebTaskFree(WebTask* task);

#endif
