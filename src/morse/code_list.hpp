#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "console/modem_lines.hpp"

namespace landline {

// A telegraph circuit's code as the KOB wires and recordings carry it: int32 milliseconds, -n
// the circuit open for n however long (an hour's idle is -3600000), +n closed for n,
// alternating; three values are signals, not lengths, and a 0 adds nothing.
namespace code {
inline constexpr std::int32_t kLatch = 1;       // the circuit closes and stays closed
inline constexpr std::int32_t kUnlatch = 2;     // it opens again
inline constexpr std::int32_t kBreak = -32767;  // a new sender, a lost packet: not a silence
inline constexpr std::size_t kMostPerPacket = 50;
}  // namespace code

// Turns a key's movements into code packets as a wire sends them: a packet is about one
// character, ending when the key has been open 120 ms or at 50 elements; contact bounce under
// 10 ms is no movement; a key held closed 800 ms latches the circuit (+1), and its opening
// then unlatches it (-n, +2), n the time it was held from its close. The open time before a
// packet is the key's own, however long it was idle.
class CodePacker {
 public:
  static constexpr double kPacketEndSeconds = 0.120;
  static constexpr double kBounceSeconds = 0.010;
  static constexpr double kLatchSeconds = 0.800;

  void feed(const KeyEdge& edge);
  // Ends what the time alone ends (a movement that did not bounce back, the key open long
  // enough, held long enough). Movements wait kBounceSeconds before they count.
  void advance(double nowSeconds);
  // When advance could end something with no movement; +inf when nothing waits.
  double nextDeadline() const;
  // Ends the packet in progress, if any (the sending stops).
  void flush();
  // The packets ended since the last take, oldest first.
  std::vector<std::vector<std::int32_t>> take();

 private:
  void settle();
  void commit(const KeyEdge& edge);
  void append(std::int32_t element);
  void endPacket();
  std::int32_t wholeMs(double seconds);
  std::int32_t spaceMs(double seconds);

  std::vector<std::int32_t> current;
  std::vector<std::vector<std::int32_t>> ended;
  bool closed = false;
  bool latched = false;
  bool started = false;        // a movement was seen: the open time before it is known
  double lastEdgeSeconds = 0;  // the last movement taken
  double markStartSeconds = 0;
  bool pending = false;  // a movement that waits to be more than a bounce
  KeyEdge pendingEdge;
  bool bounced = false;  // it went back within the bounce time
  double carriedMs = 0;  // what the lengths so far were rounded by
};

// A stretch of the circuit: closed or open for so long.
struct CircuitSpan {
  bool closed = false;
  double seconds = 0;
  bool operator==(const CircuitSpan&) const = default;
};

// Plays code lists as a circuit does, one list after another: a latch holds the circuit closed
// until its unlatch (a key's latch: the unlatch's length counts from the key's close, as
// CodePacker sends it), a break is no wait, a silence is at most `longestSilenceSeconds`, a
// closed stretch not under a latch at most `longestMarkSeconds`, a 0 nothing, and every length
// is scaled by `scale` (signals are not lengths and are never scaled).
class CircuitPlayer {
 public:
  explicit CircuitPlayer(double longestSilenceSeconds = 5.0,
                         double longestMarkSeconds = std::numeric_limits<double>::infinity())
      : longestSilence(longestSilenceSeconds), longestMark(longestMarkSeconds) {}
  std::vector<CircuitSpan> play(const std::vector<std::int32_t>& elements, double scale = 1.0);
  bool latched() const { return latchedNow; }

 private:
  double longestSilence;
  double longestMark;
  bool latchedNow = false;
};

}  // namespace landline
