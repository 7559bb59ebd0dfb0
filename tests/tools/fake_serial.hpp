#pragma once

#include <sys/ioctl.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/standins/virtual_clock.hpp"
#include "devices/keys/tty_modem_lines.hpp"

namespace landline::testing {

using Spans = std::vector<std::pair<double, double>>;  // from, until (seconds)

// The serial system calls with results the test sets: a device whose key line (`sense`:
// clear-to-send, or data-set-ready) and its transition count the test moves (`key`), each call's
// error, and a watcher wait that ends only when the test releases it or the driver interrupts it.
// With `follow`, the lines and errors follow a plan in virtual time instead: the key is down in the
// spans `downs`, and the device unplugged in `gone` (every call then fails as a vanished USB
// adapter does, and it cannot be opened).
struct FakeSerial : SerialSystem {
  int openError = 0;
  int linesError = 0;  // TIOCMGET (and TIOCMBIS/TIOCMBIC)
  int countError = 0;  // TIOCGICOUNT
  int waitError = 0;   // TIOCMIWAIT, returned at once when set
  int sense = TIOCM_CTS;
  bool cts = false;  // the key line is on
  long count = 0;
  int opens = 0;
  std::vector<std::string> lineWrites;
  int waitedLine = 0;  // the line the watcher last waited on

  void key(bool closed) {
    if (cts != closed) ++count;
    cts = closed;
  }
  // A paddle's dot side on data-set-ready, beside the key on clear-to-send.
  bool dsr = false;
  long dsrCount = 0;
  void dotSide(bool held) {
    if (dsr != held) ++dsrCount;
    dsr = held;
  }

  void follow(VirtualClock& c, Spans d, Spans g) {
    planClock = &c;
    downs = std::move(d);
    goneSpans = std::move(g);
  }

  int open(const std::string&, int& fd) override {
    ++opens;
    fd = 42;
    followPlan();
    return openError;
  }
  void close(int) override {}
  int setLines(int, int bits, bool on) override {
    lineWrites.push_back(std::string(bits == TIOCM_RTS ? "RTS" : "DTR") + (on ? "+" : "-"));
    followPlan();
    return linesError;
  }
  int getLines(int, int& bits) override {
    followPlan();
    bits = (cts ? sense : 0) | (dsr ? TIOCM_DSR : 0);
    return linesError;
  }
  int lineCount(int, int line, long& n) override {
    followPlan();
    n = line == sense ? count : line == TIOCM_DSR ? dsrCount : 0;
    return countError;
  }
  // With a plan the wait never ends on its own: the key is then found by the quarter-second
  // look of every driver, whenever the watcher thread happens to run. (A driver that refused
  // the wait would switch to the fast look at a moment the thread decides, and the times
  // would drift.)
  int waitLine(int, int line) override {
    std::unique_lock lock(mutex);
    waitedLine = line;
    if (waitError != 0) return waitError;
    wake.wait(lock, [&] { return releases > 0 || interrupted; });
    if (interrupted) {
      interrupted = false;
      return EINTR;
    }
    --releases;
    return 0;
  }
  void interrupt(std::thread&) override {
    std::lock_guard lock(mutex);
    interrupted = true;
    wake.notify_all();
  }
  void release() {
    std::lock_guard lock(mutex);
    ++releases;
    wake.notify_all();
  }

 private:
  bool in(const Spans& spans) const {
    for (auto [from, until] : spans) {
      if (planClock->now >= from && planClock->now < until) return true;
    }
    return false;
  }
  void followPlan() {
    if (!planClock) return;
    const bool gone = in(goneSpans);
    openError = gone ? ENOENT : 0;
    linesError = countError = gone ? EIO : 0;
    cts = in(downs);
    count = 0;
    for (auto [from, until] : downs) count += (planClock->now >= from) + (planClock->now >= until);
  }

  VirtualClock* planClock = nullptr;
  Spans downs, goneSpans;
  std::mutex mutex;
  std::condition_variable wake;
  int releases = 0;
  bool interrupted = false;
};

}  // namespace landline::testing
