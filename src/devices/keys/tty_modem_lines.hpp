#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "console/emulated_key_port.hpp"
#include "console/time_source.hpp"
#include "devices/event_fd.hpp"
#include "devices/keys/serial_system.hpp"

namespace landline {

// How the key is wired to the port's lines.
enum class KeyWiring {
  Cts,  // request-to-send through the key to clear-to-send
  Kob,  // data-terminal-ready through the key to data-set-ready (the loop interfaces)
};

// Where the driver cannot wake us when the key's line moves, how often it is looked at.
inline constexpr double kRecheckSeconds = 0.004;

// The modem lines of a Linux serial device (built-in port or USB adapter). The key's line
// (clear-to-send, or data-set-ready with the kob wiring) takes its moves from the driver's
// transition count, so a press and release between two reads is still seen; where the
// driver keeps no count, from the state last looked at. A watcher thread blocked in
// TIOCMIWAIT wakes the clock's wait. A device that cannot be opened, or that goes away, is
// named by fault() and opened again now and then; while it is away the key reads as open.
// With the kob wiring the trainer's request-to-send powers the key through
// data-terminal-ready, and its data-terminal-ready is request-to-send. `sounderLine` (a
// TIOCM_ bit, or 0) is a line a sounder drives: the trainer's writes leave it alone. With the
// bug and the cts wiring, a paddle's dash side is on clear-to-send and its dot side on
// data-set-ready, powered by data-terminal-ready, which stays on.
class TtyModemLines : public EmulatedKeyPort {
 public:
  TtyModemLines(int port, std::string path, TimeSource& clock,
                SerialSystem& sys = realSerialSystem(), KeyWiring wiring = KeyWiring::Cts,
                int sounderLine = 0, Keyer keyer = Keyer::Straight);
  ~TtyModemLines() override;
  TtyModemLines(const TtyModemLines&) = delete;
  TtyModemLines& operator=(const TtyModemLines&) = delete;

  void setRts(bool on) override;
  void setDtr(bool on) override;
  double sourceCheckSeconds() override;
  std::string fault() override { return faultText; }

 private:
  struct Snapshot {
    bool on = false;
    long count = 0;
  };
  void refresh() override;
  bool ensureOpen();
  void tryOpen();
  void lose(int error);
  bool snapshot(Snapshot& s, int bit);
  void noteMoves(const Snapshot& s);
  void noteDotMoves(const Snapshot& s);
  void setLine(int bit, bool on);
  void startWatcher();
  void stopWatcher();

  int port;
  std::string path;
  TimeSource& clock;
  SerialSystem& sys;
  int senseBit;    // the key's line
  int powerBit;    // the trainer's request-to-send
  int otherBit;    // the trainer's data-terminal-ready
  int sounderBit;  // left to a sounder
  int dotBit = 0;  // the bug's dot side, or 0
  int fd = -1;
  EventFd wake;  // the watcher wakes the clock's wait
  bool rts = false, dtr = false, linesSet = false;
  bool haveCount = true;
  long countSeen = 0;  // the transition count the edges noted so far account for
  long dotCountSeen = 0;
  bool dotOn = false;
  std::string faultText;
  std::thread watcher;
  std::atomic<bool> stopping{false};
  std::atomic<bool> watcherDone{true};
};

}  // namespace landline
