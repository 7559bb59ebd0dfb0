#pragma once

#include <ostream>
#include <vector>

#include "console/clocked_sink.hpp"

namespace landline::testing {

// A sound handed to the speaker, as the listener hears it.
struct Heard {
  int frequencyHz;
  float durationTicks;
  bool operator==(const Heard&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Heard& s) {
  return os << "(" << s.frequencyHz << " Hz, " << s.durationTicks << ")";
}

// The sounds in a headless machine's sound log, in order.
inline std::vector<Heard> heardIn(const ClockedSink& sound) {
  std::vector<Heard> out;
  for (const ClockedSink::Entry& e : sound.log) {
    if (e.kind == ClockedSink::Entry::Kind::Sound)
      out.push_back({e.segment.frequencyHz, e.segment.durationTicks});
  }
  return out;
}

}  // namespace landline::testing
