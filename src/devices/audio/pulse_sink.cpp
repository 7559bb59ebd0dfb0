#include "devices/audio/pulse_sink.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "console/forever.hpp"
#include "devices/audio/pulse_library.hpp"
#include "devices/audio/pulse_loop.hpp"

// The write-ahead of the timeline onto the stream, the one timer, the loss, and the
// trainer's side.

namespace landline {

using pulse::LoopLock;

namespace {

// A lost stream is tried again this long after, while sounds are played.
constexpr double kRetrySeconds = 1.0;
// Sounds that wait for a stream this long past the end of their pace are no longer waited
// for: a server that does not answer holds nobody.
constexpr double kPendingGraceSeconds = 0.075;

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

// Whole speaker periods nearest to a length of time; none for a time already past.
std::uint32_t periodsOf(double seconds) {
  if (seconds <= 0) return 0;
  return static_cast<std::uint32_t>(std::lround(seconds / kSpeakerPeriodSeconds));
}

}  // namespace

// ---- writing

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
    noteHeard(s, heardAt(static_cast<double>(renderer.queued().back().startSample)));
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
  if (libpulse().pa_stream_write(stream, samples, frames * sizeof(std::int16_t), nullptr, offset,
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

void PulseSink::onWrite(pa_stream* s, std::size_t, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (s == sink->stream) sink->writeAhead(sink->clock.nowSeconds());
}

void PulseSink::onUnderflow(pa_stream* s, void* self) {
  // Between sounds the stream runs dry by design; counted for the benchmarks, except where
  // the server says it ran dry at a silence left unwritten.
  auto* sink = static_cast<PulseSink*>(self);
  std::int64_t at = libpulse().pa_stream_get_underflow_index(s);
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
  libpulse().pa_gettimeofday(&tv);
  double after = std::max(0.0, atSeconds - clock.nowSeconds());
  libpulse().pa_timeval_add(&tv, static_cast<pa_usec_t>(after * 1e6));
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
    tryAgain(now);
    next = std::min(next, nextAttemptSeconds);
  }
  if (!std::isinf(next)) armTimer(next);
}

// A lost server or stream is looked for again at most once a second.
void PulseSink::tryAgain(double now) {
  if (now < nextAttemptSeconds) return;
  nextAttemptSeconds = now + kRetrySeconds;
  if (!context) {
    openContext();
  } else if (contextReady && !stream) {
    openStream();
  }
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
    tryAgain(now);  // while sounds are played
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
  noteHeard(segment, heardAt(static_cast<double>(renderer.queued().back().startSample)));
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
  noteSilenceHeard(heardAt(static_cast<double>(std::min(cut, renderer.endSample()))));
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
  if (!pending.empty()) return clock.nowSeconds() >= pendingEnd + kPendingGraceSeconds;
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
  if (!pending.empty()) return pendingEnd + kPendingGraceSeconds;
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
    if (const pa_buffer_attr* a = libpulse().pa_stream_get_buffer_attr(stream)) {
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
  st.heardAfterDrawnSeconds = heardAfterDrawnSeconds;
  st.edgeAheadSeconds = edgeAhead;
  return st;
}

}  // namespace landline
