/*
 * Models a playing stream by arithmetic alone: a run of joined sounds is an anchor time plus a
 * count of periods, and its end follows from the two. Enqueueing lengthens the run or, after a
 * gap, anchors a new one at the clock's present time. Stopping ends the run at once, and the ready
 * and idle queries compare its end with the clock.
 */
#include "console/clocked_sink.hpp"

namespace landline {

namespace {
// Virtual time is a double: compare boundaries with a tolerance far below a sample.
constexpr double kEpsilonSeconds = 1e-9;
}  // namespace

double ClockedSink::endSeconds() const {
  return anchorSeconds + static_cast<double>(runPeriods) * kSpeakerPeriodSeconds;
}

void ClockedSink::enqueue(const SoundSegment& segment) {
  double now = clock.nowSeconds();
  // With no periods in the run, as just after stop, nothing precedes this sound, so it cannot be
  // joined.
  bool joined = endSeconds() > now - kEpsilonSeconds && runPeriods > 0;
  if (!joined) {
    // Idle: the stream's own timeline continues from now.
    anchorPeriods += runPeriods;
    anchorSeconds = now;
    runPeriods = 0;
  }
  // Must come before runPeriods grows, while endSeconds() is still this segment's start.
  noteHeard(segment, endSeconds());
  if (keepLog) {
    Entry e;
    e.segment = segment;
    e.startSeconds = endSeconds();
    e.startPeriods = anchorPeriods + runPeriods;
    e.joined = joined;
    log.push_back(e);
  }
  runPeriods += segment.periods;
}

void ClockedSink::stop() {
  double now = clock.nowSeconds();
  noteSilenceHeard(now);
  if (keepLog) {
    Entry e;
    e.kind = Entry::Kind::Stop;
    e.startSeconds = now;
    log.push_back(e);
  }
  anchorPeriods += runPeriods;
  anchorSeconds = now;
  runPeriods = 0;
}

bool ClockedSink::readyForNext() {
  return endSeconds() - clock.nowSeconds() <= 2 * kSpeakerPeriodSeconds + kEpsilonSeconds;
}

bool ClockedSink::idle() {
  return endSeconds() <= clock.nowSeconds() + kEpsilonSeconds;
}

double ClockedSink::readyDeadline() {
  return endSeconds() - 2 * kSpeakerPeriodSeconds;
}

double ClockedSink::idleDeadline() {
  return endSeconds();
}

}  // namespace landline
