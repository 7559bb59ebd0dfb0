#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "console/modem_lines.hpp"
#include "console/time_source.hpp"

namespace landline {

// The system calls of the serial back end, one seam so that tests can inject results.
// Each returns 0 or the errno value of the failure.
class SerialSystem {
 public:
  virtual ~SerialSystem() = default;
  virtual int open(const std::string& path, int& fd);
  virtual void close(int fd);
  virtual int setLines(int fd, int bits, bool on);  // TIOCMBIS / TIOCMBIC
  virtual int getLines(int fd, int& bits);          // TIOCMGET
  virtual int ctsCount(int fd, long& count);        // TIOCGICOUNT: clear-to-send transitions
  virtual int waitCts(int fd);                      // TIOCMIWAIT: blocks until CTS moves
  // Makes a waitCts blocked in that thread return (EINTR).
  virtual void interrupt(std::thread& waiter);
};

SerialSystem& realSerialSystem();

// How long a device that cannot be used waits before it is opened again, and how often the
// lines are looked at where the driver cannot wake us when they move.
inline constexpr double kReopenSeconds = 1.0;
inline constexpr double kRecheckSeconds = 0.004;
// Where the driver can wake us, a look now and then still covers a move that slipped in
// between two of its waits.
inline constexpr double kSafetyRecheckSeconds = 0.25;

// The modem lines of a Linux serial device (built-in port or USB adapter). Clear-to-send's
// change bit comes from the driver's transition count, so a press and release between two
// reads is still seen; where the driver keeps no count, from the state last read. A watcher
// thread blocked in TIOCMIWAIT wakes the clock's wait. A device that cannot be opened, or
// that goes away, is named by fault() and opened again now and then; while it is away the
// key reads as open.
class TtyModemLines : public ModemLines {
 public:
  TtyModemLines(int port, std::string path, TimeSource& clock,
                SerialSystem& sys = realSerialSystem());
  ~TtyModemLines() override;
  TtyModemLines(const TtyModemLines&) = delete;
  TtyModemLines& operator=(const TtyModemLines&) = delete;

  void setRts(bool on) override;
  void setDtr(bool on) override;
  ModemStatus read() override;
  bool changePending() override;
  double nextCheckSeconds() override;
  std::string fault() override { return faultText; }

 private:
  struct Snapshot {
    bool cts = false;
    long count = 0;
  };
  bool ensureOpen();
  void tryOpen();
  void lose(int error);
  bool snapshot(Snapshot& s);
  bool differs(const Snapshot& s) const;
  void noteMoves(const Snapshot& s);
  void startWatcher();
  void stopWatcher();

  int port;
  std::string path;
  TimeSource& clock;
  SerialSystem& sys;
  int fd = -1;
  int wakeFd = -1;
  bool rts = false, dtr = false, linesSet = false;
  bool haveCount = true;
  Snapshot last;
  Snapshot edgesSeen;        // the line as the edges noted so far leave it
  bool reportedCts = false;  // what the last read told: a loss reads as the key opening
  bool lossPending = false;
  double nextOpenSeconds = 0;
  std::string faultText;
  std::thread watcher;
  std::atomic<bool> stopping{false};
  std::atomic<bool> watcherDone{true};
};

// The simulated key of --port1 sim:PATH: a FIFO at PATH, one byte an event, "1" closes the
// key and "0" opens it, any other byte is ignored. It behaves as an adapter with the key
// wired between request-to-send and clear-to-send, change bit included; the FIFO removed is
// the adapter unplugged.
class SimKeyLines : public ModemLines {
 public:
  SimKeyLines(int port, std::string path, TimeSource& clock);
  ~SimKeyLines() override;
  SimKeyLines(const SimKeyLines&) = delete;
  SimKeyLines& operator=(const SimKeyLines&) = delete;

  void setRts(bool on) override;
  void setDtr(bool) override {}
  ModemStatus read() override;
  bool changePending() override;
  double nextCheckSeconds() override;
  std::string fault() override { return faultText; }

 private:
  void tryOpen();
  void checkGone();
  void drain();
  void setCts(bool on);

  int port;
  std::string path;
  TimeSource& clock;
  int fd = -1;
  bool closed = false;  // the key
  bool rts = true;      // on from the open, as a tty's is
  bool cts = false;
  bool changed = false;
  double nextOpenSeconds = 0;
  std::string faultText;
};

// The key port as named on the command line: "sim:PATH" is the simulated key, anything
// else a serial device.
std::unique_ptr<ModemLines> openKeyPort(int port, const std::string& name, TimeSource& clock);

}  // namespace landline
