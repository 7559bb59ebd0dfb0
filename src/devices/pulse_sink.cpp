#include "devices/pulse_sink.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace landline {

namespace {

// Holds the mainloop lock; the callbacks run with it held by the mainloop thread.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop;
};

// A lost stream is tried again this long after; an attempt that has not worked after this
// long is given up.
constexpr double kRetrySeconds = 1.0;
constexpr double kAttemptSeconds = 5.0;
// The most silence put ahead of a sound that starts a paused stream.
constexpr double kMaxLeadSeconds = 0.05;

void drop(pa_operation* op) {
  if (op) pa_operation_unref(op);
}

struct Timeout {
  pa_threaded_mainloop* loop;
  bool expired = false;
};

void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
  auto* t = static_cast<Timeout*>(data);
  t->expired = true;
  pa_threaded_mainloop_signal(t->loop, 0);
}

// The program writes no file. Where the user has no sound cookie, libpulse would make one in
// the home folder; a throwaway cookie of zeros authenticates no worse (no server knows a new
// cookie; a local one takes the user's credentials), and one the user has is used as always.
pa_context* newContext(pa_mainloop_api* api) {
  pa_context* context = pa_context_new(api, "landline");
  if (!context || std::getenv("PULSE_COOKIE")) return context;
  namespace fs = std::filesystem;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::vector<fs::path> cookies;  // where libpulse looks for one
  if (configHome && *configHome) cookies.push_back(fs::path(configHome) / "pulse" / "cookie");
  if (home && *home) {
    for (const char* name : {".config/pulse/cookie", ".pulse/cookie", ".pulse-cookie"}) {
      cookies.push_back(fs::path(home) / name);
    }
  }
  std::error_code ec;
  for (const fs::path& cookie : cookies) {
    if (fs::exists(cookie, ec)) return context;
  }
  pa_context_load_cookie_from_file(context, "/dev/zero");  // read in full: never written
  return context;
}

}  // namespace

PulseSink::PulseSink(SystemClock& clock, Options o) : options(o), timeline(clock, o.sampleRate) {
  quietAudioLibraries();
  loop = pa_threaded_mainloop_new();
  if (!loop) throw std::runtime_error("PulseAudio: cannot create a mainloop");
  api = pa_threaded_mainloop_get_api(loop);
  context = newContext(api);
  if (!context) {
    close();
    throw std::runtime_error("PulseAudio: cannot create a context");
  }
  pa_context_set_state_callback(context, onContextState, this);

  std::string error;
  {
    LoopLock lock(loop);
    // Never start a server: where none runs, the next device is tried.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      error = pa_strerror(pa_context_errno(context));
    } else if (pa_threaded_mainloop_start(loop) < 0) {
      error = "cannot start the mainloop thread";
    }
  }
  if (error.empty()) {
    LoopLock lock(loop);
    Timeout timeout{loop};
    pa_time_event* timer = pa_context_rttime_new(
        context, pa_rtclock_now() + static_cast<pa_usec_t>(o.connectTimeoutSeconds * 1e6),
        onTimeout, &timeout);

    if (!timer) timeout.expired = true;  // without a timer, do not wait at all
    auto waitFor = [&](auto ready, auto broken) {
      while (!ready() && !broken() && !timeout.expired) pa_threaded_mainloop_wait(loop);
      return ready();
    };
    auto contextState = [&] { return pa_context_get_state(context); };
    if (!waitFor([&] { return contextState() == PA_CONTEXT_READY; },
                 [&] { return !PA_CONTEXT_IS_GOOD(contextState()); })) {
      error =
          timeout.expired ? "no answer from the server" : pa_strerror(pa_context_errno(context));
    } else if (error = startStream(); error.empty()) {
      auto streamState = [&] { return pa_stream_get_state(stream); };
      if (!waitFor([&] { return streamState() == PA_STREAM_READY; },
                   [&] { return !PA_STREAM_IS_GOOD(streamState()); })) {
        error = timeout.expired ? "the playback stream did not start"
                                : pa_strerror(pa_context_errno(context));
      }
    }
    if (timer) api->time_free(timer);
    if (error.empty()) opened = true;
  }
  if (!error.empty()) {
    close();
    throw std::runtime_error("PulseAudio: " + error);
  }
}

std::string PulseSink::startStream() {
  pa_sample_spec format{PA_SAMPLE_S16LE, options.sampleRate, 1};
  stream = pa_stream_new(context, "Morse code", &format, nullptr);
  if (!stream) return pa_strerror(pa_context_errno(context));
  pa_stream_set_state_callback(stream, onStreamState, this);
  pa_stream_set_write_callback(stream, onWrite, this);
  pa_stream_set_underflow_callback(stream, onUnderflow, this);
  pa_buffer_attr attr = bufferFor(options.latencyMs, options.requestMs, format);
  auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                     PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
  corked = true;
  if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
    return pa_strerror(pa_context_errno(context));
  return "";
}

// Each request wakes this process and the server: they come a minreq apart, so that is kept
// as large as the buffer allows. A key's sound does not wait for one (see startNow).
pa_buffer_attr PulseSink::bufferFor(std::uint32_t latencyMs, std::uint32_t minreqMs,
                                    const pa_sample_spec& format) {
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(latencyMs * 1000ull, &format));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(minreqMs * 1000ull, &format));
  attr.fragsize = static_cast<std::uint32_t>(-1);
  return attr;
}

void PulseSink::dropStream() {
  if (!stream) return;
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

void PulseSink::dropContext() {
  dropStream();
  if (!context) return;
  pa_context_set_state_callback(context, nullptr, nullptr);
  pa_context_disconnect(context);
  pa_context_unref(context);
  context = nullptr;
}

// The stream or the server is gone: the clock keeps the pace, and a new stream is tried.
void PulseSink::lost(pa_context* c) {
  timeline.fail(std::string("PulseAudio: ") + pa_strerror(pa_context_errno(c)));
  if (!opened) return;  // still opening: the constructor reports it
  if (reopening) {
    reopening = false;  // this attempt is over; the next sound schedules another
    return;
  }
  scheduleReopen(kRetrySeconds);
}

void PulseSink::scheduleReopen(double afterSeconds) {
  if (retryTimer) return;
  timeval at{};
  pa_gettimeofday(&at);
  pa_timeval_add(&at, static_cast<pa_usec_t>(std::max(afterSeconds, 0.0) * 1e6));
  retryTimer = api->time_new(api, &at, onRetry, this);
}

void PulseSink::onRetry(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  api->time_free(e);
  sink->retryTimer = nullptr;
  sink->reopen();
}

void PulseSink::reopen() {
  lastAttemptMicros = pa_rtclock_now();
  // An attempt that never finished (a server that does not answer) starts from scratch.
  bool stale = reopening;
  reopening = true;
  dropStream();
  if (context && (stale || pa_context_get_state(context) != PA_CONTEXT_READY)) dropContext();
  if (context) {
    if (!startStream().empty()) reopening = false;
    return;
  }
  context = newContext(api);
  if (!context) {
    reopening = false;
    return;
  }
  pa_context_set_state_callback(context, onContextState, this);
  // The stream follows once the context is ready; never start a server.
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    dropContext();
    reopening = false;
  }
}

PulseSink::~PulseSink() {
  close();
}

void PulseSink::close() {
  if (loop) {
    {
      LoopLock lock(loop);
      opened = false;
      if (retryTimer) api->time_free(retryTimer);
      retryTimer = nullptr;
      dropContext();
    }
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
  }
}

void PulseSink::onContextState(pa_context* c, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  pa_context_state_t state = pa_context_get_state(c);
  if (!PA_CONTEXT_IS_GOOD(state)) {
    sink->lost(c);
  } else if (state == PA_CONTEXT_READY && sink->reopening && !sink->stream) {
    if (!sink->startStream().empty()) sink->reopening = false;
  }
  pa_threaded_mainloop_signal(sink->loop, 0);
}

void PulseSink::onStreamState(pa_stream* s, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  pa_stream_state_t state = pa_stream_get_state(s);
  if (!PA_STREAM_IS_GOOD(state)) {
    sink->lost(pa_stream_get_context(s));
  } else if (state == PA_STREAM_READY && sink->reopening) {
    // Back: the next sound plays on the new stream.
    sink->reopening = false;
    sink->timeline.recover();
  }
  pa_threaded_mainloop_signal(sink->loop, 0);
}

void PulseSink::onUnderflow(pa_stream* s, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  ++sink->underflows;
  // The machine did not keep up with so small a buffer: make it larger, up to a limit, so that
  // a busy machine drops out once and then plays on.
  const pa_buffer_attr* current = pa_stream_get_buffer_attr(s);
  const pa_sample_spec* format = pa_stream_get_sample_spec(s);
  if (!current || !format) return;
  auto limit =
      static_cast<std::uint32_t>(pa_usec_to_bytes(sink->options.maxLatencyMs * 1000ull, format));
  if (current->tlength >= limit) return;
  pa_buffer_attr attr = *current;
  attr.tlength = std::min(limit, 2 * current->tlength);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  drop(pa_stream_set_buffer_attr(s, &attr, nullptr, nullptr));
}

void PulseSink::onWrite(pa_stream* s, std::size_t bytes, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  // A paused stream is left empty: the next sound is written into it the moment it comes.
  if (sink->corked) return;
  sink->fill(s, bytes);
  if (sink->timeline.mayPause()) {
    // Drop the silence it holds now: it would only delay the next sound.
    sink->corked = true;
    drop(pa_stream_cork(s, 1, nullptr, nullptr));
    drop(pa_stream_flush(s, nullptr, nullptr));
  }
}

void PulseSink::fill(pa_stream* s, std::size_t bytes, double aheadSeconds) {
  const std::uint32_t rate = options.sampleRate;
  timeline.noteRequest(bytes / sizeof(std::int16_t));
  while (bytes >= sizeof(std::int16_t)) {
    void* data = nullptr;
    std::size_t n = bytes;
    if (pa_stream_begin_write(s, &data, &n) < 0 || !data) break;
    n -= n % sizeof(std::int16_t);
    std::size_t frames = n / sizeof(std::int16_t);
    // Until the server has sent timing, assume the whole buffer is ahead of these frames.
    pa_usec_t latency = 0;
    int negative = 0;
    double ahead = aheadSeconds >= 0 ? aheadSeconds
                   : pa_stream_get_latency(s, &latency, &negative) == 0 && !negative
                       ? static_cast<double>(latency) / 1e6
                       : 2.0 * options.latencyMs / 1000.0;
    if (aheadSeconds >= 0) aheadSeconds += static_cast<double>(frames) / rate;
    timeline.render(static_cast<std::int16_t*>(data), frames,
                    ahead + static_cast<double>(frames) / rate);
    if (pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
    bytes -= n;
  }
}

void PulseSink::enqueue(const SoundSegment& segment) {
  LoopLock lock(loop);
  // A sound into a running stream that is quiet (a key a moment after the last) would wait
  // behind the silence the stream holds: that is dropped, and the sound goes in at once.
  bool quiet = stream && !corked && timeline.idle();
  if (timeline.enqueue(segment) && corked && stream) {
    corked = false;
    startNow();
  } else if (quiet && !timeline.stats().failed) {
    // Paused and run again at once: the server then mixes the sound in from the moment the
    // sink plays, where after a flush alone it would wait behind what the sink rendered.
    drop(pa_stream_cork(stream, 1, nullptr, nullptr));
    drop(pa_stream_flush(stream, nullptr, nullptr));
    startNow();
  }
  // Lost (or found stalled by the timeline): try again while sounds are played, at most once
  // a second, and give up on an attempt that hangs.
  if (opened && !retryTimer && timeline.stats().failed) {
    double sinceSeconds = static_cast<double>(pa_rtclock_now() - lastAttemptMicros) / 1e6;
    if (!reopening || sinceSeconds > kAttemptSeconds) scheduleReopen(kRetrySeconds - sinceSeconds);
  }
}

// The sound goes into the paused stream, which holds nothing, now; then the stream runs. When
// it runs again, the server mixes it in from the moment the sink is playing, yet what the
// sink had already rendered ahead of that moment is not taken back, so that much of the start
// is never heard: silence of the sink's latency goes first, and the sound is whole.
void PulseSink::startNow() {
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  const pa_sample_spec* format = pa_stream_get_sample_spec(stream);
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream);
  // The server holds nothing of this stream now: a whole buffer goes in.
  std::size_t room = pa_stream_writable_size(stream);
  if (room == static_cast<std::size_t>(-1)) room = 0;
  if (attr) room = std::max<std::size_t>(room, attr->tlength);
  double leadSeconds = 0;
  if (timing && format) {
    auto limit = static_cast<pa_usec_t>(kMaxLeadSeconds * 1e6);
    // The most the sink renders ahead is its configured latency; what it reported last may
    // be less than it holds now.
    pa_usec_t ahead = std::max(timing->sink_usec, timing->configured_sink_usec);
    std::size_t lead = pa_usec_to_bytes(std::min(ahead, limit), format);
    lead -= lead % sizeof(std::int16_t);
    if (lead > 0) {
      std::vector<std::int16_t> silence(lead / sizeof(std::int16_t));
      if (pa_stream_write(stream, silence.data(), lead, nullptr, 0, PA_SEEK_RELATIVE) == 0) {
        room = room > lead ? room - lead : 0;
        leadSeconds = static_cast<double>(pa_bytes_to_usec(lead, format)) / 1e6;
      }
    }
  }
  // Only the lead is ahead of the sound: the server's own timing, after a flush, is not.
  if (room > 0) fill(stream, room, leadSeconds);
  drop(pa_stream_cork(stream, 0, nullptr, nullptr));
}

void PulseSink::stop() {
  LoopLock lock(loop);
  if (timeline.stop() && stream) drop(pa_stream_flush(stream, nullptr, nullptr));
}

PulseSink::Stats PulseSink::stats() {
  LoopLock lock(loop);
  Stats st;
  if (stream) {
    if (const pa_buffer_attr* a = pa_stream_get_buffer_attr(stream)) {
      st.tlengthBytes = a->tlength;
      st.minreqBytes = a->minreq;
      st.prebufBytes = a->prebuf;
    }
  }
  StreamTimeline::Stats t = timeline.stats();
  st.largestRequest = t.largestRequest;
  st.marginSamples = t.marginSamples;
  st.failed = t.failed;
  st.underflows = underflows;
  return st;
}

}  // namespace landline
