// The single-threaded form's tasks: fibers over Asyncify, taking turns where threads
// would block. See web_tasks.h.
#include "platform/web_tasks.h"

#ifdef TRELVIN_WEB_TASKS

#include <emscripten/emscripten.h>
#include <emscripten/fiber.h>

#include <cmath>
#include <cstdlib>
#include <vector>

struct WebTask {
  emscripten_fiber_t fiber;
  uint32_t (*routine)(void*) = nullptr;
  void* parameter = nullptr;
  void* cStack = nullptr;
  void* unwindStack = nullptr;
  bool finished = false;
  std::atomic<int32_t> done{0};  // finished, as a word to wait on
  // What the task waits for: *word to differ from value, or the clock to reach `until`.
  const std::atomic<int32_t>* word = nullptr;
  int32_t value = 0;
  double until = -INFINITY;  // -INFINITY: running, or ready to
};

namespace {
// Room for the locals of every frame Asyncify saves when a task gives way; the frame loop's
// calls are not deep.
constexpr size_t UnwindStackBytes = size_t{64} << 10;

std::vector<WebTask*> Tasks;  // Tasks[0] is main
WebTask* Current = nullptr;

bool Ready(const WebTask* task, double now) {
  if (task->finished) return false;
  if (task->word != nullptr && task->word->load(std::memory_order_acquire) != task->value) return true;
  return now >= task->until;
}

// The next task after the current one, in turn, that may go on; null when none.
WebTask* NextReady(double now) {
  size_t at = 0;
  while (Tasks[at] != Current) ++at;
  for (size_t step = 1; step < Tasks.size(); ++step) {
    WebTask* task = Tasks[(at + step) % Tasks.size()];
    if (Ready(task, now)) return task;
  }
  return nullptr;
}

void SwitchTo(WebTask* next) {
  WebTask* self = Current;
  Current = next;
  emscripten_fiber_swap(&self->fiber, &next->fiber);
}

// Hands the page's thread back to the browser for up to `milliseconds` (negative: until
// woken); the page's trelvinWakeShow ends it early.
EM_ASYNC_JS(void, GiveWay, (double milliseconds), {
  await new Promise((resolve) => {
    let timer = 0;
    const done = () => {
      clearTimeout(timer);
      Module.trelvinWakeShow = null;
      resolve();
    };
    if (milliseconds >= 0) timer = setTimeout(done, milliseconds);
    Module.trelvinWakeShow = done;
  });
});

void Entry(void* argument) {
  WebTask* task = static_cast<WebTask*>(argument);
  task->routine(task->parameter);
  WebTaskExit();
}
}  // namespace

void WebTasksInit() {
  WebTask* main = new WebTask;
  main->unwindStack = std::malloc(UnwindStackBytes);
  if (main->unwindStack == nullptr) std::abort();  // at start, before anything else is taken
  emscripten_fiber_init_from_current_context(&main->fiber, main->unwindStack, UnwindStackBytes);
  Tasks.push_back(main);
  Current = main;
}

WebTask* WebStartTask(uint32_t (*routine)(void*), void* parameter, size_t stackBytes) {
  WebTask* task = new WebTask;
  task->routine = routine;
  task->parameter = parameter;
  task->cStack = std::aligned_alloc(16, (stackBytes + 15) / 16 * 16);
  task->unwindStack = std::malloc(UnwindStackBytes);
  if (task->cStack == nullptr || task->unwindStack == nullptr) {
    std::free(task->cStack);
    std::free(task->unwindStack);
    delete task;
    return nullptr;
  }
  emscripten_fiber_init(&task->fiber, Entry, task, task->cStack, stackBytes, task->unwindStack,
                        UnwindStackBytes);
  Tasks.push_back(task);
  return task;
}

void WebTaskWait(const std::atomic<int32_t>* word, int32_t value, double milliseconds) {
  WebTask* self = Current;
  self->word = word;
  self->value = value;
  self->until = milliseconds < 0 ? INFINITY : emscripten_get_now() + milliseconds;
  for (;;) {
    const double now = emscripten_get_now();
    if (Ready(self, now)) break;
    if (WebTask* next = NextReady(now)) {
      SwitchTo(next);
    } else if (self != Tasks[0]) {
      SwitchTo(Tasks[0]);  // main gives the thread back to the browser
    } else {
      double earliest = INFINITY;
      for (const WebTask* task : Tasks)
        if (!task->finished && task->until < earliest) earliest = task->until;
      GiveWay(std::isinf(earliest) ? -1.0 : (earliest > now ? earliest - now : 0.0));
    }
  }
  self->word = nullptr;
  self->until = -INFINITY;
}

void WebTaskExit() {
  Current->finished = true;
  Current->done.store(1, std::memory_order_release);
  WebTask* next = NextReady(emscripten_get_now());
  SwitchTo(next != nullptr ? next : Tasks[0]);
  std::abort();  // a finished task is never resumed
}

bool WebTaskFinished(const WebTask* task) { return task->finished; }

const std::atomic<int32_t>* WebTaskDone(const WebTask* task) { return &task->done; }

void WebTaskFree(WebTask* task) {
  if (task == nullptr || !task->finished) return;
  for (size_t i = 0; i < Tasks.size(); ++i) {
    if (Tasks[i] == task) {
      Tasks.erase(Tasks.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  std::free(task->cStack);
  std::free(task->unwindStack);
  delete task;
}

#endif
