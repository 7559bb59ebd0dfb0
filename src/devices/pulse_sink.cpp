#include "devices/pulse_sink.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/forever.hpp"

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

// A lost stream is tried again this long after, while sounds are played.
constexpr double kRetrySeconds = 1.0;

// Buffers, in ms. Without latency adjustment the server runs the sink at about
// tlength - 2 * minreq, and wakes at that latency, and it asks for more every minreq: for
// practice 200 ms and seldom asked, so that beyond one wake-up for each sound written the
// server wakes some five times a second (at 100 ms its rendering cost as much as the sounds);
// for a hand key on a sink that cannot take back what it rendered, 10 ms. Where it can (the
// rewind path) a large buffer costs it nothing and a key edge is written just ahead of the
// play position.
using Buffer = PulseSink::Buffer;
constexpr Buffer kPracticeBuffer{1100, 450, 1.0};
constexpr Buffer kKeyingBuffer{50, 20, 0.07};
constexpr Buffer kRewindBuffer{500, 100, 0.6};

// What a sound placed from idle needs beyond the sink's latency to reach the server before
// the sink renders it: a key edge is written at once; a practice sound waits for a deadline,
// which a loaded machine may keep it waiting past a little.
constexpr double kKeyingSafetySeconds = 0.004;
constexpr double kPracticeSafetySeconds = 0.012;
constexpr double kRewindLeadSeconds = 0.005;
// A sound still joins the last one this close to where the sink renders.
constexpr double kJoinSafetySeconds = 0.004;
// Timing replies taken before the stream's clock is trusted, and how soon a reply from a
// stream not yet playing is asked again.
constexpr unsigned kTimingReplies = 3;
constexpr pa_usec_t kTimingRetryMicros = 2000;
// PipeWire moves the read index a whole period at a time, and holds it still while the
// stream is being linked. Only a reply from soon after a move pins the clock, so a stream
// whose read index has not yet moved is asked again this soon; the clock may come out up to
// this much late, which the lead covers. A frame is drawn no sooner than the moment the
// clock gives it less the sink's latency, so a key edge needs little beyond that.
constexpr pa_usec_t kPipeWireRetryMicros = 250;
constexpr double kPipeWireClockSeconds = 0.0005;
constexpr double kPipeWireKeyingSafetySeconds = 0.003;

void drop(pa_operation* op) {
  if (op) pa_operation_unref(op);
}

// The server stamps its timing with the wall clock; the program's clock is monotonic.
double toMonotonic(const timeval& wall) {
  timespec realNow{};
  clock_gettime(CLOCK_REALTIME, &realNow);
  double mono = monotonicNow();
  double real = static_cast<double>(realNow.tv_sec) + realNow.tv_nsec / 1e9;
  double stamp = static_cast<double>(wall.tv_sec) + wall.tv_usec / 1e6;
  return mono - (real - stamp);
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

// Whole speaker periods nearest to a length of time; none for a time already past.
std::uint32_t periodsOf(double seconds) {
  if (seconds <= 0) return 0;
  return static_cast<std::uint32_t>(std::lround(seconds / kSpeakerPeriodSeconds));
}

}  // namespace

PulseSink::PulseSink(SystemClock& systemClock, Options o)
    : clock(systemClock),
      options(std::move(o)),
      rate(options.sampleRate),
      renderer(options.sampleRate),
      fallback(systemClock, false) {
  quietAudioLibraries();
  loop = pa_threaded_mainloop_new();
  if (!loop) throw std::runtime_error("PulseAudio: cannot create a mainloop");
  api = pa_threaded_mainloop_get_api(loop);

  std::string error;
  {
    LoopLock lock(loop);
    openContext();
    if (!context) error = "cannot connect";
    else if (pa_threaded_mainloop_start(loop) < 0) error = "cannot start the mainloop thread";
  }
  // Waits where the program waits, so that a signal is taken at once; a server that takes
  // the connection and never answers costs only the timeout.
  double deadline = clock.nowSeconds() + options.connectTimeoutSeconds;
  while (error.empty()) {
    {
      LoopLock lock(loop);
      if (failed) {
        error = lostBecause.empty() ? "no answer from the server" : lostBecause;
        break;
      }
      if (contextReady && serverKnown && sinkKnown) break;
    }
    if (clock.nowSeconds() >= deadline) {
      error = "no answer from the server";
      break;
    }
    try {
      waitForAnswer(wake.fd(), deadline, options.wait, clock);
    } catch (...) {  // the program ends: nothing may be left running
      pa_threaded_mainloop_stop(loop);
      dropContext();
      pa_threaded_mainloop_free(loop);
      loop = nullptr;
      throw;
    }
    wake.drain();
  }
  if (!error.empty()) {
    if (loop) {
      pa_threaded_mainloop_stop(loop);
      dropContext();
      pa_threaded_mainloop_free(loop);
      loop = nullptr;
    }
    throw std::runtime_error("PulseAudio: " + std::string(error.rfind("PulseAudio: ", 0) == 0
                                                              ? error.substr(12)
                                                              : error));
  }
  {
    LoopLock lock(loop);
    opening = false;
    failed = false;
    lostBecause.clear();
  }
  clock.watch(wake.fd(), [this] { wake.drain(); });
}

PulseSink::~PulseSink() {
  if (loop) {
    pa_threaded_mainloop_lock(loop);
    if (timer) api->time_free(timer);
    timer = nullptr;
    dropContext();
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }
  clock.unwatch(wake.fd());
}

void PulseSink::signal() {
  wake.signal();
}

// ---- connection

void PulseSink::openContext() {
  contextReady = serverKnown = sinkKnown = false;
  context = newContext(api);
  if (!context) return;
  pa_context_set_state_callback(context, onContextState, this);
  // Never start a server: where none runs, the next device is tried.
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) dropContext();
}

void PulseSink::onContextState(pa_context* c, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  pa_context_state_t state = pa_context_get_state(c);
  if (!PA_CONTEXT_IS_GOOD(state)) {
    sink->failNow(std::string("PulseAudio: ") + pa_strerror(pa_context_errno(c)));
    sink->dropContext();
  } else if (state == PA_CONTEXT_READY && !sink->contextReady) {
    sink->contextReady = true;
    drop(pa_context_get_server_info(c, onServerInfo, sink));
  }
  sink->signal();
}

void PulseSink::onServerInfo(pa_context* c, const pa_server_info* info, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  sink->serverKnown = true;
  sink->pipewire = info && info->server_name && std::strstr(info->server_name, "PipeWire");
  const char* name = info ? info->default_sink_name : nullptr;
  if (name && *name) {
    drop(pa_context_get_sink_info_by_name(c, name, onSinkInfo, sink));
  } else {
    sink->sinkKnown = true;
  }
  // Sounds that came while the server was being found are played now; keying has its stream
  // from the start.
  if ((!sink->pending.empty() || sink->keyingMode) && !sink->stream && sink->sinkKnown)
    sink->openStream();
  sink->signal();
}

void PulseSink::onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (info) {
    sink->hardwareSink = (info->flags & PA_SINK_HARDWARE) != 0;
    sink->dynamicLatency = (info->flags & PA_SINK_DYNAMIC_LATENCY) != 0;
  }
  if (eol == 0) return;
  sink->sinkKnown = true;
  if ((!sink->pending.empty() || sink->keyingMode) && !sink->stream && !sink->opening)
    sink->openStream();
  sink->signal();
}

void PulseSink::openStream() {
  if (!context || !contextReady || stream || leaving) return;
  streamForKeying = keyingMode;
  const Buffer& b = buffer();
  pa_sample_spec format{PA_SAMPLE_S16LE, options.sampleRate, 1};
  stream = pa_stream_new(context, "Morse code", &format, nullptr);
  if (!stream) {
    failNow(std::string("PulseAudio: ") + pa_strerror(pa_context_errno(context)));
    return;
  }
  pa_stream_set_state_callback(stream, onStreamState, this);
  pa_stream_set_write_callback(stream, onWrite, this);
  pa_stream_set_underflow_callback(stream, onUnderflow, this);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(b.tlengthMs * 1000ull, &format));
  attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(b.minreqMs * 1000ull, &format));
  // No prebuffering: the stream plays from the moment it is connected, silence where nothing
  // is written, so its play position keeps moving with real time.
  attr.prebuf = 0;
  attr.fragsize = static_cast<std::uint32_t>(-1);
  streamReady = originKnown = false;
  timingReplies = 0;
  firstReadIndex = -1;
  sinkLatencySeconds = 0;
  writtenEnd = 0;
  holeStarts.clear();
  renderer.stop();
  renderer.seek(0);
  edgesAwaitingTiming.clear();
  streamDeadline = clock.nowSeconds() + options.connectTimeoutSeconds;
  armTimer(streamDeadline);
  ++streamsOpened;
  if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) <
      0) {
    failNow(std::string("PulseAudio: ") + pa_strerror(pa_context_errno(context)));
  }
}

void PulseSink::dropStream() {
  if (!stream) return;
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream, nullptr, nullptr);
  if (pa_stream_get_state(stream) == PA_STREAM_CREATING) {
    // A disconnect now would do nothing: the server has not yet said it made the stream.
    pa_stream_set_state_callback(stream, onLeavingState, this);
    leaving = stream;
  } else {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }
  stream = nullptr;
  streamReady = originKnown = false;
}

void PulseSink::onLeavingState(pa_stream* s, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  pa_stream_state_t state = pa_stream_get_state(s);
  if (state == PA_STREAM_READY) {
    pa_stream_disconnect(s);  // terminated once the server has taken it down
    return;
  }
  if (PA_STREAM_IS_GOOD(state)) return;
  pa_stream_set_state_callback(s, nullptr, nullptr);
  pa_stream_unref(s);
  if (s != sink->leaving) return;
  sink->leaving = nullptr;
  // The way is clear for the stream that sounds wait for.
  if (!sink->failed && (!sink->pending.empty() || sink->keyingMode)) sink->openStream();
  sink->signal();
}

void PulseSink::dropContext() {
  dropStream();
  if (leaving) {  // goes with the connection
    pa_stream_set_state_callback(leaving, nullptr, nullptr);
    pa_stream_unref(leaving);
    leaving = nullptr;
  }
  if (!context) return;
  pa_context_set_state_callback(context, nullptr, nullptr);
  pa_context_disconnect(context);
  pa_context_unref(context);
  context = nullptr;
  contextReady = false;
}

void PulseSink::onStreamState(pa_stream* s, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  pa_stream_state_t state = pa_stream_get_state(s);
  if (!PA_STREAM_IS_GOOD(state)) {
    sink->failNow(std::string("PulseAudio: ") +
                  pa_strerror(pa_context_errno(pa_stream_get_context(s))));
    sink->dropStream();
  } else if (state == PA_STREAM_READY) {
    sink->streamReady = true;
    // The stream's clock is read from the server before anything is placed on it.
    drop(pa_stream_update_timing_info(s, onTiming, sink));
  }
  sink->signal();
}

// Frame 0 of the stream is heard at originSeconds: the server's read index less what the sink
// has rendered ahead of the play position, at the moment of the reply. The earliest of a few
// replies is kept, so that a sound is never placed where the sink has already rendered.
void PulseSink::onTiming(pa_stream* s, int success, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (s != sink->stream) return;
  const pa_timing_info* t = success ? pa_stream_get_timing_info(s) : nullptr;
  bool counted = t && t->playing && !t->read_index_corrupt && t->read_index > 0;
  if (counted && sink->pipewire) {
    // Until the read index moves, the stream is not yet drawn on with the sink's clock.
    if (sink->firstReadIndex < 0) sink->firstReadIndex = t->read_index;
    counted = t->read_index != sink->firstReadIndex;
  }
  if (counted) {
    // PipeWire's configured latency is what the stream asked for, not where the sink plays.
    auto sinkMicros = sink->pipewire ? t->sink_usec : std::max(t->sink_usec, t->configured_sink_usec);
    double sinkSeconds = static_cast<double>(sinkMicros) / 1e6;
    double origin = toMonotonic(t->timestamp) - static_cast<double>(t->read_index) / 2.0 / sink->rate +
                    static_cast<double>(t->sink_usec) / 1e6;
    if (sink->timingReplies == 0 || origin < sink->originSeconds) sink->originSeconds = origin;
    sink->sinkLatencySeconds = std::max(sink->sinkLatencySeconds, sinkSeconds);
    ++sink->timingReplies;
  }
  if (sink->timingReplies < kTimingReplies) {
    if (counted) {
      drop(pa_stream_update_timing_info(s, onTiming, sink));
    } else {
      // Not playing yet: asked again a moment later, not at once (that would keep the
      // server's threads busy answering until the stream starts).
      timeval at{};
      pa_gettimeofday(&at);
      pa_timeval_add(&at, sink->pipewire ? kPipeWireRetryMicros : kTimingRetryMicros);
      sink->api->time_new(sink->api, &at, onTimingRetry, sink);
    }
    return;
  }
  if (sink->originKnown) return;
  bool rewind = sink->rewinds();
  double safety = !sink->streamForKeying ? kPracticeSafetySeconds
                  : sink->pipewire        ? kPipeWireKeyingSafetySeconds
                                          : kKeyingSafetySeconds;
  if (sink->pipewire) safety += kPipeWireClockSeconds;
  sink->leadSeconds = sink->streamForKeying && rewind ? kRewindLeadSeconds
                                                      : sink->sinkLatencySeconds + safety;
  sink->originKnown = true;
  double now = sink->clock.nowSeconds();
  sink->placePending(now);
  sink->armTimer(now + sink->options.holdSeconds);
  sink->signal();
}

void PulseSink::onTimingRetry(pa_mainloop_api* api, pa_time_event* e, const struct timeval*,
                              void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  api->time_free(e);
  if (sink->stream && sink->streamReady && !sink->originKnown)
    drop(pa_stream_update_timing_info(sink->stream, onTiming, sink));
}

// ---- writing

double PulseSink::joinLeadSeconds() const {
  return std::min(leadSeconds, sinkLatencySeconds + kJoinSafetySeconds +
                                   (pipewire ? kPipeWireClockSeconds : 0.0));
}

double PulseSink::marginSeconds() const {
  return leadSeconds + 2 * kSpeakerPeriodSeconds;
}

// A stop while keying on a server that takes back what it rendered goes just ahead of the
// play position; elsewhere it can land no sooner than a sound could start.
double PulseSink::stopLeadSeconds() const {
  return rewinds() ? kRewindLeadSeconds : leadSeconds;
}

void PulseSink::placePending(double now) {
  if (!positioned()) return;
  auto start = static_cast<std::uint64_t>(std::ceil(std::max(0.0, frameAt(now + leadSeconds))));
  if (failed) {
    // Back on the device: the next sound goes behind what the clock still has to run.
    double end = fallback.endSeconds();
    if (end > now + leadSeconds)
      start = static_cast<std::uint64_t>(std::ceil(frameAt(end)));
    fallback.stop();
    failed = false;
    cameBack = true;
  }
  renderer.stop();
  renderer.seek(std::max(start, renderer.position()));
  if (pending.empty()) return;
  for (const SoundSegment& s : pending) {
    renderer.enqueue(s);
    noteHeard(s, timeAt(static_cast<double>(renderer.queued().back().startSample)));
  }
  pending.clear();
  pendingStarts.clear();
  lastSoundEnd = timeAt(static_cast<double>(renderer.endSample()));
  noteEdge(renderer.position());
  writeAhead(now);
}

void PulseSink::writeFrames(std::uint64_t frame, const std::int16_t* samples, std::size_t frames) {
  if (!stream || frames == 0) return;
  auto offset = static_cast<std::int64_t>(frame * sizeof(std::int16_t));
  if (pa_stream_write(stream, samples, frames * sizeof(std::int16_t), nullptr, offset,
                      PA_SEEK_ABSOLUTE) < 0)
    return;
  writtenEnd = std::max<std::uint64_t>(writtenEnd, frame + frames);
}

// PulseAudio takes back what a hardware sink with timer scheduling has rendered; a null
// sink's monitor and PipeWire keep the first rendering.
bool PulseSink::rewinds() const {
  if (pipewire) return false;
  return options.takeSinkAsRewinding || (hardwareSink && dynamicLatency);
}

const PulseSink::Buffer& PulseSink::buffer() const {
  return !streamForKeying ? kPracticeBuffer : rewinds() ? kRewindBuffer : kKeyingBuffer;
}

// What is known of the timeline goes to the server at once, up to a horizon ahead of the play
// position; a timer brings the rest of a long sound. The server's requests are no guide:
// they count the seeks of absolute writes as data.
void PulseSink::writeAhead(double now) {
  if (!positioned() || !stream) return;
  const Buffer& b = buffer();
  double limit = frameAt(now + leadSeconds + b.horizonSeconds);
  while (renderer.busy() && static_cast<double>(renderer.position()) < limit) {
    std::uint64_t from = renderer.position();
    auto room = static_cast<std::uint64_t>(limit - static_cast<double>(from)) + 1;
    std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({renderer.samplesLeft(), room, options.sampleRate / 4}));
    scratch.resize(n);
    renderer.render(scratch.data(), n);
    if (!skipsSilence(from) ||
        std::any_of(scratch.begin(), scratch.end(), [](std::int16_t v) { return v != 0; })) {
      writeFrames(from, scratch.data(), n);
    } else if (from == writtenEnd && (holeStarts.empty() || holeStarts.back() != from)) {
      holeStarts.push_back(from);
      if (holeStarts.size() > 64) holeStarts.pop_front();
    }
  }
  if (renderer.busy()) armTimer(refillSeconds());
}

// A practice's silences beyond all that was written are not written: PulseAudio plays the
// hole as silence, and each write spared is a wake-up of the server and of the mainloop
// thread. PipeWire's server would play what its ring held there before. Keying, a few
// writes a second at most, writes its silences as ever.
bool PulseSink::skipsSilence(std::uint64_t frame) const {
  return !pipewire && !streamForKeying && frame >= writtenEnd;
}

// Half the horizon before what was written runs out at the lead.
double PulseSink::refillSeconds() const {
  return timeAt(static_cast<double>(renderer.position())) - leadSeconds - buffer().horizonSeconds / 2;
}

// While keying, the server is asked where it plays just after an edge was written, so that
// the edge's lead can be told from the stream's own timing.
void PulseSink::noteEdge(std::uint64_t frame) {
  if (!streamForKeying || !stream) return;
  edgesAwaitingTiming.push_back(frame);
  drop(pa_stream_update_timing_info(stream, onEdgeTiming, this));
}

void PulseSink::onEdgeTiming(pa_stream* s, int success, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (s != sink->stream || sink->edgesAwaitingTiming.empty()) return;
  std::uint64_t frame = sink->edgesAwaitingTiming.front();
  sink->edgesAwaitingTiming.erase(sink->edgesAwaitingTiming.begin());
  const pa_timing_info* t = success ? pa_stream_get_timing_info(s) : nullptr;
  if (!t || sink->edgeAhead.size() >= 100000) return;
  double playFrame = static_cast<double>(t->read_index) / 2.0 -
                     static_cast<double>(t->sink_usec) / 1e6 * sink->rate;
  sink->edgeAhead.push_back((static_cast<double>(frame) - playFrame) / sink->rate);
}

void PulseSink::onWrite(pa_stream* s, std::size_t, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (s == sink->stream) sink->writeAhead(sink->clock.nowSeconds());
}

void PulseSink::onUnderflow(pa_stream* s, void* self) {
  // Between sounds the stream runs dry by design; counted for the benchmarks, except where
  // the server says it ran dry at a silence left unwritten.
  auto* sink = static_cast<PulseSink*>(self);
  std::int64_t at = pa_stream_get_underflow_index(s);
  auto& holes = sink->holeStarts;
  if (at >= 0 && std::find(holes.begin(), holes.end(),
                           static_cast<std::uint64_t>(at) / sizeof(std::int16_t)) != holes.end())
    return;
  ++sink->underflows;
}

// ---- the one timer: a stream that does not start, and letting the stream go when quiet

void PulseSink::armTimer(double atSeconds) {
  if (!api) return;
  if (timer && timerAt <= atSeconds && timerAt > clock.nowSeconds()) return;
  timerAt = atSeconds;
  // The mainloop's timers take the wall clock.
  timeval tv{};
  pa_gettimeofday(&tv);
  double after = std::max(0.0, atSeconds - clock.nowSeconds());
  pa_timeval_add(&tv, static_cast<pa_usec_t>(after * 1e6));
  if (timer) {
    api->time_restart(timer, &tv);
  } else {
    timer = api->time_new(api, &tv, onTimer, this);
  }
}

void PulseSink::onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  sink->timerAt = 0;
  sink->service(sink->clock.nowSeconds());
}

void PulseSink::service(double now) {
  double next = kForever;
  if (stream && !positioned()) {
    if (now >= streamDeadline) {
      failNow("PulseAudio: the playback stream did not start");
      dropStream();
    } else {
      next = streamDeadline;
    }
  }
  if (stream && positioned() && !keyingMode) {
    bool quiet = pending.empty() && (!renderer.hasTimeline() || now >= lastSoundEnd);
    double letGo = lastSoundEnd + options.holdSeconds;
    if (quiet && now >= letGo) {
      dropStream();
    } else {
      next = std::min(next, std::max(letGo, now + 0.05));
    }
  }
  if (stream && positioned() && renderer.busy()) {
    writeAhead(now);
    if (renderer.busy()) next = std::min(next, std::max(refillSeconds(), now + 0.002));
  }
  if (stream && positioned() && streamForKeying != keyingMode) dropStream();
  // While keying the server is looked for again without waiting for a key-down, so that the
  // first one after it is back is heard.
  if (failed && keyingMode && !opening) {
    if (now >= nextAttemptSeconds) {
      nextAttemptSeconds = now + kRetrySeconds;
      if (!context) {
        openContext();
      } else if (contextReady && !stream) {
        openStream();
      }
    }
    next = std::min(next, nextAttemptSeconds);
  }
  if (!std::isinf(next)) armTimer(next);
}

void PulseSink::failNow(const std::string& reason) {
  if (!failed) {
    failed = true;
    if (lostBecause.empty()) lostBecause = reason;
    // The clock runs on with what was still to be played, so the pace does not change.
    double now = clock.nowSeconds();
    fallback.stop();
    double left = 0;
    if (positioned() && renderer.hasTimeline())
      left = std::max(0.0, timeAt(static_cast<double>(renderer.endSample())) - now);
    // Sounds that waited for the stream keep the pace they had from when they came.
    if (!pending.empty()) left = std::max(left, pendingEnd - now);
    SoundSegment rest;
    rest.periods = periodsOf(left);
    if (rest.periods > 0) fallback.enqueue(rest);
    for (std::size_t i = 0; i < pending.size(); ++i) noteHeard(pending[i], pendingStarts[i]);
  }
  pending.clear();
  pendingStarts.clear();
  renderer.stop();
  nextAttemptSeconds = clock.nowSeconds() + kRetrySeconds;
  if (keyingMode && !opening) armTimer(nextAttemptSeconds);
  signal();
}

// ---- the trainer's side

void PulseSink::enqueue(const SoundSegment& segment) {
  LoopLock lock(loop);
  double now = clock.nowSeconds();
  if (failed) {
    noteHeard(segment, std::max(now, fallback.endSeconds()));  // silent, at the clock's pace
    fallback.enqueue(segment);
    // Tried again while sounds are played, at most once a second.
    if (now >= nextAttemptSeconds) {
      nextAttemptSeconds = now + kRetrySeconds;
      if (!context) {
        openContext();
      } else if (contextReady && !stream) {
        openStream();
      }
    }
    return;
  }
  if (!positioned()) {
    double start = pending.empty() ? now : std::max(now, pendingEnd);
    pending.push_back(segment);
    pendingStarts.push_back(start);
    pendingEnd = start + segment.periods * kSpeakerPeriodSeconds;
    if (!stream) {
      if (!context) openContext();
      else if (contextReady && serverKnown && sinkKnown) openStream();
    }
    return;
  }
  // Joined to the last sound wherever the sink has not yet rendered the join (the lead's own
  // safety is room for a trainer woken late); else placed the lead from now.
  double earliest = frameAt(now + leadSeconds);
  bool joins = renderer.hasTimeline() &&
               static_cast<double>(renderer.endSample()) >= frameAt(now + joinLeadSeconds());
  if (!joins) {
    renderer.stop();
    renderer.seek(std::max<std::uint64_t>(renderer.position(),
                                          static_cast<std::uint64_t>(std::ceil(earliest))));
  }
  renderer.enqueue(segment);
  noteHeard(segment, timeAt(static_cast<double>(renderer.queued().back().startSample)));
  lastSoundEnd = timeAt(static_cast<double>(renderer.endSample()));
  if (!joins) noteEdge(renderer.position());
  writeAhead(now);
}

void PulseSink::stop() {
  LoopLock lock(loop);
  double now = clock.nowSeconds();
  if (failed) {
    fallback.stop();
    noteSilenceHeard(now);
    return;
  }
  pending.clear();
  pendingStarts.clear();
  if (!positioned() || !renderer.hasTimeline()) {
    renderer.stop();
    noteSilenceHeard(now);
    return;
  }
  auto cut = static_cast<std::uint64_t>(std::ceil(frameAt(now + stopLeadSeconds())));
  noteSilenceHeard(timeAt(static_cast<double>(std::min(cut, renderer.endSample()))));
  renderer.stop();
  if (writtenEnd > cut) {
    // Silence over what was written beyond the cut.
    scratch.assign(static_cast<std::size_t>(writtenEnd - cut), 0);
    writeFrames(cut, scratch.data(), scratch.size());
    writtenEnd = cut;
    noteEdge(cut);
  }
  renderer.seek(std::min(renderer.position(), cut));
  lastSoundEnd = std::min(lastSoundEnd, timeAt(static_cast<double>(cut)));
}

bool PulseSink::readyForNext() {
  LoopLock lock(loop);
  if (failed) return fallback.readyForNext();
  if (!pending.empty()) return clock.nowSeconds() >= pendingEnd - 2 * kSpeakerPeriodSeconds;
  if (!positioned() || !renderer.hasTimeline()) return true;
  return clock.nowSeconds() >= timeAt(static_cast<double>(renderer.endSample())) - marginSeconds();
}

bool PulseSink::idle() {
  LoopLock lock(loop);
  if (failed) return fallback.idle();
  if (!pending.empty()) return clock.nowSeconds() >= pendingEnd;
  if (!positioned() || !renderer.hasTimeline()) return true;
  return clock.nowSeconds() >= timeAt(static_cast<double>(renderer.endSample()));
}

double PulseSink::readyDeadline() {
  LoopLock lock(loop);
  if (failed) return fallback.readyDeadline();
  // The eventfd wakes the waiter once placed, if that is sooner.
  if (!pending.empty()) return pendingEnd - 2 * kSpeakerPeriodSeconds;
  if (!positioned() || !renderer.hasTimeline()) return 0;
  return timeAt(static_cast<double>(renderer.endSample())) - marginSeconds();
}

double PulseSink::idleDeadline() {
  LoopLock lock(loop);
  if (failed) return fallback.idleDeadline();
  if (!pending.empty()) return pendingEnd;
  if (!positioned() || !renderer.hasTimeline()) return 0;
  return timeAt(static_cast<double>(renderer.endSample()));
}

void PulseSink::keying(bool on) {
  LoopLock lock(loop);
  if (keyingMode == on) return;
  keyingMode = on;
  // The stream made for the other use goes; keying has its stream from the start, so that
  // the first key-down does not wait for one.
  if (stream && pending.empty()) dropStream();
  if (on && !failed && !stream) openStream();
  if (on && failed) armTimer(std::max(clock.nowSeconds(), nextAttemptSeconds));
}

std::string PulseSink::lossReport() {
  LoopLock lock(loop);
  if (lostBecause.empty()) return {};
  return lossSentence(lostBecause, cameBack);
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
  st.underflows = underflows;
  st.streamsOpened = streamsOpened;
  st.failed = failed;
  st.connected = stream != nullptr;
  st.pipewire = pipewire;
  st.path = rewinds() ? Path::Rewind : Path::Recorded;
  st.leadSeconds = leadSeconds;
  st.sinkLatencySeconds = sinkLatencySeconds;
  st.edgeAheadSeconds = edgeAhead;
  return st;
}

}  // namespace landline
