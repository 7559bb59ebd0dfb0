#pragma once

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "console/bug_keyer.hpp"
#include "console/modem_lines.hpp"
#include "console/time_source.hpp"

namespace landline {

// How long a key device that cannot be used waits before it is opened again.
inline constexpr double kReopenSeconds = 1.0;
// Where a device wakes the wait when the key moves, a look now and then still covers a move
// that slipped in between two of its wake-ups.
inline constexpr double kSafetyRecheckSeconds = 0.25;

// How a key source's messages begin: "Key port 1: ".
inline std::string keyPortPrefix(int port) {
  return "Key port " + std::to_string(port) + ": ";
}

// A key source as the trainer sees it: an 8250's modem status register with the key on its
// clear-to-send bit. The key's line is what the edges noted so far leave it, and the change
// bit is one more listener of the key log, "an edge since my last read", so that a press
// and release between two reads still sets it and no other listener is robbed; a release
// and press again between two reads are shown as two reads. Sources say
// where the line moves (moveLine); before a read they bring themselves up to date (refresh).
// A source whose device can go away opens it again once a second (openDue, openTried).
// With the bug (useBug), the source's line is the dash side and moveDotSide moves the dot
// side; the line the trainer reads, and the key log, are the circuit the two make.
class EmulatedKeyPort : public ModemLines {
 public:
  ModemStatus read() override {
    bringUpToDate();
    bool moved = changeBit.pending();
    changeBit.skipToEnd();
    // Let go and pressed again since the last read: the release is shown first and the press
    // at the next read, so that the release ends what the last press began (a held tone)
    // instead of a second press waiting behind it.
    if (moved && shown && line) {
      shown = false;
      pressOwed = true;
      return {false, true};
    }
    ModemStatus s{line, moved || pressOwed};
    pressOwed = false;
    shown = line;
    return s;
  }
  bool changePending() override {
    bringUpToDate();
    return pressOwed || changeBit.pending();
  }
  // The source's own next look, or the bug's next dot edge, whichever is first.
  double nextCheckSeconds() override {
    double dots = bug ? bugKeyer.nextEdgeSeconds() : std::numeric_limits<double>::infinity();
    return std::min(sourceCheckSeconds(), dots);
  }
  void setDots(double dotSeconds, double gapSeconds) override {
    bugKeyer.setDots(dotSeconds, gapSeconds);
  }
  std::string keyerNote() override { return note; }

 protected:
  // Looks at the device and notes what moved; called before every read.
  virtual void refresh() {}
  // The source's part of nextCheckSeconds.
  virtual double sourceCheckSeconds() { return std::numeric_limits<double>::infinity(); }

  // The key's line (with the bug: its dash side) is on or off from this moment; the same
  // as now is no edge.
  void moveLine(bool on, double atSeconds) {
    if (bug) {
      noteCircuit(bugKeyer.moveDashSide(on, atSeconds));
      return;
    }
    if (on == line) return;
    line = on;
    noteEdge(on, atSeconds);
  }
  // The bug's dot side is held or let go from this moment.
  void moveDotSide(bool held, double atSeconds) {
    if (bug) noteCircuit(bugKeyer.moveDotSide(held, atSeconds));
  }
  bool lineOn() const { return bug ? bugKeyer.dashHeld() : line; }
  // The line as a device just opened finds it: where it stands is no movement.
  void standLine(bool on) {
    if (bug) {
      bugKeyer.standDashSide(on);
      line = bugKeyer.closed();
      return;
    }
    line = on;
  }
  // The source is a bug's two sides; its dots are timed by `clock`.
  void useBug(TimeSource& clock) {
    bug = true;
    bugClock = &clock;
  }
  bool bugOn() const { return bug; }
  // The bug was asked for but the source has one side: the line that says so, told once
  // when keying starts; the source keys as a straight key.
  void oneSideOnly(std::string text) { note = std::move(text); }

  bool openDue(double nowSeconds) const { return nowSeconds >= nextOpenSeconds; }
  void openTried(double nowSeconds) { nextOpenSeconds = nowSeconds + kReopenSeconds; }
  double nextOpenAt() const { return nextOpenSeconds; }

 private:
  void bringUpToDate() {
    refresh();
    if (bug) noteCircuit(bugKeyer.advance(bugClock->nowSeconds()));
  }
  void noteCircuit(const std::vector<KeyEdge>& made) {
    for (const KeyEdge& e : made) noteEdge(e.down, e.atSeconds);
    line = bugKeyer.closed();
  }

  KeyListener changeBit{keyLog()};
  bool line = false;       // the circuit
  bool shown = false;      // the line as the last read showed it
  bool pressOwed = false;  // a press to show at the next read
  bool bug = false;
  TimeSource* bugClock = nullptr;
  BugKeyer bugKeyer;
  std::string note;
  double nextOpenSeconds = 0;
};

}  // namespace landline
