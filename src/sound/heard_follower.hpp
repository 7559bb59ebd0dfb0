#pragma once

#include <deque>
#include <utility>
#include <vector>

#include "console/sound_sink.hpp"

namespace landline {

// When the sounds handed over are heard, in the order they were handed over: each sound the
// sink tells of is the oldest one not yet heard. A sink that has told nothing of a sound
// kSilentSinkSeconds after its hand-over is one that never says: from then on every sound
// counts as heard at its hand-over time.
class HeardTimes {
 public:
  static constexpr double kSilentSinkSeconds = 1.0;

  explicit HeardTimes(HeardListener heard) : ear(std::move(heard)) {}
  void handOver(double handedSeconds) { handed.push_back(handedSeconds); }
  // The moments the oldest sounds not yet heard were heard, as far as known by nowSeconds.
  std::vector<double> take(double nowSeconds);
  // When take could give something with no news from the sink; +inf when nothing waits.
  double nextDeadline() const;
  bool waiting() const { return !handed.empty(); }
  // Whether the sink is known never to say.
  bool handOverOnly() const { return silentSink; }

 private:
  HeardListener ear;
  std::deque<double> handed;  // the hand-over time of each sound not yet heard
  bool told = false;          // the sink has told of a sound
  bool silentSink = false;
};

// Hands a sound over and releases what it carries (a text read, an edge) once it is heard;
// for a sink that never says, at its hand-over time.
template <typename Carried>
class HeardFollower {
 public:
  struct Heard {
    Carried carried;
    double heardSeconds = 0;
  };

  explicit HeardFollower(HeardListener heard) : times(std::move(heard)) {}

  void handOver(double handedSeconds, Carried carried) {
    times.handOver(handedSeconds);
    carriedBy.push_back(std::move(carried));
  }
  // What the sounds heard by nowSeconds carry, oldest first.
  std::vector<Heard> take(double nowSeconds) {
    std::vector<Heard> out;
    for (double at : times.take(nowSeconds)) {
      out.push_back({std::move(carriedBy.front()), at});
      carriedBy.pop_front();
    }
    return out;
  }
  double nextDeadline() const { return times.nextDeadline(); }
  bool waiting() const { return times.waiting(); }
  bool handOverOnly() const { return times.handOverOnly(); }

 private:
  HeardTimes times;
  std::deque<Carried> carriedBy;  // per sound not yet heard
};

}  // namespace landline
