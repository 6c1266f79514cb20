// The show's entry in a web page. This thread (a worker: the page's own thread never
// blocks) decodes the song, then waits for the page's start click and runs the show on a
// thread of its own. A run ends by ending that thread (the web backend's ExitProcess),
// wherever it was; this thread then gives back everything the run made, tells the page,
// which shows its end screen, and waits for "play again" to run it once more. The next
// run starts from the same state as the first (RunShow starts the run afresh).
//
// Without shared memory (the single-threaded form) this is the page's own thread and the
// run's thread is a task beside it (platform/web_tasks.h); everything else is the same.
#ifdef __EMSCRIPTEN_PTHREADS__
#include <pthread.h>
#endif

#include <vector>

#include "platform/rgba_row.h"
#include "platform/web_platform.h"
#include "shell/shell.h"
#include "show/builtin_song.h"
#include "show/offline.h"
#include "show/run_state.h"
#include "show/show.h"

namespace {
// The show's stack: the frame loop and the player keep sizeable arrays on it.
constexpr size_t ShowStackBytes = size_t{8} << 20;

[[noreturn]] void RunShowOnce(const ShowOptions& options) {
  RunShow(options);
  // RunShow returns only when the screen could not be opened.
  ThePlatform->ExitProcess(FailureExitCode);
}

#ifdef TRELVIN_WEB_TASKS
uint32_t RunShowTask(void* options) { RunShowOnce(*static_cast<const ShowOptions*>(options)); }

// Runs the show to its end on a task of its own; false if it could not be started.
bool RunToEnd(ShowOptions* options) {
  WebTask* show = WebStartTask(RunShowTask, options, ShowStackBytes);
  if (show == nullptr) return false;
  WebTaskWait(WebTaskDone(show), 0, -1);
  WebTaskFree(show);
  return true;
}
#else
void* RunShowThread(void* options) { RunShowOnce(*static_cast<const ShowOptions*>(options)); }

bool RunToEnd(ShowOptions* options) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, ShowStackBytes);
  pthread_t show;
  const bool started = pthread_create(&show, &attributes, RunShowThread, options) == 0;
  pthread_attr_destroy(&attributes);
  if (started) pthread_join(show, nullptr);
  return started;
}
#endif

// The browser compiles a page's WebAssembly in two tiers: quick code first, and the
// optimised code of a function only once that function has run for a while. Without a
// warm-up the show's first passes, and the first pass of every later effect, run on the
// quick code at several times the cost. So before the page offers the start, the show draws
// a pass in each of its parts (twice, so each kernel has run long enough to be optimised)
// offline, with reduced flashing for the last ones so the flash limiter is warm too, and
// converts an image to RGBA. The offline show owns the run's state only while it lives;
// every run starts afresh after it.
void WarmUp() {
  constexpr int32_t Times[] = {0,     500,   5000,   13600,  19999,  20500,  21000,
                               34000, 45000, 59700,  67000,  74000,  99000,  110000,
                               126000, 150020, 159650, 165000, 179990};
  {
    OfflineShow show;
    for (int32_t t : Times) {
      show.DrawPass(t);
      show.DrawPass(t + 20);
    }
  }
  {
    ShowOptions reduced;
    reduced.reduceFlashing = true;
    OfflineShow show(nullptr, reduced);
    for (int32_t t = 50000; t < 50080; t += 20) show.DrawPass(t);
  }
  std::vector<uint32_t> image(640 * 480);
  std::vector<uint8_t> rgba(image.size() * 4);
  for (int32_t i = 0; i < 4; ++i) {
    for (int32_t y = 0; y < 480; ++y) ConvertRowRgba(rgba.data() + y * 640 * 4, image.data() + y * 640, 640);
  }
}

void SetState(int32_t state) {
  WebSharedBlock()[WebState].store(state, std::memory_order_release);
  WebNotify(WebState);
}
}  // namespace

int main() {
  static WebPlatform platform;
  ThePlatform = &platform;
#ifdef TRELVIN_WEB_TASKS
  WebTasksInit();
  // The decoding and the warm-up below hold the page's thread for a while: first a turn
  // for the browser, to show the page.
  WebWaitWhile(WebState, WebStateLoading, 1);
#endif
  BuiltinModuleImage();  // the samples are decoded before the click, not after it
  WarmUp();
  std::atomic<int32_t>* shared = WebSharedBlock();
  for (int32_t run = 0;; ++run) {
    SetState(run == 0 ? WebStateReady : WebStateEnded);
    for (int32_t requests = shared[WebStartRequests].load(); requests <= run;
         requests = shared[WebStartRequests].load())
      WebWaitWhile(WebStartRequests, requests, -1);

    platform.ResetForRun();
    ShowOptions options;
    options.reduceFlashing = shared[WebReduceFlashing].load() != 0;
    shared[WebRuns].store(run + 1);
    SetState(WebStateRunning);

    if (!RunToEnd(&options)) shared[WebExitCode].store(FailureExitCode);
    FinishRun();
  }
}
