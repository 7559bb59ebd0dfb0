#include <algorithm>
#include <cmath>
#include <string_view>

#include "console/forever.hpp"
#include "devices/audio/pulse_library.hpp"
#include "devices/audio/pulse_loop.hpp"
#include "devices/audio/pulse_sink.hpp"

// Keying through PipeWire's PulseAudio server with the key still: the stream is corked, so
// that the graph stops, and the next edge uncorks it.
//
// A running keying stream keeps PipeWire's graph at a short cycle for as long as the key is
// still, three times what PulseAudio's own server spends on it. Corked, the server makes its
// node inactive and the graph stops, the stream's read index standing where it stopped;
// uncorked, the graph's first cycle draws on from there about a millisecond later. So the
// edge that wakes the stream is written as far ahead of that index as the lead puts it on a
// running stream, the stream's clock taken to go on from the index a wake after the uncork:
// the first edge after a rest is heard with the delay of every other, and no round trip for
// the stream's timing stands before it. The timing read after the wake places that edge again
// where there is still time, and says how long the wake took, for the next one. (A larger
// cycle while still would not do: the graph never takes back what a long cycle has drawn, so
// the first edge would wait for it.) Where another stream plays on the sink or records it, not
// passively, the graph goes on at a cycle of its own and a wake would wait for that cycle: the
// stream is not corked then, and is uncorked at once where the sink turns out to run on.
// PulseAudio's own server keeps waking for a corked stream: there the stream is not corked.

namespace landline {

using pulse::drop;

namespace {

// Of a still key, the last sound heard: longer than the pauses of keying (a word space, a
// breath), as each wake reads the stream's clock anew, up to a millisecond off the last one.
constexpr double kRestAfterSeconds = 3.0;
constexpr double kSinkIdleSeconds = 0.25;  // the sink must be idle this soon after the cork
constexpr double kRestCheckSeconds = 1.0;  // and is looked at this often while it rests
constexpr double kSharedSinkSeconds = 30.0;
// How long an uncork takes to be drawn on, until a wake has been timed.
constexpr double kFirstWakeSeconds = 0.0012;
// A sound written again reaches the server well before it draws there.
constexpr double kRewriteAheadSeconds = 0.0008;

}  // namespace

bool PulseSink::mayRest() const {
  return pipewire && keyingMode && streamForKeying && stream && positioned() && !failed &&
         pending.empty() && !renderer.busy();
}

// From the one timer: rests the stream once the key has been still long enough, and looks at
// the sink while it rests. Says when it is to be called again.
double PulseSink::serviceRest(double now) {
  if (resting) {
    if (!stream || !context) return kForever;
    if (now >= restCheckAt) {
      restCheckAt = now + kRestCheckSeconds;
      drop(libpulse().pa_context_get_sink_info_by_index(
          context, libpulse().pa_stream_get_device_index(stream), onRestSinkInfo, this));
      // Where the read index stands, again: a cycle may have run after the cork was taken.
      drop(libpulse().pa_stream_update_timing_info(stream, onRestTiming, this));
    }
    return restCheckAt;
  }
  if (restChecking) {
    if (now < restCheckStarted + kRestCheckSeconds) return restCheckStarted + kRestCheckSeconds;
    restChecking = false;  // a server that does not answer is not rested on
  }
  if (!mayRest()) return kForever;
  double at = std::max(lastSoundEnd + kRestAfterSeconds, nextRestSeconds);
  if (now < at) return at;
  // First the sink's other streams: one playing there keeps the graph running.
  restChecking = true;
  restCheckStarted = now;
  othersPlaying = 0;
  listsLeft = 0;
  sinkIndex = libpulse().pa_stream_get_device_index(stream);
  drop(libpulse().pa_context_get_sink_info_by_index(context, sinkIndex, onRestSinkInfo, this));
  return now + kRestCheckSeconds;
}

namespace {

// A passive stream of PipeWire's (a level meter, a recorder that follows) keeps no graph
// running.
bool passive(const pa_proplist* properties) {
  const char* value =
      properties ? libpulse().pa_proplist_gets(properties, "node.passive") : nullptr;
  return value && std::string_view(value) == "true";
}

}  // namespace

void PulseSink::onRestSinkInputs(pa_context*, const pa_sink_input_info* info, int eol,
                                 void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (!sink->restChecking) return;
  if (eol != 0) {
    sink->restListed();
  } else if (info && info->sink == sink->sinkIndex && !info->corked && !passive(info->proplist) &&
             (!sink->stream || info->index != libpulse().pa_stream_get_index(sink->stream))) {
    ++sink->othersPlaying;
  }
}

void PulseSink::onRestSourceOutputs(pa_context*, const pa_source_output_info* info, int eol,
                                    void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (!sink->restChecking) return;
  if (eol != 0) {
    sink->restListed();
  } else if (info && (info->source == sink->monitorIndex || info->source == sink->sinkIndex) &&
             !info->corked && !passive(info->proplist)) {
    ++sink->othersPlaying;  // PipeWire's server numbers a sink's monitor as the sink itself
  }
}

// Both lists in: the stream rests where nothing else plays on the sink or records it.
void PulseSink::restListed() {
  if (listsLeft == 0 || --listsLeft > 0) return;
  restChecking = false;
  double now = clock.nowSeconds();
  if (!mayRest()) return;
  if (othersPlaying > 0) {
    nextRestSeconds = now + kSharedSinkSeconds;
    armRest();
    return;
  }
  resting = true;
  restFrameKnown = false;
  restCheckAt = now + kSinkIdleSeconds;
  drop(libpulse().pa_stream_cork(stream, 1, onCorked, this));
  armTimer(restCheckAt);
}

void PulseSink::armRest() {
  if (mayRest()) armTimer(std::max(lastSoundEnd + kRestAfterSeconds, nextRestSeconds));
}

void PulseSink::onCorked(pa_stream* s, int success, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (s != sink->stream || !sink->resting || !success) return;
  drop(libpulse().pa_stream_update_timing_info(s, onRestTiming, sink));
}

void PulseSink::onRestTiming(pa_stream* s, int success, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (s != sink->stream || !sink->resting) return;
  const pa_timing_info* t = success ? libpulse().pa_stream_get_timing_info(s) : nullptr;
  if (!t || t->playing || t->read_index_corrupt || t->read_index < 0) return;
  sink->restFrame = static_cast<std::uint64_t>(t->read_index) / sizeof(std::int16_t);
  sink->restFrameKnown = true;
}

void PulseSink::onRestSinkInfo(pa_context* c, const pa_sink_info* info, int eol, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (eol != 0 || !info || !sink->stream) return;
  if (sink->restChecking && sink->listsLeft == 0) {
    sink->monitorIndex = info->monitor_source;
    sink->listsLeft = 2;
    drop(libpulse().pa_context_get_sink_input_info_list(c, onRestSinkInputs, sink));
    drop(libpulse().pa_context_get_source_output_info_list(c, onRestSourceOutputs, sink));
    return;
  }
  // Resting: a sink that still runs, or runs again, is another stream's.
  if (!sink->resting || info->state != PA_SINK_RUNNING) return;
  sink->nextRestSeconds = sink->clock.nowSeconds() + kSharedSinkSeconds;
  sink->wakeToRetime();
}

// Uncorked with no sound to place: the stream's clock is read again, as for a new stream.
void PulseSink::wakeToRetime() {
  resting = restFrameKnown = originTimed = false;
  if (!stream) return;
  originKnown = false;
  timingReplies = 0;
  firstReadIndex = -1;
  uncorkedAt = -1;
  drop(libpulse().pa_stream_cork(stream, 0, nullptr, nullptr));
  drop(libpulse().pa_stream_update_timing_info(stream, onTiming, this));
}

// A sound comes to a resting stream: its clock is taken to go on from where the read index
// stopped, a wake from now, and what the ring holds from there up to the lead is made silence.
// The caller places the sound and then uncorks. False where the index is not yet known: the
// stream is uncorked and timed anew, the sound waiting as for a new stream.
bool PulseSink::wakeForSound(double now) {
  if (!restFrameKnown) {
    wakeToRetime();
    return false;
  }
  resting = restFrameKnown = originTimed = false;
  // The read index moves a cycle at a time, as the stream's clock takes it: at the first
  // cycle it reaches restFrame and a cycle more.
  double cycleSeconds = heardAfterDrawnSeconds / 2;
  double takes = wakeSeconds > 0 ? wakeSeconds : kFirstWakeSeconds;
  originSeconds = now + takes - cycleSeconds - static_cast<double>(restFrame) / rate;
  auto first = static_cast<std::uint64_t>(std::ceil(std::max(0.0, frameAt(now + leadSeconds))));
  renderer.stop();
  renderer.seek(restFrame);
  if (first > restFrame) {
    scratch.assign(static_cast<std::size_t>(first - restFrame), 0);
    writeFrames(restFrame, scratch.data(), scratch.size());
  }
  writtenEnd = std::max(writtenEnd, first);
  return true;
}

void PulseSink::uncork(double now, const SoundSegment& segment, std::uint64_t placedAt) {
  if (!stream) return;
  drop(libpulse().pa_stream_cork(stream, 0, nullptr, nullptr));
  uncorkedAt = now;
  wakeReplies = 0;
  drop(libpulse().pa_stream_update_timing_info(stream, onWakeTiming, this));
  wakeSoundAlone = true;
  wakeSound = segment;
  wakeSoundAt = now;
  wakeSoundFrame = placedAt;
}

// The clock read after the wake, where the sound that woke the stream is the only one since
// and the server is not yet about to draw where it goes by that clock: the sound is written
// again there, so that the first edge after a rest is as exact as any.
void PulseSink::placeWakeSoundAgain(double now, double origin) {
  if (!wakeSoundAlone || !stream) return;
  wakeSoundAlone = false;
  double before = originSeconds;
  originSeconds = origin;
  auto first =
      static_cast<std::uint64_t>(std::ceil(std::max(0.0, frameAt(wakeSoundAt + leadSeconds))));
  if (first == wakeSoundFrame) return;
  if (timeAt(static_cast<double>(std::min(first, wakeSoundFrame))) < now + kRewriteAheadSeconds) {
    originSeconds = before;  // too late: it stays where it was written
    return;
  }
  std::uint64_t from = std::min(first, wakeSoundFrame);
  if (first > from) {
    scratch.assign(static_cast<std::size_t>(first - from), 0);
    writeFrames(from, scratch.data(), scratch.size());
  }
  renderer.stop();
  renderer.seek(first);
  renderer.enqueue(wakeSound);
  lastSoundEnd = timeAt(static_cast<double>(renderer.endSample()));
  writeAhead(now);
  armRest();
}

}  // namespace landline
