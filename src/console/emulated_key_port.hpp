#pragma once

#include <string>

#include "console/modem_lines.hpp"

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
class EmulatedKeyPort : public ModemLines {
 public:
  ModemStatus read() override {
    refresh();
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
    refresh();
    return pressOwed || changeBit.pending();
  }

 protected:
  // Looks at the device and notes what moved; called before every read.
  virtual void refresh() {}

  // The key's line is on or off from this moment; the same as now is no edge.
  void moveLine(bool on, double atSeconds) {
    if (on == line) return;
    line = on;
    noteEdge(on, atSeconds);
  }
  bool lineOn() const { return line; }
  // The line as a device just opened finds it: where it stands is no movement.
  void standLine(bool on) { line = on; }

  bool openDue(double nowSeconds) const { return nowSeconds >= nextOpenSeconds; }
  void openTried(double nowSeconds) { nextOpenSeconds = nowSeconds + kReopenSeconds; }
  double nextOpenAt() const { return nextOpenSeconds; }

 private:
  KeyListener changeBit{keyLog()};
  bool line = false;
  bool shown = false;      // the line as the last read showed it
  bool pressOwed = false;  // a press to show at the next read
  double nextOpenSeconds = 0;
};

}  // namespace landline
