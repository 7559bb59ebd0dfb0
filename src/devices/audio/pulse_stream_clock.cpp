#include <algorithm>
#include <ctime>

#include "devices/audio/pulse_library.hpp"
#include "devices/audio/pulse_loop.hpp"
#include "devices/audio/pulse_sink.hpp"

// The stream's clock: when frame 0 is heard, read from the server's timing, and the leads
// that place sounds on it.

namespace landline {

using pulse::drop;

namespace {

// What a sound placed from idle needs beyond the sink's latency to reach the server before
// the sink renders it: a key edge is written at once; a practice sound waits for a deadline,
// which a loaded machine may keep it waiting past a little.
constexpr double kKeyEdgeToServerSeconds = 0.004;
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

// The server stamps its timing with the wall clock; the program's clock is monotonic.
double toMonotonic(const timeval& wall) {
  timespec realNow{};
  clock_gettime(CLOCK_REALTIME, &realNow);
  double mono = monotonicNow();
  double real = static_cast<double>(realNow.tv_sec) + realNow.tv_nsec / 1e9;
  double stamp = static_cast<double>(wall.tv_sec) + wall.tv_usec / 1e6;
  return mono - (real - stamp);
}

}  // namespace

// Frame 0 of the stream is heard at originSeconds: the server's read index less what the sink
// has rendered ahead of the play position, at the moment of the reply. The earliest of a few
// replies is kept, so that a sound is never placed where the sink has already rendered.
void PulseSink::onTiming(pa_stream* s, int success, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (s != sink->stream) return;
  const pa_timing_info* t = success ? libpulse().pa_stream_get_timing_info(s) : nullptr;
  bool counted = t && t->playing && !t->read_index_corrupt && t->read_index > 0;
  if (counted && sink->pipewire) {
    // Until the read index moves, the stream is not yet drawn on with the sink's clock.
    if (sink->firstReadIndex < 0) sink->firstReadIndex = t->read_index;
    counted = t->read_index != sink->firstReadIndex;
    // Its first move is one graph cycle's frames: replies are asked for well within one.
    if (counted && sink->heardAfterDrawnSeconds == 0)
      sink->heardAfterDrawnSeconds =
          2 * static_cast<double>(t->read_index - sink->firstReadIndex) / 2.0 / sink->rate;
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
      drop(libpulse().pa_stream_update_timing_info(s, onTiming, sink));
    } else {
      // Not playing yet: asked again a moment later, not at once (that would keep the
      // server's threads busy answering until the stream starts).
      timeval at{};
      libpulse().pa_gettimeofday(&at);
      libpulse().pa_timeval_add(&at, sink->pipewire ? kPipeWireRetryMicros : kTimingRetryMicros);
      sink->api->time_new(sink->api, &at, onTimingRetry, sink);
    }
    return;
  }
  if (sink->originKnown) return;
  bool rewind = sink->rewinds();
  double safety = !sink->streamForKeying ? kPracticeSafetySeconds
                  : sink->pipewire        ? kPipeWireKeyingSafetySeconds
                                          : kKeyEdgeToServerSeconds;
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
    drop(libpulse().pa_stream_update_timing_info(sink->stream, onTiming, sink));
}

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

// While keying, the server is asked where it plays just after an edge was written, so that
// the edge's lead can be told from the stream's own timing.
void PulseSink::noteEdge(std::uint64_t frame) {
  if (!streamForKeying || !stream) return;
  edgesAwaitingTiming.push_back(frame);
  drop(libpulse().pa_stream_update_timing_info(stream, onEdgeTiming, this));
}

void PulseSink::onEdgeTiming(pa_stream* s, int success, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (s != sink->stream || sink->edgesAwaitingTiming.empty()) return;
  std::uint64_t frame = sink->edgesAwaitingTiming.front();
  sink->edgesAwaitingTiming.erase(sink->edgesAwaitingTiming.begin());
  const pa_timing_info* t = success ? libpulse().pa_stream_get_timing_info(s) : nullptr;
  if (!t || sink->edgeAhead.size() >= 100000) return;
  double playFrame = static_cast<double>(t->read_index) / 2.0 -
                     static_cast<double>(t->sink_usec) / 1e6 * sink->rate;
  sink->edgeAhead.push_back((static_cast<double>(frame) - playFrame) / sink->rate);
}

}  // namespace landline
