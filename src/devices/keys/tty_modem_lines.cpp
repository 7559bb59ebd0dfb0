#include "devices/keys/tty_modem_lines.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace landline {

TtyModemLines::TtyModemLines(int portNumber, std::string devicePath, TimeSource& timeSource,
                             SerialSystem& system, KeyWiring wiring, int sounderLine,
                             Keyer keyer)
    : port(portNumber),
      path(std::move(devicePath)),
      clock(timeSource),
      sys(system),
      senseBit(wiring == KeyWiring::Kob ? TIOCM_DSR : TIOCM_CTS),
      powerBit(wiring == KeyWiring::Kob ? TIOCM_DTR : TIOCM_RTS),
      otherBit(wiring == KeyWiring::Kob ? TIOCM_RTS : TIOCM_DTR),
      sounderBit(sounderLine) {
  if (wake.valid()) clock.watch(wake.fd(), [this] { wake.drain(); });
  if (keyer != Keyer::Bug) return;
  if (wiring == KeyWiring::Cts) {
    dotBit = TIOCM_DSR;
    useBug(clock);
  } else {
    oneSideOnly(keyPortPrefix(port) + path +
                " has one side only with --wiring kob; it keys straight (a bug: cts)");
  }
}

TtyModemLines::~TtyModemLines() {
  stopWatcher();
  if (fd >= 0) sys.close(fd);
  if (wake.valid()) clock.unwatch(wake.fd());
}

bool TtyModemLines::ensureOpen() {
  if (fd < 0 && openDue(clock.nowSeconds())) tryOpen();
  return fd >= 0;
}

void TtyModemLines::tryOpen() {
  openTried(clock.nowSeconds());
  int newFd = -1;
  int error = sys.open(path, newFd);
  int bits = 0;
  if (error == 0) {
    error = sys.getLines(newFd, bits);
    if (error != 0) sys.close(newFd);
  }
  if (error != 0) {
    // The first reason is kept while the device stays unusable: one line tells it.
    if (!faultText.empty()) return;
    if (error == ENOTTY || error == EINVAL) {
      faultText = keyPortPrefix(port) + path + " is not a serial port";
    } else {
      faultText = keyPortPrefix(port) + "cannot open " + path + ": " + std::strerror(error);
      if (error == EACCES || error == EPERM) faultText += " (join the dialout group)";
    }
    return;
  }
  fd = newFd;
  if (linesSet) {
    if (powerBit != sounderBit) sys.setLines(fd, powerBit, rts);
    if (otherBit != sounderBit) sys.setLines(fd, otherBit, dtr);
  }
  haveCount = true;
  Snapshot s, dot;
  if (!snapshot(s, senseBit) || (dotBit != 0 && !snapshot(dot, dotBit))) return;
  standLine(s.on);  // the key as it stands now is no movement
  countSeen = s.count;
  dotCountSeen = dot.count;
  dotOn = dot.on;
  faultText.clear();
  startWatcher();
}

void TtyModemLines::lose(int error) {
  stopWatcher();
  sys.close(fd);
  fd = -1;
  if (faultText.empty()) {
    faultText = keyPortPrefix(port) + path + " stopped answering: " + std::strerror(error);
  }
  dotOn = false;
  moveDotSide(false, clock.nowSeconds());
  moveLine(false, clock.nowSeconds());
  openTried(clock.nowSeconds());
}

// The key's line and its transition count, taken so that they belong together.
bool TtyModemLines::snapshot(Snapshot& s, int bit) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    long before = 0;
    if (haveCount) {
      int error = sys.lineCount(fd, bit, before);
      if (error != 0 && serialDeviceGone(error)) {
        lose(error);
        return false;
      }
      if (error != 0) haveCount = false;
    }
    int bits = 0;
    if (int error = sys.getLines(fd, bits); error != 0) {
      lose(error);
      return false;
    }
    s.on = (bits & bit) != 0;
    s.count = 0;
    if (!haveCount) return true;
    if (int error = sys.lineCount(fd, bit, s.count); error != 0) {
      lose(error);
      return false;
    }
    if (s.count == before) return true;
  }
  return true;  // the line is moving that fast: what was read is as good as any
}

// The moves since the last snapshot, timed by it: they alternate and end in the state now
// (an even number is a press and release between two looks).
void TtyModemLines::noteMoves(const Snapshot& s) {
  constexpr long kMostMoves = 64;  // more is a counter gone back or run wild: one move at most
  double now = clock.nowSeconds();
  long moves = haveCount ? s.count - countSeen : 0;
  if (moves < 0 || moves > kMostMoves) moves = 0;
  for (long i = 0; i < moves; ++i) moveLine(!lineOn(), now);
  moveLine(s.on, now);
  countSeen = s.count;
}

// The dot side's moves, as the key's are.
void TtyModemLines::noteDotMoves(const Snapshot& s) {
  constexpr long kMostMoves = 64;
  double now = clock.nowSeconds();
  long moves = haveCount ? s.count - dotCountSeen : 0;
  if (moves < 0 || moves > kMostMoves) moves = 0;
  for (long i = 0; i < moves; ++i) {
    dotOn = !dotOn;
    moveDotSide(dotOn, now);
  }
  dotOn = s.on;
  moveDotSide(dotOn, now);
  dotCountSeen = s.count;
}

void TtyModemLines::refresh() {
  Snapshot s;
  if (!ensureOpen() || !snapshot(s, senseBit)) return;
  if (dotBit != 0) {
    Snapshot dot;
    if (!snapshot(dot, dotBit)) return;
    noteDotMoves(dot);
  }
  noteMoves(s);
}

void TtyModemLines::setLine(int bit, bool on) {
  if (bit == sounderBit) return;
  if (int error = sys.setLines(fd, bit, on); error != 0) lose(error);
}

void TtyModemLines::setRts(bool on) {
  rts = on;
  bool opened = ensureOpen();
  linesSet = true;  // from now on a device opened again gets the lines set again
  if (opened) setLine(powerBit, on);
}

void TtyModemLines::setDtr(bool on) {
  if (dotBit != 0) on = true;  // it powers the bug's dot side
  dtr = on;
  bool opened = ensureOpen();
  linesSet = true;  // from now on a device opened again gets the lines set again
  if (opened) setLine(otherBit, on);
}

double TtyModemLines::sourceCheckSeconds() {
  if (fd < 0) return nextOpenAt();
  return clock.nowSeconds() + (watcherDone ? kRecheckSeconds : kSafetyRecheckSeconds);
}

void TtyModemLines::startWatcher() {
  if (!wake.valid()) return;
  stopping = false;
  watcherDone = false;
  watcher = std::thread([this, watched = fd, line = senseBit | dotBit] {
    for (;;) {
      int error = sys.waitLine(watched, line);
      if (stopping) break;
      if (error == EINTR) continue;
      if (error != 0) break;  // no TIOCMIWAIT, or the device is gone: the reader finds out
      wake.signal();
    }
    watcherDone = true;
    wake.signal();
  });
}

void TtyModemLines::stopWatcher() {
  if (!watcher.joinable()) return;
  stopping = true;
  while (!watcherDone) {
    sys.interrupt(watcher);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  watcher.join();
}

}  // namespace landline
