// The sound ring on a PipeWire server through PipeWire's own stream API. Through its
// PulseAudio service the show's sound would pass one more thread of the server's (the
// service's main loop, which fills the PulseAudio streams at ordinary priority and which
// the show cannot raise): held up longer than one cycle of the graph, that thread costs a
// whole cycle of silence. Here the show's own playback stream is a node of the graph:
// - its process callback runs on PipeWire's data thread in the show's process (the thread
//   the client library raises to real time where the system allows it, and that the show
//   raises as it raises the streaming thread), and takes the cycle's frames from the ring,
//   from the stream's own buffer (no copy in between);
// - the node asks for a cycle as long as the server buffer the PulseAudio ring asks for
//   (ServerBufferMilliseconds): the server caps it at its largest quantum, so the data
//   thread gets the most time a cycle can give on a loaded desktop;
// - the play cursor is the stream's own timing (pw_stream_get_time_n): what a cycle is
//   given is heard from the graph's delay after the cycle's start, and the position moves
//   on with the clock from there, moved on by the lead the show's song
//   is placed against; the ring is read that lead ahead of what the graph is given
//   (platform/cycle_feed.h), so the cursor never waits for the graph to take;
// - inactive until Play, so the server asks for nothing while the show has not started;
// - a server that goes away marks the ring lost; Restore connects again.
//
// Threads: the data thread runs the process callback, which shares only atomics with the
// rest (PlayedRing's, `lost_` and the cycle's timing below). The thread loop's thread runs
// the state and error callbacks. The main thread and the streaming thread call into
// PipeWire under the thread loop's lock, never at once.
#include "platform/sdl_pipewire_ring.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/cycle_feed.h"
#include "platform/played_ring.h"
#include "platform/sdl_pulse_ring.h"
#include "platform/thread.h"

namespace {

constexpr uint32_t ConnectWaitMilliseconds = 1000;

std::once_flag PipeWireStarted;

// A PlayedRing whose player is PipeWire's data thread.
class PipeWireSoundRing : public PlayedRing {
 public:
  ~PipeWireSoundRing() override;
  bool Start();    // the thread loop and the context
  bool Connect();  // the server and the stream

  SoundResult GetPlayCursor(uint32_t* cursor) override;
  SoundResult Play() override;
  SoundResult Restore() override;
  void Release() override { delete this; }

 private:
  void Disconnect();
  void Stop();
  template <typename Waiting>
  void WaitWhile(Waiting waiting);
  static void StreamState(void* user, pw_stream_state old, pw_stream_state state, const char* error);
  static void Process(void* user);
  static void CoreError(void* user, uint32_t id, int seq, int res, const char* message);
  static const pw_core_events CoreEvents;
  static const pw_stream_events StreamEvents;

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_hook coreListener_{};
  spa_hook streamListener_{};

  // The latest cycle, from the data thread: where what is heard stood at a moment of the
  // monotonic clock, as one value (frame-microseconds: the position in frames times a
  // million, less the moment in microseconds times the rate), so that it is read whole
  // without a lock. `cycles_` counts cycles since the stream connected.
  std::atomic<int64_t> heardOrigin_{0};
  std::atomic<uint32_t> cycles_{0};

  // The data thread's: the graph fed a lead ahead (the lead the play cursor is placed with),
  // so that the cursor never waits for the graph to take however short its cycles.
  CycleFeed<PlacedLeadBytes / SoundFrameBytes> feed_;
  bool named_ = false;

  // The caller's alone (main thread, then the streaming thread).
  uint32_t position_ = 0;  // the last cursor given, as `taken_`, so that it never goes back
  bool playing_ = false;
};

const pw_core_events PipeWireSoundRing::CoreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.error = PipeWireSoundRing::CoreError;
  return events;
}();

void PipeWireSoundRing::CoreError(void* user, uint32_t id, int, int res, const char*) {
  // The connection itself broke (the server went away); an error about one object is that
  // object's, and the stream says so through its state if it is the stream's.
  if (id == PW_ID_CORE && res == -EPIPE) static_cast<PipeWireSoundRing*>(user)->lost_.store(true, std::memory_order_release);
}

void PipeWireSoundRing::StreamState(void* user, pw_stream_state, pw_stream_state state, const char*) {
  if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
    static_cast<PipeWireSoundRing*>(user)->lost_.store(true, std::memory_order_release);
}

// The graph asks for the cycle's frames: they come from the ring, a lead behind what it has
// taken (CycleFeed), and the cycle's timing says where what is heard stands.
void PipeWireSoundRing::Process(void* user) {
  PipeWireSoundRing* ring = static_cast<PipeWireSoundRing*>(user);
  pw_buffer* buffer = pw_stream_dequeue_buffer(ring->stream_);
  if (buffer == nullptr) return;
  spa_data& data = buffer->buffer->datas[0];
  if (data.data == nullptr) {
    pw_stream_queue_buffer(ring->stream_, buffer);
    return;
  }
  if (!ring->named_) {
    // The thread is PipeWire's, but plays nothing but the show's sound: named, so that the
    // desktop's tools (and a broker) can tell it from the others.
    pthread_setname_np(pthread_self(), "trelvin-sound");
    ring->named_ = true;
  }
  uint32_t frames = data.maxsize / SoundFrameBytes;
  if (buffer->requested != 0 && buffer->requested < frames) frames = static_cast<uint32_t>(buffer->requested);

  pw_time time{};
  pw_stream_get_time_n(ring->stream_, &time, sizeof time);
  int64_t delay = 0;  // frames of the ring's rate
  if (time.rate.denom != 0) delay = time.delay * static_cast<int64_t>(time.rate.num) * SoundRate / time.rate.denom;
  const int64_t now = time.now != 0 ? time.now / 1000 : static_cast<int64_t>(MonotonicMicroseconds());
  ring->heardOrigin_.store(ring->feed_.Origin(delay, now), std::memory_order_relaxed);
  ring->feed_.Give(static_cast<uint8_t*>(data.data), frames,
                   [ring](uint8_t* out, uint32_t bytes) { ring->Take(out, bytes); });
  ring->cycles_.fetch_add(1, std::memory_order_release);  // after the ring's take: the timing goes with `taken_`
  data.chunk->offset = 0;
  data.chunk->stride = static_cast<int32_t>(SoundFrameBytes);
  data.chunk->size = frames * SoundFrameBytes;
  pw_stream_queue_buffer(ring->stream_, buffer);
}

const pw_stream_events PipeWireSoundRing::StreamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = PipeWireSoundRing::StreamState;
  events.process = PipeWireSoundRing::Process;
  return events;
}();

// Called and returns with the loop locked. Waits in short steps, with the loop unlocked, so
// that a server that takes the connection and never answers costs a second, not the show.
template <typename Waiting>
void PipeWireSoundRing::WaitWhile(Waiting waiting) {
  for (uint32_t waited = 0; waited < ConnectWaitMilliseconds && waiting(); waited += 2) {
    pw_thread_loop_unlock(loop_);
    SleepMilliseconds(2);
    pw_thread_loop_lock(loop_);
  }
}

bool PipeWireSoundRing::Start() {
  std::call_once(PipeWireStarted, [] { pw_init(nullptr, nullptr); });
  loop_ = pw_thread_loop_new("trelvin-pipewire", nullptr);
  if (loop_ == nullptr) return false;
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  return context_ != nullptr && pw_thread_loop_start(loop_) == 0;
}

bool PipeWireSoundRing::Connect() {
  pw_thread_loop_lock(loop_);
  bool ready = false;
  lost_.store(false, std::memory_order_release);
  cycles_.store(0, std::memory_order_relaxed);
  // The session's server or none: starting one is the desktop's business.
  core_ = pw_context_connect(context_, nullptr, 0);
  if (core_ != nullptr) {
    pw_core_add_listener(core_, &coreListener_, &CoreEvents, this);
    char latency[32];
    std::snprintf(latency, sizeof latency, "%u/%u", ServerBufferMilliseconds * SoundRate / 1000, SoundRate);
    char rate[32];
    std::snprintf(rate, sizeof rate, "1/%u", SoundRate);
    pw_properties* properties =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Game",
                          PW_KEY_APP_NAME, "trelvin", PW_KEY_NODE_NAME, "trelvin", PW_KEY_NODE_LATENCY, latency,
                          PW_KEY_NODE_RATE, rate, nullptr);
    stream_ = pw_stream_new(core_, "trelvin", properties);  // takes the properties
  }
  if (stream_ != nullptr) {
    pw_stream_add_listener(stream_, &streamListener_, &StreamEvents, this);
    uint8_t space[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(space, sizeof space);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16_LE;
    info.rate = SoundRate;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // Inactive until Play; the process callback on the data thread; linked to the default
    // sink by the session manager.
    const pw_stream_flags flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_INACTIVE |
                                                               PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    position_ = taken_.load(std::memory_order_relaxed) - SoundRingBytes;  // before any cursor it gives
    if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) == 0) {
      WaitWhile([this] {
        return pw_stream_get_state(stream_, nullptr) == PW_STREAM_STATE_CONNECTING &&
               !lost_.load(std::memory_order_acquire);
      });
      const pw_stream_state state = pw_stream_get_state(stream_, nullptr);
      ready = (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) &&
              !lost_.load(std::memory_order_acquire);
    }
  }
  pw_thread_loop_unlock(loop_);
  if (!ready) lost_.store(true, std::memory_order_release);
  return ready;
}

// Leaves the thread loop and the context; no callback of the stream runs from here on.
void PipeWireSoundRing::Disconnect() {
  if (loop_ == nullptr) return;
  pw_thread_loop_lock(loop_);
  if (stream_ != nullptr) {
    spa_hook_remove(&streamListener_);
    pw_stream_destroy(stream_);  // waits for a process callback under way on the data thread
    stream_ = nullptr;
  }
  if (core_ != nullptr) {
    spa_hook_remove(&coreListener_);
    pw_core_disconnect(core_);
    core_ = nullptr;
  }
  pw_thread_loop_unlock(loop_);
}

// Everything: after it no thread of PipeWire's runs for the ring.
void PipeWireSoundRing::Stop() {
  Disconnect();
  if (loop_ != nullptr) pw_thread_loop_stop(loop_);  // joins the loop's thread
  if (context_ != nullptr) pw_context_destroy(context_);  // and the data thread
  if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
  context_ = nullptr;
  loop_ = nullptr;
}

PipeWireSoundRing::~PipeWireSoundRing() { Stop(); }

SoundResult PipeWireSoundRing::GetPlayCursor(uint32_t* cursor) {
  if (lost_.load(std::memory_order_acquire)) return SoundResult::Lost;
  RaisePlayer();
  const bool known = cycles_.load(std::memory_order_acquire) != 0;
  const int64_t origin = heardOrigin_.load(std::memory_order_relaxed);
  const uint32_t taken = taken_.load(std::memory_order_acquire);  // not before the cycle it is timed by
  uint32_t position = position_;
  if (known) {
    const int64_t now = static_cast<int64_t>(MonotonicMicroseconds());
    const int64_t heard = decltype(feed_)::HeardAt(origin, now);  // frames
    position = static_cast<uint32_t>(heard) * SoundFrameBytes + PlacedLeadBytes;
  }
  // Never past what the graph took (those bytes are still to be played from the ring), and
  // never back.
  if (static_cast<int32_t>(position - taken) > 0) position = taken;
  if (static_cast<int32_t>(position - position_) < 0) position = position_;
  position_ = position;
  *cursor = position & (SoundRingBytes - 1);
  return SoundResult::Ok;
}

// Starts the stream and waits for its first cycle, so that the first play cursor read
// (where writing starts) already has the stream's timing.
SoundResult PipeWireSoundRing::Play() {
  if (lost_.load(std::memory_order_acquire)) return SoundResult::Lost;
  playing_ = true;
  pw_thread_loop_lock(loop_);
  const bool started = pw_stream_set_active(stream_, true) == 0;
  if (started) {
    WaitWhile([this] {
      return cycles_.load(std::memory_order_acquire) == 0 && !lost_.load(std::memory_order_acquire);
    });
  }
  pw_thread_loop_unlock(loop_);
  return started ? SoundResult::Ok : SoundResult::Failed;
}

SoundResult PipeWireSoundRing::Restore() {
  if (!lost_.load(std::memory_order_acquire)) return SoundResult::Ok;
  // A context whose server went away is not used again: its data thread, and the loop,
  // start afresh with the new connection, as at the start.
  Stop();
  ClearMemory();  // no callback runs now
  feed_.Clear();
  named_ = false;
  if (!Start() || !Connect()) return SoundResult::Failed;  // still lost; the caller tries again later
  // The server went away without being asked to stop, so the new stream carries on playing.
  if (playing_) return Play();
  return SoundResult::Ok;
}

}  // namespace

SoundRing* OpenPipeWireSoundRing() {
  PipeWireSoundRing* ring = new PipeWireSoundRing;
  if (!ring->Start() || !ring->Connect()) {
    delete ring;
    return nullptr;
  }
  return ring;
}
