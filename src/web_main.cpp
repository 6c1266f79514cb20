// The show's entry in a web page. This thread (a worker: the page's own thread never
// blocks) decodes the song, then waits for the page's start click and runs the show on a
// thread of its own. A run ends by ending that thread (the web backend's ExitProcess),
// wherever it was; this thread then gives back everything the run made, tells the page,
// which shows its end screen, and waits for "play again" to run it once more. The next
// run starts from the same state as the first (RunShow starts the run afresh).
#include <pthread.h>

#include "platform/web_platform.h"
#include "shell/shell.h"
#include "show/builtin_song.h"
#include "show/run_state.h"
#include "show/show.h"

namespace {
// The show's stack: the frame loop and the player keep sizeable arrays on it.
constexpr size_t ShowStackBytes = size_t{8} << 20;

void* RunShowThread(void* options) {
  RunShow(*static_cast<const ShowOptions*>(options));
  // RunShow returns only when the screen could not be opened.
  ThePlatform->ExitProcess(FailureExitCode);
}

void SetState(int32_t state) {
  WebSharedBlock()[WebState].store(state, std::memory_order_release);
  WebNotify(WebState);
}
}  // namespace

int main() {
  static WebPlatform platform;
  ThePlatform = &platform;
  BuiltinModuleImage();  // the samples are decoded before the click, not after it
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

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, ShowStackBytes);
    pthread_t show;
    const bool started = pthread_create(&show, &attributes, RunShowThread, &options) == 0;
    pthread_attr_destroy(&attributes);
    if (started) {
      pthread_join(show, nullptr);
    } else {
      shared[WebExitCode].store(FailureExitCode);
    }
    FinishRun();
  }
}
