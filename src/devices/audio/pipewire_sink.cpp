#include "devices/audio/pipewire_sink.hpp"

#include <spa/node/io.h>
#include <spa/param/audio/format-utils.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "devices/audio/pipewire_library.hpp"
#include "devices/audio/sink_support.hpp"

namespace landline {

namespace {

constexpr std::uint32_t kRate = 48000;
// Practice asks for the graph's longest cycle (PipeWire caps it, commonly at 2048 frames);
// keying for a short one.
constexpr const char* kPracticeLatency = "2048/48000";
constexpr const char* kKeyingLatency = "256/48000";
constexpr std::size_t kLongestCycleFrames = 2048;
// A key edge goes what the graph holds ahead, and this much more for a late callback.
constexpr double kLateCallbackSeconds = 0.0015;
constexpr double kKeyingFirstLeadSeconds = 0.012;  // until the graph has said what it holds
constexpr double kRetrySeconds = 1.0;
constexpr double kIdleCheckSeconds = 0.5;
// A still key rests the stream this long after its last sound was heard. Even the short
// cycle a key needs costs a graph cycle 188 times a second, twice the whole of PulseAudio's
// keying, while a rested stream lets the graph stop. Woken by the next edge, the graph runs
// its first cycle about a millisecond later, within the lead every edge is placed at, and the
// timeline lines the first edges up from there (a larger cycle while still would not do: the
// graph never takes back what a long cycle took, so the first edge would wait for it).
constexpr double kRestAfterSeconds = 1.0;
// Only a graph that stops is worth a rest: where another stream keeps the graph running, at
// its own, longer cycle, the first edge would wait for that cycle to end. The graph's driver
// is watched: one that has not gone idle this soon after the stream rested is shared, and
// the stream wakes and keeps running, to try again this much later.
constexpr double kDriverIdleSeconds = 0.25;
constexpr double kSharedGraphSeconds = 30.0;
// After a wake the graph may finish a long cycle first: the lead is learnt again from then.
constexpr double kStaleLeadSeconds = 0.1;

struct LoopLock {
  pw_thread_loop* loop;
  explicit LoopLock(pw_thread_loop* l) : loop(l) { libpipewire().pw_thread_loop_lock(loop); }
  ~LoopLock() { libpipewire().pw_thread_loop_unlock(loop); }
};

}  // namespace

struct PipeWireSink::Impl {
  SystemClock& clock;
  StreamTimeline& timeline;
  double holdSeconds;
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  spa_hook coreListener{};
  pw_stream* stream = nullptr;
  spa_hook streamListener{};
  spa_source* timer = nullptr;
  pw_registry* registry = nullptr;  // only while the speaker is looked for
  spa_hook registryListener{};
  bool speakerSeen = false;
  EventFd done{"PipeWire"};
  int syncSeq = -1;
  bool keyingMode = false;
  bool resting = false;  // the keying stream made inactive while the key is still
  bool graphStopped = false;  // and the driver went idle meanwhile
  double restedAt = 0;
  double nextRestSeconds = 0;  // not before then: the graph was shared
  std::atomic<std::uint32_t> driverId{SPA_ID_INVALID};  // the real-time callback's own
  std::atomic<spa_io_position*> position{nullptr};
  pw_proxy* driver = nullptr;  // the driver's node, bound while the stream rests
  std::uint32_t driverBound = SPA_ID_INVALID;
  spa_hook driverListener{};
  bool failed = false;
  double nextAttemptSeconds = 0;
  double idleSince = -1;
  // The real-time callback's own.
  std::size_t largestRequest = 0;
  // What a key edge needs ahead, as the graph's cycles since the last look say. Only recent
  // cycles count: a graph another stream kept at a long cycle while this one rested runs a
  // cycle or two of it after the wake.
  std::atomic<double> cycleLead{0};
  double keyingLead = 0;  // the loop thread's, from those
  bool leadStale = false;  // woken: the cycles until the next look do not count
  double placedLead = 0;

  Impl(SystemClock& c, StreamTimeline& t, double hold) : clock(c), timeline(t), holdSeconds(hold) {}
  // Also what a constructor that gave up leaves behind.
  ~Impl() {
    if (loop) {
      {
        LoopLock lock(loop);
        dropStream();
        dropRegistry();
        if (timer) pw_loop_destroy_source(libpipewire().pw_thread_loop_get_loop(loop), timer);
        timer = nullptr;
        if (core) {
          spa_hook_remove(&coreListener);
          libpipewire().pw_core_disconnect(core);
          core = nullptr;
        }
      }
      libpipewire().pw_thread_loop_stop(loop);
      if (context) libpipewire().pw_context_destroy(context);
      libpipewire().pw_thread_loop_destroy(loop);
    }
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  static void onCoreDone(void* data, uint32_t id, int seq) {
    auto* self = static_cast<Impl*>(data);
    if (id == PW_ID_CORE && seq == self->syncSeq) {
      self->done.signal();
    }
  }

  static void onCoreError(void* data, uint32_t id, int, int res, const char* message) {
    auto* self = static_cast<Impl*>(data);
    if (id == PW_ID_CORE && res == -EPIPE) self->lose(message ? message : "connection lost");
  }

  static void onStreamState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* self = static_cast<Impl*>(data);
    if (state == PW_STREAM_STATE_ERROR) self->lose(error ? error : "stream error");
  }

  // A PipeWire that has no speaker (some desktops run it only for the screen, beside
  // PulseAudio) must not be taken for the sound server.
  static void onGlobal(void* data, uint32_t, uint32_t, const char* type, uint32_t,
                       const spa_dict* props) {
    auto* self = static_cast<Impl*>(data);
    if (!type || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !props) return;
    const char* cls = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
    if (cls && std::strcmp(cls, "Audio/Sink") == 0) self->speakerSeen = true;
  }

  void lookForSpeaker() {
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    if (!registry) return;
    static const pw_registry_events events = [] {
      pw_registry_events e{};
      e.version = PW_VERSION_REGISTRY_EVENTS;
      e.global = onGlobal;
      return e;
    }();
    pw_registry_add_listener(registry, &registryListener, &events, this);
  }

  void dropRegistry() {
    if (!registry) return;
    spa_hook_remove(&registryListener);
    libpipewire().pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    registry = nullptr;
  }

  static void onProcess(void* data) { static_cast<Impl*>(data)->process(); }

  static void onTimer(void* data, uint64_t) { static_cast<Impl*>(data)->checkIdle(); }

  static void onIoChanged(void* data, uint32_t id, void* area, uint32_t) {
    if (id == SPA_IO_Position)
      static_cast<Impl*>(data)->position = static_cast<spa_io_position*>(area);
  }

  static void onDriverInfo(void* data, const pw_node_info* info) {
    auto* self = static_cast<Impl*>(data);
    if (!info || !(info->change_mask & PW_NODE_CHANGE_MASK_STATE)) return;
    if (info->state == PW_NODE_STATE_RUNNING) {
      // Another stream keeps the graph running, or has started it.
      if (self->resting && (self->graphStopped ||
                            self->clock.nowSeconds() >= self->restedAt + kDriverIdleSeconds))
        self->shareGraph();
    } else if (self->resting) {
      self->graphStopped = true;
    }
  }

  // The driver's node, watched from the stream's rest on.
  void watchDriver() {
    std::uint32_t id = driverId.load();
    if (id == SPA_ID_INVALID || (driver && driverBound == id)) return;
    dropDriver();
    pw_registry* r = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    if (!r) return;
    driver = static_cast<pw_proxy*>(
        pw_registry_bind(r, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
    libpipewire().pw_proxy_destroy(reinterpret_cast<pw_proxy*>(r));
    if (!driver) return;
    driverBound = id;
    static const pw_node_events events = [] {
      pw_node_events e{};
      e.version = PW_VERSION_NODE_EVENTS;
      e.info = onDriverInfo;
      return e;
    }();
    pw_node_add_listener(reinterpret_cast<pw_node*>(driver), &driverListener, &events, this);
  }

  void dropDriver() {
    if (!driver) return;
    spa_hook_remove(&driverListener);
    libpipewire().pw_proxy_destroy(driver);
    driver = nullptr;
    driverBound = SPA_ID_INVALID;
  }

  // The stream wakes without a sound, and stays awake for a while.
  void shareGraph() {
    nextRestSeconds = clock.nowSeconds() + kSharedGraphSeconds;
    wake();
  }

  // Runs on the graph's real-time thread: one cycle's samples from the timeline.
  void process() {
    pw_buffer* b = libpipewire().pw_stream_dequeue_buffer(stream);
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    if (!d.data) {
      libpipewire().pw_stream_queue_buffer(stream, b);
      return;
    }
    std::size_t n = d.maxsize / sizeof(std::int16_t);
    if (b->requested && b->requested < n) n = static_cast<std::size_t>(b->requested);
    // The next sound must be in hand a cycle before it is due, so that it always joins.
    if (2 * n > largestRequest) {
      largestRequest = 2 * n;
      timeline.noteRequest(largestRequest);
    }
    if (spa_io_position* p = position.load()) driverId = p->clock.id;
    pw_time t{};
    libpipewire().pw_stream_get_time_n(stream, &t, sizeof t);
    double delay = t.rate.denom ? static_cast<double>(t.delay) * t.rate.num / t.rate.denom : 0;
    double cycle = t.now ? static_cast<double>(t.now) / 1e9 : clock.nowSeconds();
    double firstHeard = cycle + delay;
    double heardAfter = firstHeard - clock.nowSeconds() + static_cast<double>(n) / kRate;
    cycleLead = std::max(cycleLead.load(), delay + static_cast<double>(n) / kRate);
    // The driver takes what its followers made in one cycle at the start of the next: the
    // first of these frames reaches the sink a cycle after this one began.
    timeline.render(static_cast<std::int16_t*>(d.data), n, heardAfter,
                    static_cast<double>(n) / kRate);
    d.chunk->offset = 0;
    d.chunk->stride = sizeof(std::int16_t);
    d.chunk->size = static_cast<std::uint32_t>(n * sizeof(std::int16_t));
    libpipewire().pw_stream_queue_buffer(stream, b);
  }

  void openStream() {
    if (!core || stream) return;
    pw_properties* props = libpipewire().pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_APP_NAME, "landline",
        PW_KEY_NODE_NAME, "landline", PW_KEY_NODE_LATENCY,
        keyingMode ? kKeyingLatency : kPracticeLatency, nullptr);
    stream = libpipewire().pw_stream_new(core, "landline", props);
    if (!stream) return;
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.state_changed = onStreamState;
      e.process = onProcess;
      e.io_changed = onIoChanged;
      return e;
    }();
    libpipewire().pw_stream_add_listener(stream, &streamListener, &events, this);
    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16;
    info.rate = kRate;
    info.channels = 1;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    largestRequest = 0;
    keyingLead = 0;
    cycleLead = 0;
    timeline.streamStarting();
    if (libpipewire().pw_stream_connect(
            stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                         PW_STREAM_FLAG_RT_PROCESS),
            params, 1) < 0) {
      dropStream();
      return;
    }
    idleSince = -1;
    // Keying places its edges by what the graph holds as soon as it has said.
    armTimer(keyingMode ? 0.02 : kIdleCheckSeconds);
  }

  // The next sound wakes a resting stream.
  void wake() {
    if (!resting || !stream) return;
    resting = false;
    libpipewire().pw_stream_set_active(stream, true);
    leadStale = true;
    armTimer(kStaleLeadSeconds);
  }

  void dropStream() {
    resting = false;
    dropDriver();
    position = nullptr;
    nextRestSeconds = 0;
    if (!stream) return;
    spa_hook_remove(&streamListener);
    libpipewire().pw_stream_destroy(stream);
    stream = nullptr;
  }

  void armTimer(double afterSeconds) {
    if (!timer) return;
    timespec value{};
    value.tv_sec = static_cast<time_t>(afterSeconds);
    value.tv_nsec = static_cast<long>((afterSeconds - std::floor(afterSeconds)) * 1e9);
    pw_loop_update_timer(libpipewire().pw_thread_loop_get_loop(loop), timer, &value, nullptr,
                         false);
  }

  // The stream goes once nothing has sounded for the hold; while keying it stays. The key
  // edges' lead follows what the graph holds ahead.
  void checkIdle() {
    if (!stream) return;
    double now = clock.nowSeconds();
    if (keyingMode) {
      if (double seen = cycleLead.exchange(0); seen > 0 && !leadStale) keyingLead = seen;
      leadStale = false;
      double lead = keyingLead;
      if (lead > 0 && std::abs(lead + kLateCallbackSeconds - placedLead) > 0.0005) {
        placedLead = lead + kLateCallbackSeconds;
        timeline.placeAhead(placedLead, false);
      }
      if (resting && !graphStopped && now >= restedAt + kDriverIdleSeconds) shareGraph();
      if (lead > 0 && !resting && now >= nextRestSeconds && timeline.mayRest(kRestAfterSeconds)) {
        resting = true;
        graphStopped = false;
        restedAt = now;
        libpipewire().pw_stream_set_active(stream, false);
        watchDriver();
        armTimer(kDriverIdleSeconds + 0.01);
        return;
      }
      armTimer(lead > 0 ? kIdleCheckSeconds : 0.02);
      return;
    }
    if (!timeline.idle()) {
      idleSince = -1;
    } else if (idleSince < 0) {
      idleSince = now;
    } else if (now - idleSince >= holdSeconds) {
      dropStream();
      return;
    }
    armTimer(kIdleCheckSeconds);
  }

  void lose(const std::string& why) {
    dropStream();
    if (core) {
      spa_hook_remove(&coreListener);
      libpipewire().pw_core_disconnect(core);
      core = nullptr;
    }
    failed = true;
    // Looked for again with the next sound, then at most once a second: a server that stalled
    // and continued is heard again at once.
    nextAttemptSeconds = clock.nowSeconds();
    timeline.fail("PipeWire: " + why);
  }

  bool connectCore() {
    core = libpipewire().pw_context_connect(context, nullptr, 0);
    if (!core) return false;
    static const pw_core_events events = [] {
      pw_core_events e{};
      e.version = PW_VERSION_CORE_EVENTS;
      e.done = onCoreDone;
      e.error = onCoreError;
      return e;
    }();
    pw_core_add_listener(core, &coreListener, &events, this);
    return true;
  }
};

std::string PipeWireSink::socketPath() {
  const char* remote = std::getenv("PIPEWIRE_REMOTE");
  std::string name = remote && *remote ? remote : "pipewire-0";
  if (!name.empty() && name[0] == '/') return name;
  // The first of these that is set is where the server's socket is.
  for (const char* var : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
    const char* dir = std::getenv(var);
    if (!dir || !*dir) continue;
    std::string path = std::string(dir) + "/" + name;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return path;
    return {};
  }
  return {};
}

PipeWireSink::PipeWireSink(SystemClock& systemClock, Options o)
    : clock(systemClock), options(std::move(o)) {
  if (socketPath().empty()) throw std::runtime_error("PipeWire: no server here");
  libpipewire().pw_init(nullptr, nullptr);
  // A stop leaves the graph the cycle it has taken.
  timeline = std::make_unique<StreamTimeline>(
      clock, kRate, [this](const HeardSound& sound) { noteHeard(sound); }, true);
  impl = std::make_unique<Impl>(clock, *timeline, options.holdSeconds);
  // The graph renders a whole cycle at once: two of its longest must be in hand from the first
  // sound on, or a first sound shorter than a cycle would be rendered on into silence before
  // the next one came.
  timeline->noteRequest(2 * kLongestCycleFrames);
  impl->loop = libpipewire().pw_thread_loop_new("landline-pipewire", nullptr);
  if (!impl->loop) throw std::runtime_error("PipeWire: cannot start");
  impl->context =
      libpipewire().pw_context_new(libpipewire().pw_thread_loop_get_loop(impl->loop), nullptr, 0);
  if (!impl->context) throw std::runtime_error("PipeWire: cannot start");
  if (libpipewire().pw_thread_loop_start(impl->loop) < 0)
    throw std::runtime_error("PipeWire: cannot start");
  {
    LoopLock lock(impl->loop);
    if (!impl->connectCore()) throw std::runtime_error("PipeWire: cannot connect");
    impl->timer = pw_loop_add_timer(libpipewire().pw_thread_loop_get_loop(impl->loop),
                                    Impl::onTimer, impl.get());
    impl->lookForSpeaker();
    // The server's answer comes after every object it has told of.
    impl->syncSeq = pw_core_sync(impl->core, PW_ID_CORE, 0);
  }
  // The server must answer within the time allowed; the wait takes signals.
  double deadline = clock.nowSeconds() + options.connectTimeoutSeconds;
  while (!impl->done.drain()) {
    if (clock.nowSeconds() >= deadline) throw std::runtime_error("PipeWire: no answer");
    waitForAnswer(impl->done.fd(), deadline, options.wait, clock);
  }
  LoopLock lock(impl->loop);
  impl->dropRegistry();
  if (!impl->speakerSeen) throw std::runtime_error("PipeWire: no speaker here");
}

PipeWireSink::~PipeWireSink() = default;

void PipeWireSink::enqueue(const SoundSegment& segment) {
  LoopLock lock(impl->loop);
  // A server that stopped taking sound is left as a lost one is, and looked for again.
  if (!impl->failed && timeline->stats().failed) impl->lose("the server stopped taking sound");
  if (impl->failed && clock.nowSeconds() >= impl->nextAttemptSeconds) {
    impl->nextAttemptSeconds = clock.nowSeconds() + kRetrySeconds;
    if (impl->connectCore()) {
      impl->failed = false;
      timeline->recover();
    }
  }
  if (timeline->enqueue(segment)) impl->wake();
  if (!impl->failed) impl->openStream();
}

void PipeWireSink::stop() {
  LoopLock lock(impl->loop);
  // What the graph has taken plays out: at most a cycle.
  if (timeline->stop() && impl->stream) libpipewire().pw_stream_flush(impl->stream, false);
}

void PipeWireSink::keying(bool on) {
  LoopLock lock(impl->loop);
  if (impl->keyingMode == on) return;
  impl->keyingMode = on;
  // The stream made for the other use goes; keying has its stream from the start, so that
  // the first key-down does not wait for one.
  impl->dropStream();
  // What the old stream had yet to play goes with it.
  timeline->placeAhead(0);
  timeline->stop();
  impl->placedLead = on ? kKeyingFirstLeadSeconds : 0;
  timeline->placeAhead(impl->placedLead);
  if (on && !impl->failed) impl->openStream();
}

}  // namespace landline
