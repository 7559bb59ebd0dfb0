#include "console/bug_keyer.hpp"

#include <algorithm>

namespace landline {

void BugKeyer::setDots(double dotLengthSeconds, double gapLengthSeconds) {
  if (dotLengthSeconds > 0) dotSeconds = dotLengthSeconds;
  if (gapLengthSeconds > 0) gapSeconds = gapLengthSeconds;
}

void BugKeyer::note(std::vector<KeyEdge>& out, double atSeconds) {
  bool now = dash || mark;
  if (now == circuit) return;
  circuit = now;
  // A side's time stamp older than a dot already given still comes after it.
  lastEdgeSeconds = std::max(lastEdgeSeconds, atSeconds);
  out.push_back({circuit, lastEdgeSeconds});
}

std::vector<KeyEdge> BugKeyer::advance(double nowSeconds) {
  std::vector<KeyEdge> out;
  while (running) {
    if (mark) {
      double end = dotStart + dotSeconds;
      if (end > nowSeconds) break;
      mark = false;
      note(out, end);
      continue;
    }
    double end = gapEnd();
    if (end > nowSeconds) break;
    if (dot || again) {
      // Dots nobody looked for (the keying paused, or left with the side held) are not
      // given late all at once: the run starts again now.
      dotStart = nowSeconds - end > kLateSeconds ? nowSeconds : end;
      mark = true;
      again = false;
      note(out, dotStart);
    } else {
      running = false;
    }
  }
  return out;
}

double BugKeyer::nextEdgeSeconds() const {
  if (!running) return std::numeric_limits<double>::infinity();
  if (mark) return dotStart + dotSeconds;
  return dot || again ? gapEnd() : std::numeric_limits<double>::infinity();
}

std::vector<KeyEdge> BugKeyer::moveDotSide(bool held, double atSeconds) {
  std::vector<KeyEdge> out = advance(atSeconds);
  if (held && !dot) {
    if (!running) {
      running = true;
      mark = true;
      dotStart = atSeconds;
      note(out, atSeconds);
    } else {
      again = true;
    }
  }
  dot = held;
  return out;
}

std::vector<KeyEdge> BugKeyer::moveDashSide(bool held, double atSeconds) {
  std::vector<KeyEdge> out = advance(atSeconds);
  dash = held;
  note(out, atSeconds);
  return out;
}

void BugKeyer::standDashSide(bool held) {
  dash = held;
  circuit = dash || mark;
}

}  // namespace landline
