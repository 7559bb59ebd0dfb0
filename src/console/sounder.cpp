#include "console/sounder.hpp"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <csignal>

namespace landline {

namespace {

// Two moments this close are one: a mark that begins where the last one ended.
constexpr double kSameMomentSeconds = 1e-6;
// The longest the thread sleeps with nothing planned; news wakes it anyway.
constexpr double kIdleWakeSeconds = 3600;

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::time_point steadyAt(double seconds) {
  using namespace std::chrono;
  return steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double>(seconds)));
}

}  // namespace

// ---- the plan

void SounderTrack::plan(bool on, double atSeconds) {
  // A later sound decides from its start on: what was planned after it goes.
  while (!planned.empty() && planned.back().atSeconds > atSeconds + kSameMomentSeconds) {
    planned.pop_back();
  }
  // An edge that undoes one planned at the same moment cancels it: no flicker between marks.
  if (!planned.empty() && planned.back().on != on &&
      std::abs(planned.back().atSeconds - atSeconds) <= kSameMomentSeconds) {
    planned.pop_back();
  }
  plannedOn = planned.empty() ? lineOn : planned.back().on;
  if (on == plannedOn) return;
  planned.push_back({on, atSeconds});
  plannedOn = on;
}

void SounderTrack::add(const HeardSound& heard) {
  if (heard.stop) {
    plan(false, heard.startSeconds);
    return;
  }
  const SoundSegment& s = heard.segment;
  switch (s.cue) {
    case SounderCue::None:
      break;
    case SounderCue::Mark:
      plan(true, heard.startSeconds);
      plan(false, heard.startSeconds + static_cast<double>(s.periods) * kSpeakerPeriodSeconds);
      break;
    case SounderCue::Close:
      plan(true, heard.startSeconds);
      break;
    case SounderCue::Open:
      plan(false, heard.startSeconds);
      break;
  }
}

std::vector<SounderEdge> SounderTrack::takeDue(double nowSeconds) {
  std::vector<SounderEdge> due;
  for (;;) {
    double latchEnd =
        lineOn ? onSinceSeconds + kSounderLatchSeconds : std::numeric_limits<double>::infinity();
    double nextEdge =
        planned.empty() ? std::numeric_limits<double>::infinity() : planned.front().atSeconds;
    if (latchEnd < nextEdge && latchEnd <= nowSeconds) {
      lineOn = false;
      due.push_back({false, latchEnd});
      continue;
    }
    if (nextEdge > nowSeconds) break;
    SounderEdge e = planned.front();
    planned.pop_front();
    if (e.on == lineOn) continue;
    lineOn = e.on;
    if (e.on) onSinceSeconds = e.atSeconds;
    due.push_back(e);
  }
  return due;
}

double SounderTrack::nextSeconds() const {
  double next =
      planned.empty() ? std::numeric_limits<double>::infinity() : planned.front().atSeconds;
  if (lineOn) next = std::min(next, onSinceSeconds + kSounderLatchSeconds);
  return next;
}

SounderEdge SounderTrack::release(double nowSeconds) {
  planned.clear();
  plannedOn = false;
  lineOn = false;
  return {false, nowSeconds};
}

// ---- the line that follows it

Sounder::Sounder(const HeardLog& log, SounderOutput& out, Mode m)
    : heard(log), output(out), mode(m), listener(log) {
  if (mode == Mode::Threaded) thread = std::thread([this] { run(); });
}

Sounder::~Sounder() {
  if (mode == Mode::Threaded) {
    stopping = true;
    heard.wakeAll();
    thread.join();
    return;
  }
  std::lock_guard lock(mutex);
  bool wasOn = track.on();
  SounderEdge off = track.release(lastPumpSeconds);
  if (wasOn) apply(off);
}

void Sounder::takeHeard() {
  for (const HeardSound& h : listener.take()) track.add(h);
}

void Sounder::apply(const SounderEdge& edge) {
  if (held) return;
  output.set(edge.on, edge.atSeconds);
}

void Sounder::pump(double nowSeconds) {
  if (mode != Mode::Pumped) return;
  std::lock_guard lock(mutex);
  lastPumpSeconds = nowSeconds;
  takeHeard();
  for (const SounderEdge& e : track.takeDue(nowSeconds)) apply(e);
}

void Sounder::release(double nowSeconds) {
  std::lock_guard lock(mutex);
  if (mode == Mode::Pumped) {
    listener.skipToEnd();
    bool wasOn = track.on();
    SounderEdge off = track.release(nowSeconds);
    if (wasOn) apply(off);
    return;
  }
  // The thread lets go: only it writes to the line. What was heard before now is dropped.
  releasedAt = heard.endPosition();
  releasing = true;
  heard.wakeAll();
}

void Sounder::hold(bool stopped) {
  std::lock_guard lock(mutex);
  double now = mode == Mode::Threaded ? steadySeconds() : lastPumpSeconds;
  if (stopped) {
    if (!held && track.on()) output.set(false, now);
    held = true;
    return;
  }
  if (!held) return;
  held = false;
  // What came due while stopped has passed: only where it leaves the line counts.
  takeHeard();
  track.takeDue(now);
  if (track.on()) output.set(true, now);
  heard.wakeAll();
}

std::string Sounder::fault() {
  std::lock_guard lock(mutex);
  return output.fault();
}

void Sounder::run() {
  // The program's signals are for its main thread; a line whose reader has gone reports
  // EPIPE here instead of ending the program.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  for (;;) {
    HeardLog::Position at = 0;
    double next = 0;
    {
      std::lock_guard lock(mutex);
      if (releasing.exchange(false)) {
        if (releasedAt > listener.at()) listener.take(releasedAt - listener.at());
        bool wasOn = track.on();
        SounderEdge off = track.release(steadySeconds());
        if (wasOn) apply(off);
      }
      takeHeard();
      for (const SounderEdge& e : track.takeDue(steadySeconds())) apply(e);
      next = track.nextSeconds();
      at = listener.at();
    }
    if (stopping) break;
    double now = steadySeconds();
    if (!(next < now + kIdleWakeSeconds)) next = now + kIdleWakeSeconds;
    heard.waitAfter(
        at, [this] { return stopping.load() || releasing.load(); }, steadyAt(next));
  }
  std::lock_guard lock(mutex);
  bool wasOn = track.on();
  SounderEdge off = track.release(steadySeconds());
  if (wasOn) apply(off);
}

}  // namespace landline
