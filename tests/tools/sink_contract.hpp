#pragma once

// What every SoundSink promises, as one table of cases run over any sink: the null and
// virtual sinks in the unit tests, the real ones through soundcheck's contract mode.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "console/sound_sink.hpp"
#include "console/time_source.hpp"

namespace landline::testing {

struct SinkContract {
  SoundSink& sink;
  TimeSource& clock;
  double slackSeconds;  // how late a device may be against the clock: its lead and latency
  std::vector<std::string> problems;

  static SoundSegment tone(std::uint32_t periods) {
    SoundSegment s;
    s.periods = periods;
    s.squareHz = 750;
    return s;
  }
  static double length(std::uint32_t periods) { return periods * kSpeakerPeriodSeconds; }

  void problem(const std::string& kase, const std::string& what) {
    problems.push_back(kase + ": " + what);
  }

  // Waits until `holds` (at most `most` seconds), as the trainer waits: up to the sink's
  // deadline or a moment, whichever is sooner. Checks the deadline on the way: never in the
  // past while the condition does not hold. The moment it held, or -1.
  template <typename Holds, typename Deadline>
  double waitFor(const std::string& kase, Holds holds, Deadline deadline, double most) {
    double until = clock.nowSeconds() + most;
    while (clock.nowSeconds() < until) {
      if (holds()) return clock.nowSeconds();
      double d = deadline();
      double now = clock.nowSeconds();
      if (d < now - 0.002 && !holds()) {
        problem(kase, "a deadline in the past while it does not hold");
        return -1;
      }
      clock.waitUntil(std::min({d, now + 0.005, until}));
    }
    return holds() ? clock.nowSeconds() : -1;
  }
  double waitReady(const std::string& kase, double most) {
    return waitFor(kase, [&] { return sink.readyForNext(); }, [&] { return sink.readyDeadline(); },
                   most);
  }
  double waitIdle(const std::string& kase, double most) {
    return waitFor(kase, [&] { return sink.idle(); }, [&] { return sink.idleDeadline(); }, most);
  }
  void within(const std::string& kase, const char* what, double value, double low, double high) {
    if (value >= low && value <= high) return;
    char text[200];
    std::snprintf(text, sizeof text, "%s %.4f s, expected %.4f to %.4f", what, value, low, high);
    problem(kase, text);
  }

  void enqueueFromQuiet() {
    const std::string kase = "a sound from quiet";
    HeardListener ear(sink.heardLog());
    double t0 = clock.nowSeconds();
    sink.enqueue(tone(100));
    if (sink.idle()) problem(kase, "idle at once");
    double ready = waitReady(kase, 2 + slackSeconds);
    double quiet = waitIdle(kase, 2 + slackSeconds);
    if (ready < 0 || quiet < 0) return problem(kase, "never ready or never idle");
    // A device that holds a buffer takes the next sound that much sooner.
    within(kase, "ready after", ready - t0,
           length(100) - 2 * kSpeakerPeriodSeconds - slackSeconds - 0.002, quiet - t0);
    within(kase, "idle after", quiet - t0, length(100) - 0.002, length(100) + slackSeconds);
    std::vector<HeardSound> heard = ear.take();
    if (heard.size() != 1 || heard[0].stop)
      return problem(kase, "told " + std::to_string(heard.size()) + " times as heard");
    within(kase, "heard after", heard[0].startSeconds - t0, -0.002, slackSeconds);
  }

  void joined() {
    const std::string kase = "a sound joined to the last";
    HeardListener ear(sink.heardLog());
    sink.enqueue(tone(60));
    if (waitReady(kase, 2 + slackSeconds) < 0) return problem(kase, "never ready");
    sink.enqueue(tone(40));
    if (waitIdle(kase, 2 + slackSeconds) < 0) return problem(kase, "never idle");
    std::vector<HeardSound> heard = ear.take();
    if (heard.size() != 2) return problem(kase, "not each told as heard");
    within(kase, "the second heard after the first", heard[1].startSeconds - heard[0].startSeconds,
           length(60) - 0.0002, length(60) + 0.0002);
  }

  void stopCuts() {
    const std::string kase = "a stop";
    HeardListener ear(sink.heardLog());
    sink.enqueue(tone(1000));
    double until = clock.nowSeconds() + 0.1;
    while (clock.nowSeconds() < until) clock.waitUntil(until);
    double t0 = clock.nowSeconds();
    sink.stop();
    if (!sink.readyForNext()) problem(kase, "not ready for the next sound at once");
    double quiet = waitIdle(kase, 1 + slackSeconds);
    if (quiet < 0) return problem(kase, "never idle");
    within(kase, "idle after", quiet - t0, 0, slackSeconds + 0.002);
    std::vector<HeardSound> heard = ear.take();
    if (heard.empty() || !heard.back().stop) return problem(kase, "the stop is not told");
    within(kase, "silence heard after", heard.back().startSeconds - t0, -0.002, slackSeconds);
  }

  void nothingLost() {
    if (!sink.lossReport().empty()) problem("loss", "a loss told: " + sink.lossReport());
  }

  // The table: each case in turn, the sink left quiet between them.
  std::vector<std::string> run() {
    for (void (SinkContract::*kase)() : {&SinkContract::enqueueFromQuiet, &SinkContract::joined,
                                         &SinkContract::stopCuts, &SinkContract::nothingLost}) {
      (this->*kase)();
      waitIdle("between cases", 3);
      double until = clock.nowSeconds() + 0.3;
      while (clock.nowSeconds() < until) clock.waitUntil(until);
    }
    return problems;
  }
};

}  // namespace landline::testing
