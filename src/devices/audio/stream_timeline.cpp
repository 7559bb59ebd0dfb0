#include "devices/audio/stream_timeline.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "console/forever.hpp"

namespace landline {

namespace {

// Keep a stream running this long after its last sound, so that sounds a moment apart
// (typed keys) do not pause and resume the device each time.
constexpr double kHoldSeconds = 0.25;
// A playing device that renders nothing for this long has stalled.
constexpr double kStallSeconds = 5.0;
// One that renders nothing for this long is late (every device renders at least every
// 45 ms while it plays): the trainer is no longer held by it, but goes on as if the device
// still rendered at its pace, while a device that stopped taking sound is found out.
constexpr double kLateSeconds = 0.075;
// One that rendered nothing for this long while it played was held up (its server stopped):
// when it renders again, what it would have played meanwhile is over, as the trainer has gone
// on at its pace, and it goes on from where that pace has got to.
constexpr double kHeldUpSeconds = 0.5;
// After a device that woke late, edges keep its delay while the key moves, so that each tone
// lasts its hold; a key still this long lets them come back to the lead.
constexpr double kCatchUpSeconds = 0.25;

// Whole speaker periods nearest to a length of time; none for a time already past.
std::uint32_t periodsOf(double seconds) {
  if (seconds <= 0) return 0;
  return static_cast<std::uint32_t>(std::lround(seconds / kSpeakerPeriodSeconds));
}

}  // namespace

StreamTimeline::StreamTimeline(SystemClock& c, std::uint32_t sampleRate, Hear h, bool keeps)
    : clock(c), renderer(sampleRate), fallback(c, false), hear(std::move(h)), keepsRendered(keeps) {
  clock.watch(wakeEvent.fd(), [this] { wakeEvent.drain(); });
}

StreamTimeline::~StreamTimeline() {
  clock.unwatch(wakeEvent.fd());
}

void StreamTimeline::hearLocked(const SoundSegment& segment, double atSeconds) {
  if (hear) hear({segment, atSeconds, false});
}

void StreamTimeline::hearSilenceLocked(double atSeconds) {
  if (hear) hear({SoundSegment{}, atSeconds, true});
}

// When a sample is heard, as the last render placed it.
double StreamTimeline::heardAtLocked(std::uint64_t sample) const {
  return mapSeconds +
         (static_cast<double>(sample) - static_cast<double>(mapSample)) / renderer.sampleRate();
}

void StreamTimeline::signal() {
  wakeEvent.signal();
}

bool StreamTimeline::stalledLocked(double now) {
  if (!failed && !paused && renderer.busy() && now - lastRenderSeconds > kStallSeconds) {
    failed = true;
    // The clock goes on with the pace the trainer has kept since the device fell behind.
    fallback.stop();
    SoundSegment rest;
    rest.periods = periodsOf(heardEndLocked(now) - now);
    if (rest.periods > 0) fallback.enqueue(rest);
    toHear.clear();
    if (lostBecause.empty()) lostBecause = "the sound device stopped taking sound";
  }
  return failed;
}

bool StreamTimeline::lateLocked(double now) const {
  return !paused && renderer.busy() && now - lastRenderSeconds > kLateSeconds;
}

// Where the device would have rendered to by now, had it gone on at its pace.
double StreamTimeline::renderedByLocked(double now) const {
  return static_cast<double>(renderer.position()) +
         std::max(0.0, now - lastRenderSeconds) * renderer.sampleRate();
}

// When the timeline's end would be heard, had the device gone on.
double StreamTimeline::heardEndLocked(double now) const {
  if (mapped) return heardAtLocked(renderer.endSample());
  return now + (static_cast<double>(renderer.endSample()) - renderedByLocked(now)) /
                   renderer.sampleRate();
}

bool StreamTimeline::enqueue(const SoundSegment& segment) {
  std::lock_guard lock(mutex);
  double now = clock.nowSeconds();
  if (failed && recovered) {
    // Back on the device: first what the clock still has to run of the last sound, as
    // silence, then this one behind it.
    failed = recovered = false;
    SoundSegment rest;
    rest.periods = periodsOf(fallback.endSeconds() - now);
    fallback.stop();
    renderer.stop();
    toHear.clear();
    if (rest.periods > 0) renderer.enqueue(rest);
    paused = true;
  }
  if (stalledLocked(now)) {
    // Silent, at the pace the clock keeps.
    hearLocked(segment, std::max(now, fallback.endSeconds()));
    fallback.enqueue(segment);
    return false;
  }
  if (rested && aheadSeconds > 0) {
    // Waking from a rest: the render position is taken as heard the lead from now, as if the
    // device had kept running; its first render says how far off that is. A render since the
    // rest began (the device's last cycle) placed samples on a clock that then stood still.
    mapSample = renderer.position();
    mapSeconds = now + aheadSeconds;
    mapped = waking = true;
    silentLead = 0;
  }
  rested = false;
  if (!renderer.busy() && now >= idleAtSeconds + kCatchUpSeconds) wokeLateSeconds = 0;
  if (aheadSeconds > 0) {
    renderer.enqueueAt(segment, sampleAheadLocked(now));
  } else {
    renderer.enqueue(segment);
  }
  toHear.emplace_back(renderer.queued().back().startSample, segment);
  readySignaled = idleSignaled = false;
  bool resume = paused;
  if (paused) {
    paused = false;
    lastRenderSeconds = now;
  }
  return resume;
}

bool StreamTimeline::stop() {
  std::lock_guard lock(mutex);
  double now = clock.nowSeconds();
  if (failed) {
    fallback.stop();
    hearSilenceLocked(now);
    return false;
  }
  if (aheadSeconds > 0 && !paused) {
    // Cut where a sound would start: the device keeps what it holds.
    std::uint64_t cut = sampleAheadLocked(now);
    std::uint64_t end = renderer.hasTimeline() ? std::min(cut, renderer.endSample()) : 0;
    renderer.cutAt(cut);
    while (!toHear.empty() && toHear.back().first >= cut) toHear.pop_back();
    bool placed = renderer.hasTimeline() && mapped;
    idleAtSeconds = placed ? heardAtLocked(end) : now;
    readySignaled = true;
    idleSignaled = !renderer.busy() && now >= idleAtSeconds;
    hearSilenceLocked(placed ? idleAtSeconds + hearLater : now);
    return false;
  }
  // A device that plays out what it has taken falls silent where its rendering ends.
  double silentAt = now;
  if (keepsRendered && mapped && !paused && renderer.hasTimeline())
    silentAt = std::max(
        now, heardAtLocked(std::min(renderer.position(), renderer.endSample())) + hearLater);
  renderer.stop();
  toHear.clear();
  idleAtSeconds = now;
  readySignaled = idleSignaled = true;
  mapped = false;  // what the device holds is dropped
  hearSilenceLocked(silentAt);
  return !paused;
}

void StreamTimeline::placeAhead(double leadSeconds, bool setUpAnew) {
  std::lock_guard lock(mutex);
  aheadSeconds = leadSeconds;
  if (!setUpAnew) return;
  mapped = waking = false;
  silentLead = 0;
  wokeLateSeconds = 0;
}

void StreamTimeline::streamStarting() {
  std::lock_guard lock(mutex);
  lastRenderSeconds = clock.nowSeconds();
}

std::uint64_t StreamTimeline::samplesLeft() {
  std::lock_guard lock(mutex);
  return renderer.samplesLeft();
}

// The sample heard aheadSeconds from now, as the last render placed it; the render position
// when nothing is known yet.
std::uint64_t StreamTimeline::sampleAheadLocked(double now) const {
  if (!mapped) return renderer.position();
  double at = static_cast<double>(mapSample) +
              (now + aheadSeconds + wokeLateSeconds - mapSeconds) * renderer.sampleRate();
  return at <= 0 ? 0 : static_cast<std::uint64_t>(std::ceil(at));
}

bool StreamTimeline::readyForNext() {
  std::lock_guard lock(mutex);
  double now = clock.nowSeconds();
  if (stalledLocked(now)) return fallback.readyForNext();
  return renderer.readyForNext() ||
         (lateLocked(now) &&
          renderedByLocked(now) + static_cast<double>(renderer.marginSamples()) >=
              static_cast<double>(renderer.endSample()));
}

bool StreamTimeline::idle() {
  std::lock_guard lock(mutex);
  double now = clock.nowSeconds();
  if (stalledLocked(now)) return fallback.idle();
  return (!renderer.busy() && now >= idleAtSeconds) ||
         (lateLocked(now) && now >= heardEndLocked(now) &&
          renderedByLocked(now) >= static_cast<double>(renderer.endSample()));
}

double StreamTimeline::readyDeadline() {
  std::lock_guard lock(mutex);
  if (failed) return fallback.readyDeadline();
  // The eventfd wakes the waiter; the deadline only lets it notice a device that is late.
  if (!renderer.busy() || paused) return kForever;
  double toRender = static_cast<double>(renderer.endSample()) -
                    static_cast<double>(renderer.marginSamples()) -
                    static_cast<double>(renderer.position());
  return lastRenderSeconds + std::max(kLateSeconds + 0.001, toRender / renderer.sampleRate());
}

double StreamTimeline::idleDeadline() {
  std::lock_guard lock(mutex);
  if (failed) return fallback.idleDeadline();
  if (!renderer.busy()) return idleAtSeconds;
  if (paused) return kForever;
  double toRender =
      static_cast<double>(renderer.endSample()) - static_cast<double>(renderer.position());
  return std::max({lastRenderSeconds + kLateSeconds + 0.001,
                   lastRenderSeconds + toRender / renderer.sampleRate(),
                   heardEndLocked(clock.nowSeconds())});
}

void StreamTimeline::noteRequest(std::size_t frames) {
  std::lock_guard lock(mutex);
  renderer.noteRequest(frames);
}

void StreamTimeline::render(std::int16_t* out, std::size_t frames, double heardAfterSeconds,
                            double hearLaterSeconds) {
  bool wake = false;
  {
    std::lock_guard lock(mutex);
    double now = clock.nowSeconds();
    if (!paused && renderer.busy() && now - lastRenderSeconds > kHeldUpSeconds) {
      auto reached = static_cast<std::uint64_t>(renderedByLocked(now));
      if (reached >= renderer.endSample()) {
        renderer.stop();
        idleAtSeconds = now;
      }
      renderer.seek(reached);
    }
    lastRenderSeconds = now;
    bool wasBusy = renderer.busy();
    std::uint64_t end = renderer.endSample();
    const double rate = renderer.sampleRate();
    // The first of these frames is heard this long from now.
    double firstHeard = now + heardAfterSeconds - static_cast<double>(frames) / rate;
    if (waking) {
      waking = false;
      double early = heardAtLocked(renderer.position()) - firstHeard;
      if (early > 0) {
        silentLead = static_cast<std::uint64_t>(std::lround(early * rate));
      } else {
        wokeLateSeconds = -early;
      }
    }
    std::size_t quiet = static_cast<std::size_t>(std::min<std::uint64_t>(silentLead, frames));
    silentLead -= quiet;
    std::fill(out, out + quiet, std::int16_t{0});
    // The render position is heard after all the silence still to come before it.
    mapSample = renderer.position();
    mapSeconds = firstHeard + static_cast<double>(quiet + silentLead) / rate;
    mapped = true;
    hearLater = hearLaterSeconds;
    while (!toHear.empty() && toHear.front().first < mapSample + (frames - quiet)) {
      hearLocked(toHear.front().second, heardAtLocked(toHear.front().first) + hearLater);
      toHear.pop_front();
    }
    renderer.render(out + quiet, frames - quiet);
    if (wasBusy && !renderer.busy()) {
      double after = static_cast<double>(renderer.position() - end) / renderer.sampleRate();
      idleAtSeconds = now + heardAfterSeconds - after;
    }
    if (!readySignaled && renderer.readyForNext()) wake = readySignaled = true;
    if (!idleSignaled && !renderer.busy()) wake = idleSignaled = true;
  }
  if (wake) signal();
}

bool StreamTimeline::mayPause() {
  std::lock_guard lock(mutex);
  if (paused || aheadSeconds > 0 || renderer.busy() ||
      clock.nowSeconds() < idleAtSeconds + kHoldSeconds)
    return false;
  paused = true;
  mapped = false;
  return true;
}

bool StreamTimeline::mayRest(double quietSeconds) {
  std::lock_guard lock(mutex);
  if (rested || failed || renderer.busy() || clock.nowSeconds() < idleAtSeconds + quietSeconds)
    return false;
  paused = rested = true;
  mapped = waking = false;
  silentLead = 0;
  wokeLateSeconds = 0;
  return true;
}

void StreamTimeline::fail(const std::string& reason) {
  {
    std::lock_guard lock(mutex);
    recovered = false;
    if (failed) return;
    if (lostBecause.empty()) lostBecause = reason;
    failed = true;
    // The clock runs on with what was still to be played, so the pace does not change: what
    // is left to render, and what the device was given but had not yet played.
    fallback.stop();
    const double rate = renderer.sampleRate();
    double now = clock.nowSeconds();
    double unplayed = 0;
    if (mapped) {
      double heardEnd =
          renderer.busy() ? mapSeconds + static_cast<double>(renderer.position() - mapSample) / rate
                          : idleAtSeconds;
      unplayed = std::max(0.0, heardEnd - now);
    }
    double left = static_cast<double>(renderer.samplesLeft()) / rate + unplayed;
    // What was queued is heard, silently, where the clock gets to it.
    for (const auto& [start, segment] : toHear) {
      double ahead = (static_cast<double>(start) - static_cast<double>(renderer.position())) / rate;
      hearLocked(segment, now + unplayed + ahead);
    }
    toHear.clear();
    SoundSegment rest;
    rest.periods = periodsOf(left);
    if (rest.periods > 0) fallback.enqueue(rest);
  }
  signal();
}

bool StreamTimeline::deviceLost() {
  std::lock_guard lock(mutex);
  return failed && !recovered;
}

void StreamTimeline::recover() {
  std::lock_guard lock(mutex);
  if (failed) recovered = cameBack = true;
  mapped = false;
}

std::string StreamTimeline::lossReport() {
  std::lock_guard lock(mutex);
  if (lostBecause.empty()) return {};
  return lossSentence(lostBecause, cameBack);
}

StreamTimeline::Stats StreamTimeline::stats() {
  std::lock_guard lock(mutex);
  return {renderer.largestRequest(), renderer.marginSamples(), failed};
}

}  // namespace landline
