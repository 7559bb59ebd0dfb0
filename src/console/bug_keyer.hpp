#pragma once

#include <limits>
#include <vector>

#include "console/modem_lines.hpp"

namespace landline {

// How a key's sides make its circuit (--keyer): straight, the key's one line is the circuit;
// bug, a semi-automatic key, its dot side making dots by itself while it is held and its
// dash side a straight key.
enum class Keyer { Straight, Bug };

// The circuit of a bug made from a paddle's two sides. While the dot side is held, dots go
// out one after another, each a dot and an element gap, the first at once; a dot in progress
// is always finished with its gap, and the dot side pressed again meanwhile gives the next
// dot at the gap's end. The dash side closes the circuit as a straight key does. Fed the
// sides' moves and the time, it gives the circuit's edges, each at the moment it happens.
class BugKeyer {
 public:
  // A run looked at later than this after its next dot was due starts again at that look.
  static constexpr double kLateSeconds = 0.5;

  // The lengths of a dot and of the element gap after it.
  void setDots(double dotLengthSeconds, double gapLengthSeconds);

  // A side moves at atSeconds: the circuit's edges up to then, oldest first.
  std::vector<KeyEdge> moveDotSide(bool held, double atSeconds);
  std::vector<KeyEdge> moveDashSide(bool held, double atSeconds);
  // The edges the dots have made by nowSeconds.
  std::vector<KeyEdge> advance(double nowSeconds);
  // When advance has an edge to give; +inf when none waits.
  double nextEdgeSeconds() const;

  // The dash side as it stands, without an edge (a device just opened).
  void standDashSide(bool held);
  bool closed() const { return circuit; }
  bool dashHeld() const { return dash; }

 private:
  void note(std::vector<KeyEdge>& out, double atSeconds);
  double gapEnd() const { return dotStart + dotSeconds + gapSeconds; }

  double dotSeconds = 0.08;
  double gapSeconds = 0.08;
  bool dot = false;      // the dot side is held
  bool dash = false;     // the dash side is held
  bool running = false;  // a dot or its gap is going on
  bool mark = false;     // the dot itself, not its gap
  bool again = false;    // the dot side pressed during a dot: one more follows
  double dotStart = 0;
  bool circuit = false;
  double lastEdgeSeconds = -std::numeric_limits<double>::infinity();
};

}  // namespace landline
