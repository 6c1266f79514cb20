// The sound ring on a PulseAudio server (or PipeWire's PulseAudio service) through libpulse,
// as desktop players speak to it. SDL's own driver for it gives the server one device
// buffer (23 ms, which a loaded desktop does not keep) and says nothing of where the server
// plays; a player that is to stay in sync with its pictures asks the server. Here:
// - the server gets a buffer of its own size (ServerBufferMilliseconds), and pulls from the
//   ring whenever it wants, in bursts of any size, on libpulse's thread;
// - the play cursor is the server's own play position (what it took, less its latency,
//   interpolated between its reports), moved on by the lead the show's song is placed
//   against, so the song is heard where the show expects it whatever the server's latency;
// - a server that goes away marks the ring lost; Restore connects again.
//
// Threads: libpulse's thread runs the callbacks, which share only atomics with the rest
// (PlayedRing's, and `lost_`). The main thread and the
// streaming thread call into libpulse under its lock, never at once.
#include "platform/sdl_pulse_ring.h"

#include <pulse/pulseaudio.h>

#include <cstring>

#include "platform/played_ring.h"
#include "platform/thread.h"

namespace {

constexpr pa_sample_spec Format{PA_SAMPLE_S16LE, SoundRate, 2};
constexpr uint32_t ConnectWaitMilliseconds = 1000;

// Called and returns with the loop locked. Waits in short steps, with the loop unlocked,
// rather than on the loop's signal, so that a server that takes the connection and never
// answers costs a second, not the show.
template <typename Waiting>
void WaitUnlockedWhile(pa_threaded_mainloop* loop, Waiting waiting) {
  for (uint32_t waited = 0; waited < ConnectWaitMilliseconds && waiting(); waited += 2) {
    pa_threaded_mainloop_unlock(loop);
    SleepMilliseconds(2);
    pa_threaded_mainloop_lock(loop);
  }
}

// Connects to the default server (never starting one) and waits for the connection; with
// the loop locked. False when the server did not answer in time.
bool ConnectContext(pa_threaded_mainloop* loop, pa_context* context) {
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
  WaitUnlockedWhile(loop, [context] {
    const pa_context_state_t state = pa_context_get_state(context);
    return state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state);
  });
  return pa_context_get_state(context) == PA_CONTEXT_READY;
}

// A PlayedRing whose player is libpulse's thread.
class PulseSoundRing : public PlayedRing {
 public:
  ~PulseSoundRing() override { Disconnect(); }
  bool Connect();

  SoundResult GetPlayCursor(uint32_t* cursor) override;
  SoundResult Play() override;
  SoundResult Restore() override;
  void Release() override { delete this; }

 private:
  void Disconnect();
  template <typename Waiting>
  void WaitWhile(Waiting waiting);
  bool Finish(pa_operation* operation);
  static void ContextState(pa_context* context, void* user);
  static void StreamState(pa_stream* stream, void* user);
  static void Write(pa_stream* stream, size_t bytes, void* user);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  // The caller's alone (main thread, then the streaming thread).
  uint32_t base_ = 0;      // `taken_` when the current stream started: its byte 0
  uint32_t position_ = 0;  // the last cursor given, as `taken_`, so that it never goes back
  bool playing_ = false;
};

void PulseSoundRing::ContextState(pa_context* context, void* user) {
  PulseSoundRing* ring = static_cast<PulseSoundRing*>(user);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) ring->lost_.store(true, std::memory_order_release);
}

void PulseSoundRing::StreamState(pa_stream* stream, void* user) {
  PulseSoundRing* ring = static_cast<PulseSoundRing*>(user);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) ring->lost_.store(true, std::memory_order_release);
}

// The server asks for `bytes`: they come from the ring at what it has taken so far, in
// whole frames, from a buffer of the server's own (no copy in between).
void PulseSoundRing::Write(pa_stream* stream, size_t bytes, void* user) {
  PulseSoundRing* ring = static_cast<PulseSoundRing*>(user);
  while (bytes >= SoundFrameBytes) {
    void* data = nullptr;
    size_t n = bytes;
    if (pa_stream_begin_write(stream, &data, &n) < 0 || data == nullptr) break;
    n = (n < bytes ? n : bytes) & ~static_cast<size_t>(SoundFrameBytes - 1);
    ring->Take(static_cast<uint8_t*>(data), static_cast<uint32_t>(n));
    if (pa_stream_write(stream, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
    bytes -= n;
  }
}

template <typename Waiting>
void PulseSoundRing::WaitWhile(Waiting waiting) {
  WaitUnlockedWhile(loop_, waiting);
}

bool PulseSoundRing::Connect() {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) return false;
  pa_threaded_mainloop_lock(loop_);
  bool ready = false;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "trelvin");
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, ContextState, this);
    // The desktop's server or none: starting one is the desktop's business.
    ready = ConnectContext(loop_, context_);
  }
  if (ready) {
    ready = false;
    stream_ = pa_stream_new(context_, "trelvin", &Format, nullptr);
    if (stream_ != nullptr) {
      pa_stream_set_state_callback(stream_, StreamState, this);
      pa_stream_set_write_callback(stream_, Write, this);
      pa_buffer_attr attr;
      attr.maxlength = static_cast<uint32_t>(-1);
      attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(ServerBufferMilliseconds * PA_USEC_PER_MSEC, &Format));
      attr.prebuf = static_cast<uint32_t>(-1);  // starts playing once its buffer is full
      attr.minreq = static_cast<uint32_t>(-1);
      attr.fragsize = static_cast<uint32_t>(-1);
      // Corked until Play: it fills its buffer from the silent ring meanwhile. Timing kept
      // up to date by the server and interpolated in between, for the play cursor.
      const pa_stream_flags_t flags = static_cast<pa_stream_flags_t>(
          PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
          PA_STREAM_AUTO_TIMING_UPDATE);
      base_ = taken_.load(std::memory_order_relaxed);  // the callbacks start with this stream
      position_ = base_ - SoundRingBytes;  // before any cursor it gives: it may start behind 0
      if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) >= 0) {
        WaitWhile([this] {
          const pa_stream_state_t state = pa_stream_get_state(stream_);
          return state != PA_STREAM_READY && PA_STREAM_IS_GOOD(state);
        });
        ready = pa_stream_get_state(stream_) == PA_STREAM_READY;
      }
    }
  }
  pa_threaded_mainloop_unlock(loop_);
  if (ready) lost_.store(false, std::memory_order_release);
  return ready;
}

void PulseSoundRing::Disconnect() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  if (stream_ != nullptr) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);  // joins libpulse's thread: no callback runs from here on
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

SoundResult PulseSoundRing::GetPlayCursor(uint32_t* cursor) {
  if (lost_.load(std::memory_order_acquire)) return SoundResult::Lost;
  RaisePlayer();
  // The server's latency is the time until the last byte written is heard, so what is
  // heard now lies that far behind what it took: before it starts playing too (then behind
  // the stream's byte 0), which is what places the song's first frame where it is heard on
  // time whatever the server's start takes.
  pa_usec_t latency = 0;
  int negative = 0;
  pa_threaded_mainloop_lock(loop_);
  const bool known = pa_stream_get_latency(stream_, &latency, &negative) >= 0;  // not before the first report
  const uint32_t taken = taken_.load(std::memory_order_acquire);  // the write index it counts from
  pa_threaded_mainloop_unlock(loop_);
  uint32_t position = position_;
  if (known) {
    const uint32_t behind = static_cast<uint32_t>(pa_usec_to_bytes(latency, &Format));
    position = (negative ? taken + behind : taken - behind) + PlacedLeadBytes;
  }
  // Never past what the server took (those bytes are still to be played from the ring),
  // and never back.
  if (static_cast<int32_t>(position - taken) > 0) position = taken;
  if (static_cast<int32_t>(position - position_) < 0) position = position_;
  position_ = position;
  *cursor = position & (SoundRingBytes - 1);
  return SoundResult::Ok;
}

// Waits (up to a second, for a server that never answers) until the operation is done.
bool PulseSoundRing::Finish(pa_operation* operation) {
  if (operation == nullptr) return false;
  WaitWhile([operation] { return pa_operation_get_state(operation) == PA_OPERATION_RUNNING; });
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return done;
}

// Starts the stream and waits for the server's timing of it, so that the first play cursor
// read (where writing starts) already knows the server's latency.
SoundResult PulseSoundRing::Play() {
  if (lost_.load(std::memory_order_acquire)) return SoundResult::Lost;
  playing_ = true;
  pa_threaded_mainloop_lock(loop_);
  const bool started = Finish(pa_stream_cork(stream_, 0, nullptr, nullptr));
  if (started) Finish(pa_stream_update_timing_info(stream_, nullptr, nullptr));
  pa_threaded_mainloop_unlock(loop_);
  return started ? SoundResult::Ok : SoundResult::Failed;
}

SoundResult PulseSoundRing::Restore() {
  if (!lost_.load(std::memory_order_acquire)) return SoundResult::Ok;
  Disconnect();
  ClearMemory();  // no callback runs now
  if (!Connect()) {
    lost_.store(true, std::memory_order_release);
    return SoundResult::Failed;  // still lost; the caller tries again later
  }
  // The server went away without being asked to stop, so the new stream carries on playing.
  if (playing_) return Play();
  return SoundResult::Ok;
}

void NoteServerName(pa_context*, const pa_server_info* info, void* user) {
  PulseServer* server = static_cast<PulseServer*>(user);
  *server = info != nullptr && info->server_name != nullptr && std::strstr(info->server_name, "PipeWire") != nullptr
                ? PulseServer::PipeWire
                : PulseServer::PulseAudio;
}

}  // namespace

PulseServer FindPulseServer() {
  PulseServer server = PulseServer::None;
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  if (loop == nullptr) return server;
  if (pa_threaded_mainloop_start(loop) < 0) {
    pa_threaded_mainloop_free(loop);
    return server;
  }
  pa_threaded_mainloop_lock(loop);
  pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "trelvin");
  if (context != nullptr) {
    if (ConnectContext(loop, context)) {
      PulseServer named = PulseServer::None;  // written on libpulse's thread, under the lock
      if (pa_operation* operation = pa_context_get_server_info(context, NoteServerName, &named)) {
        WaitUnlockedWhile(loop, [operation] { return pa_operation_get_state(operation) == PA_OPERATION_RUNNING; });
        pa_operation_unref(operation);
      }
      // A server that connects but never says what it is still plays PulseAudio's streams.
      server = named != PulseServer::None ? named : PulseServer::PulseAudio;
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_threaded_mainloop_unlock(loop);
  pa_threaded_mainloop_stop(loop);
  pa_threaded_mainloop_free(loop);
  return server;
}

SoundRing* OpenPulseSoundRing() {
  PulseSoundRing* ring = new PulseSoundRing;
  if (!ring->Connect()) {
    delete ring;
    return nullptr;
  }
  return ring;
}
