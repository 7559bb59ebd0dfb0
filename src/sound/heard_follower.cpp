/*
 * Matches the sink's reports to the sounds handed over, first in, first out, and falls back on the
 * hand-over times when the sink stays silent.
 */
#include "sound/heard_follower.hpp"

#include <limits>

namespace landline {

std::vector<double> HeardTimes::take(double nowSeconds) {
  std::vector<double> out;
  for (const HeardSound& h : ear.take()) {
    if (h.stop || handed.empty()) continue;  // a cut, or a sound handed over by another
    told = true;
    out.push_back(h.startSeconds);
    handed.pop_front();
  }
  // One report before this point rules the fallback out for good; a first sound handed over at 5.0
  // brings it at 6.0.
  if (!told && !handed.empty() && nowSeconds - handed.front() >= kSilentSinkSeconds) {
    silentSink = true;
  }
  while (silentSink && !handed.empty()) {
    out.push_back(handed.front());
    handed.pop_front();
  }
  return out;
}

double HeardTimes::nextDeadline() const {
  if (handed.empty() || told) return std::numeric_limits<double>::infinity();
  if (silentSink) return handed.front();
  return handed.front() + kSilentSinkSeconds;
}

}  // namespace landline
