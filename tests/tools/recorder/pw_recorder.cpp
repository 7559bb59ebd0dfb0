// pw_recorder: records a PipeWire sink's monitor (raw s16le mono, 48 kHz) placed on the
// graph's own clock, and ties the recording to the monotonic clock.
//
//   pw_recorder SINK.monitor OUT.raw CLOCK.txt [LATENCY_MS [passive]]
//
// The same use as `recorder`, for a PipeWire server. PipeWire's PulseAudio server hands a
// record stream what the graph captured without saying when: each time the graph changes its
// period (when a client that asks for a smaller latency comes or goes) what it hands over can
// move by up to a period against the sink's samples. Here every buffer carries the graph
// driver's position, so each lands at its own place in the recording (a missing one as
// silence), and frame 0's time is the driver's: the start of the cycle that rendered it.
// LATENCY_MS (default 200) is what the recorder asks of the graph; PipeWire runs the graph at
// the smallest latency any client asks for (within its limits), so a large one leaves the
// period to the program under test. With "passive" after it the recorder does not keep the
// graph running: it stops when the program's stream rests, as it would with nobody
// recording, and the time it stood still is silence in the recording.

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kRate = 48000;
// Longer than any period the graph runs at here (2048 frames), shorter than any rest.
constexpr double kLongestPeriodSeconds = 0.05;

struct Recorder {
  pw_main_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  FILE* out = nullptr;
  bool started = false;
  std::uint64_t firstTick = 0;
  std::uint64_t lastTick = 0;
  double lastNow = 0;
  double unplacedSeconds = 0;
  std::uint64_t stoodStill = 0;  // frames of the graph standing still, between its cycles
  std::uint64_t written = 0;  // frames in the file
  std::vector<double> origins;
  std::vector<std::int16_t> zeros;
};

void onProcess(void* data) {
  auto* r = static_cast<Recorder*>(data);
  pw_buffer* b = pw_stream_dequeue_buffer(r->stream);
  if (!b) return;
  pw_time t{};
  pw_stream_get_time_n(r->stream, &t, sizeof t);
  spa_data& d = b->buffer->datas[0];
  if (d.data && d.chunk && t.rate.denom == kRate && t.rate.num == 1) {
    const auto* samples = reinterpret_cast<const std::int16_t*>(static_cast<const char*>(d.data) +
                                                                d.chunk->offset);
    std::uint64_t frames = d.chunk->size / sizeof(std::int16_t);
    double now = static_cast<double>(t.now) / 1e9;
    if (!r->started) {
      r->started = true;
      r->firstTick = t.ticks;
    } else {
      // The driver's position does not move while the graph stands still; its clock does.
      // When the period changes the two move by different periods for a cycle or two, and
      // make up for it after: only what does not even out is the graph standing still.
      r->unplacedSeconds +=
          now - r->lastNow - static_cast<double>(t.ticks - r->lastTick) / kRate;
      if (r->unplacedSeconds > kLongestPeriodSeconds) {
        r->stoodStill += static_cast<std::uint64_t>(r->unplacedSeconds * kRate + 0.5);
        r->unplacedSeconds = 0;
      }
    }
    r->lastTick = t.ticks;
    r->lastNow = now;
    std::uint64_t at = t.ticks - r->firstTick + r->stoodStill;
    r->origins.push_back(now - static_cast<double>(at) / kRate);
    // A cycle that never came is silence; one that overlaps what was written keeps the first.
    while (r->written < at) {
      std::uint64_t n = std::min<std::uint64_t>(at - r->written, r->zeros.size());
      std::fwrite(r->zeros.data(), sizeof(std::int16_t), n, r->out);
      r->written += n;
    }
    if (at + frames > r->written) {
      std::uint64_t skip = r->written - at;
      std::fwrite(samples + skip, sizeof(std::int16_t), frames - skip, r->out);
      r->written = at + frames;
    }
  }
  pw_stream_queue_buffer(r->stream, b);
}

const pw_stream_events kEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.process = onProcess;
  return e;
}();

pw_main_loop* gLoop = nullptr;
void onSignal(void*, int) { pw_main_loop_quit(gLoop); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: pw_recorder SINK.monitor OUT.raw CLOCK.txt [LATENCY_MS [passive]]\n");
    return 2;
  }
  unsigned latencyMs = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 200;
  std::string target = argv[1];
  const std::string monitor = ".monitor";
  bool ofSink = target.size() > monitor.size() &&
                target.compare(target.size() - monitor.size(), monitor.size(), monitor) == 0;
  if (ofSink) target.resize(target.size() - monitor.size());

  pw_init(&argc, &argv);
  Recorder r;
  r.zeros.assign(kRate / 10, 0);
  r.out = std::fopen(argv[2], "wb");
  if (!r.out) return 1;
  r.loop = pw_main_loop_new(nullptr);
  gLoop = r.loop;
  pw_loop_add_signal(pw_main_loop_get_loop(r.loop), SIGINT, onSignal, nullptr);
  pw_loop_add_signal(pw_main_loop_get_loop(r.loop), SIGTERM, onSignal, nullptr);
  std::string latency = std::to_string(latencyMs * kRate / 1000) + "/" + std::to_string(kRate);
  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
                                           "Capture", PW_KEY_MEDIA_ROLE, "Production",
                                           PW_KEY_TARGET_OBJECT, target.c_str(),
                                           PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
  if (ofSink) pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
  if (argc > 5 && std::strcmp(argv[5], "passive") == 0)
    pw_properties_set(props, PW_KEY_NODE_PASSIVE, "true");
  r.stream = pw_stream_new_simple(pw_main_loop_get_loop(r.loop), "pw_recorder", props, &kEvents, &r);
  if (!r.stream) {
    std::fprintf(stderr, "pw_recorder: no stream\n");
    return 1;
  }
  std::uint8_t pod[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod, sizeof pod);
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_S16_LE;
  info.rate = kRate;
  info.channels = 1;
  const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
  auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                            PW_STREAM_FLAG_RT_PROCESS);
  if (pw_stream_connect(r.stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0) {
    std::fprintf(stderr, "pw_recorder: cannot connect\n");
    return 1;
  }
  pw_main_loop_run(r.loop);
  pw_stream_destroy(r.stream);
  pw_main_loop_destroy(r.loop);
  std::fclose(r.out);
  // The median: a cycle reported late is one among many.
  double origin = 0;
  if (!r.origins.empty()) {
    std::nth_element(r.origins.begin(), r.origins.begin() + r.origins.size() / 2, r.origins.end());
    origin = r.origins[r.origins.size() / 2];
  }
  if (FILE* c = std::fopen(argv[3], "w")) {
    std::fprintf(c, "%.6f\n", origin);
    std::fclose(c);
  }
  pw_deinit();
  return 0;
}
