#pragma once

#include <limits>
#include <string>
#include <vector>

#include "console/event_log.hpp"

namespace landline {

// The key's line as an 8250's status register shows it, in its clear-to-send bit (the line
// itself is data-set-ready where the key is wired that way).
struct ModemStatus {
  bool cts = false;         // the key's line is on
  bool ctsChanged = false;  // it changed since the last read
  bool operator==(const ModemStatus&) const = default;
};

// A movement of the key: its line turning on (down) or off, at the time its source gives it
// (monotonic seconds, the clock's).
struct KeyEdge {
  bool down = false;
  double atSeconds = 0;
  bool operator==(const KeyEdge&) const = default;
};

// Every movement of one key, for whoever listens: the keying sound, read-back, a wire, a
// sounder, a recorder. Each listener is one line: `KeyListener mine(lines.keyLog());`.
using KeyLog = EventLog<KeyEdge>;
using KeyListener = EventListener<KeyEdge>;

// The modem control and status lines of one serial port.
class ModemLines {
 public:
  virtual ~ModemLines() = default;
  virtual void setRts(bool on) = 0;
  virtual void setDtr(bool on) = 0;
  // Reading clears the change flag, as reading an 8250's modem status register does.
  virtual ModemStatus read() = 0;
  // Whether a read now would report a change; never blocks and clears nothing. A wait for
  // the key asks it again each time the clock's wait returns (the device wakes the clock
  // when clear-to-send moves).
  virtual bool changePending() = 0;
  // Monotonic time by which changePending must be asked again even without any news (a
  // driver that cannot wake the clock, a device to be opened again); +inf when never.
  virtual double nextCheckSeconds() { return std::numeric_limits<double>::infinity(); }
  // Why the device cannot be used at the moment, naming it; "" while it works.
  virtual std::string fault() { return ""; }
  // The key is being watched (manual keying runs) or no longer: a key that is costly to
  // watch is only watched meanwhile.
  virtual void setWatched(bool) {}
  // The lengths of a bug's dot and of the gap after it (--keyer bug); nothing to a key of
  // one line.
  virtual void setDots(double /*dotSeconds*/, double /*gapSeconds*/) {}
  // A line about how the key makes its circuit, told once when keying starts; "" for none.
  virtual std::string keyerNote() { return ""; }

  // Every movement of the key, each with its time, oldest first.
  const KeyLog& keyLog() const { return edges; }

 protected:
  void noteEdge(bool down, double atSeconds) { edges.note({down, atSeconds}); }

 private:
  KeyLog edges;
};

}  // namespace landline
