#include "morse/code_list.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace landline {

std::int32_t CodePacker::wholeMs(double seconds) {
  // What earlier lengths lost or gained to the whole millisecond is carried on, so that every
  // edge stays within half a millisecond of its place however long the sending.
  double exact = seconds * 1000.0 + carriedMs;
  double ms = std::round(exact);
  // A length of 1 or 2 would read as a signal.
  double clamped = std::clamp(ms, 3.0, double{std::numeric_limits<std::int32_t>::max()});
  carriedMs = clamped == ms ? exact - ms : 0.0;
  return static_cast<std::int32_t>(clamped);
}

// An open time as it goes on the wire: never the break's value, which is no silence.
std::int32_t CodePacker::spaceMs(double seconds) {
  std::int32_t ms = wholeMs(seconds);
  return ms == -code::kBreak ? code::kBreak - 1 : -ms;
}

void CodePacker::append(std::int32_t element) {
  current.push_back(element);
  if (current.size() >= code::kMostPerPacket) endPacket();
}

void CodePacker::endPacket() {
  if (!current.empty()) ended.push_back(std::move(current));
  current.clear();
}

void CodePacker::feed(const KeyEdge& edge) {
  // Times never run backwards.
  double at = std::max({edge.atSeconds, lastEdgeSeconds, pending ? pendingEdge.atSeconds : 0.0});
  if (pending) {
    if (at - pendingEdge.atSeconds < kBounceSeconds) {
      // The contact bouncing after the movement: it counts from its first touch, unless it
      // ends the window where it began (a spike).
      bounced = edge.down != pendingEdge.down;
      return;
    }
    settle();
  }
  if (edge.down != closed) {
    pending = true;
    bounced = false;
    pendingEdge = {edge.down, at};
  }
}

void CodePacker::settle() {
  pending = false;
  if (!bounced) commit(pendingEdge);
}

void CodePacker::commit(const KeyEdge& edge) {
  double at = std::max(edge.atSeconds, lastEdgeSeconds);  // times never run backwards
  if (edge.down) {
    if (!latched) append(spaceMs(started ? at - lastEdgeSeconds : kPacketEndSeconds));
    markStartSeconds = at;
  } else if (latched) {
    append(spaceMs(at - markStartSeconds));
    append(code::kUnlatch);
    latched = false;
    endPacket();
  } else {
    append(wholeMs(at - markStartSeconds));
  }
  closed = edge.down;
  started = true;
  lastEdgeSeconds = at;
}

// The times are compared as nextDeadline states them, so that a wait until that deadline
// always finds it passed.
void CodePacker::advance(double nowSeconds) {
  if (pending && nowSeconds >= pendingEdge.atSeconds + kBounceSeconds) settle();
  if (!started) return;
  if (closed && !latched && nowSeconds >= markStartSeconds + kLatchSeconds) {
    append(code::kLatch);
    latched = true;
    lastEdgeSeconds = markStartSeconds + kLatchSeconds;
    endPacket();
  } else if (!closed && !current.empty() && nowSeconds >= lastEdgeSeconds + kPacketEndSeconds) {
    endPacket();
  }
}

double CodePacker::nextDeadline() const {
  if (pending) return pendingEdge.atSeconds + kBounceSeconds;
  if (!started) return std::numeric_limits<double>::infinity();
  if (closed && !latched) return markStartSeconds + kLatchSeconds;
  if (!closed && !current.empty()) return lastEdgeSeconds + kPacketEndSeconds;
  return std::numeric_limits<double>::infinity();
}

void CodePacker::flush() {
  if (pending) settle();
  endPacket();
}

std::vector<std::vector<std::int32_t>> CodePacker::take() {
  std::vector<std::vector<std::int32_t>> out;
  out.swap(ended);
  return out;
}

std::vector<CircuitSpan> CircuitPlayer::play(const std::vector<std::int32_t>& elements,
                                             double scale) {
  std::vector<CircuitSpan> spans;
  auto add = [&spans](bool closed, double seconds, double longest) {
    if (seconds <= 0) return;
    if (!spans.empty() && spans.back().closed == closed) {
      spans.back().seconds += seconds;
    } else {
      spans.push_back({closed, seconds});
    }
    spans.back().seconds = std::min(spans.back().seconds, longest);
  };
  for (std::int32_t e : elements) {
    if (e == code::kBreak || e == 0) continue;
    if (e == code::kLatch) {
      latchedNow = true;
      continue;
    }
    if (e == code::kUnlatch) {
      latchedNow = false;
      continue;
    }
    double seconds = std::abs(static_cast<double>(e)) / 1000.0 * scale;
    if (latchedNow) {
      // Under a latch the circuit stays closed through what would be a space.
      add(true, seconds, std::numeric_limits<double>::infinity());
    } else if (e < 0) {
      add(false, seconds, longestSilence);
    } else {
      add(true, seconds, longestMark);
    }
  }
  return spans;
}

}  // namespace landline
