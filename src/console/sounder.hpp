#pragma once

#include <atomic>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/sound_sink.hpp"

namespace landline {

// A sounder coil held closed this long with nothing sent is a latched circuit: it is let go
// until the next mark, so that the coil does not overheat.
inline constexpr double kSounderLatchSeconds = 60.0;

// One movement of the sounder's line at a monotonic moment.
struct SounderEdge {
  bool on = false;
  double atSeconds = 0;
  bool operator==(const SounderEdge&) const = default;
};

// What the heard sounds ask of the sounder, as moments: each sound's cue at the time its
// start is heard (a mark closes the line from its start to its end, a click-down closes it,
// a click-up or a stop opens it). Pure: fed heard sounds, asked for the edges due by a time.
class SounderTrack {
 public:
  void add(const HeardSound& heard);
  // The edges due by nowSeconds, oldest first; a line closed for kSounderLatchSeconds with
  // nothing due is let go.
  std::vector<SounderEdge> takeDue(double nowSeconds);
  // When takeDue has something next: an edge or the latch's end; +inf when nothing.
  double nextSeconds() const;
  // Everything planned is dropped and the line is open from this moment.
  SounderEdge release(double nowSeconds);
  bool on() const { return lineOn; }

 private:
  void plan(bool on, double atSeconds);

  std::deque<SounderEdge> planned;  // in time order
  bool lineOn = false;              // as the edges taken leave it
  double onSinceSeconds = 0;
  bool plannedOn = false;  // as the planned edges leave it
};

// The serial line (or stand-in) that drives a sounder.
class SounderOutput {
 public:
  virtual ~SounderOutput() = default;
  // The line on or off; atSeconds is the moment it is meant for.
  virtual void set(bool on, double atSeconds) = 0;
  // Why the line cannot be driven at the moment, naming it; "" while it works.
  virtual std::string fault() { return ""; }
};

// A sounder that follows what is heard: it listens to a sink's heard log and moves its line
// at the moments the sounds reach the ear, not when they are handed over. Threaded, its own
// thread sleeps until each moment on the monotonic clock (steady_clock); without a thread
// (the tests' virtual time) pump() moves the line, timed by the plan. The line is open from
// the start, after release(), and once the sounder is gone.
class Sounder {
 public:
  enum class Mode { Threaded, Pumped };
  Sounder(const HeardLog& heard, SounderOutput& output, Mode mode);
  ~Sounder();
  Sounder(const Sounder&) = delete;
  Sounder& operator=(const Sounder&) = delete;

  // Pumped: moves the line as due by nowSeconds. Threaded: nothing.
  void pump(double nowSeconds);
  // Lets the line go now; sounds heard from now on move it again.
  void release(double nowSeconds);
  // The program stopped (SIGTSTP): the line is let go before this returns and stays open,
  // while what is heard is still followed. Continued: the line is taken up again as what is
  // heard has it now. Both at once from any thread.
  void hold(bool stopped);
  std::string fault();

 private:
  void run();
  void takeHeard();
  void apply(const SounderEdge& edge);

  const HeardLog& heard;
  SounderOutput& output;
  Mode mode;
  HeardListener listener;
  SounderTrack track;
  std::mutex mutex;  // the track, the listener and the output
  std::atomic<bool> stopping{false};
  std::atomic<bool> releasing{false};
  bool held = false;  // stopped: the line stays open whatever the track says
  HeardLog::Position releasedAt = 0;
  double lastPumpSeconds = 0;
  std::thread thread;
};

}  // namespace landline
