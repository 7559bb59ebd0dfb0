#include "devices/serial_lines.hpp"

#include <fcntl.h>
#include <linux/serial.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "devices/system_call.hpp"

namespace landline {

namespace {

// The signal that makes a blocked TIOCMIWAIT return; its handler does nothing, and it is
// installed without SA_RESTART so that the ioctl is not restarted.
int wakeSignal() {
  static const int signal = SIGRTMIN + 3;
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  });
  return signal;
}

class RealSerialSystem : public SerialSystem {};

// A device that has gone away answers these; anything else means the driver lacks the call.
bool deviceGone(int error) {
  return error == EIO || error == ENODEV || error == ENXIO || error == EBADF;
}

std::string portName(int port) {
  return "Key port " + std::to_string(port) + ": ";
}

void signalEventFd(int fd) {
  if (fd < 0) return;
  std::uint64_t one = 1;
  if (::write(fd, &one, sizeof one) < 0) {
    // Full (it cannot be) or closed: the waiter is woken already or gone.
  }
}

}  // namespace

// ---- the system calls

int SerialSystem::open(const std::string& path, int& fd) {
  fd = retryInterrupted(
      [&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  return fd < 0 ? errno : 0;
}

void SerialSystem::close(int fd) {
  ::close(fd);
}

int SerialSystem::setLines(int fd, int bits, bool on) {
  return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) < 0 ? errno : 0;
}

int SerialSystem::getLines(int fd, int& bits) {
  return ::ioctl(fd, TIOCMGET, &bits) < 0 ? errno : 0;
}

int SerialSystem::ctsCount(int fd, long& count) {
  serial_icounter_struct counts{};
  if (::ioctl(fd, TIOCGICOUNT, &counts) < 0) return errno;
  count = counts.cts;
  return 0;
}

int SerialSystem::waitCts(int fd) {
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, wakeSignal());
  pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
  return ::ioctl(fd, TIOCMIWAIT, TIOCM_CTS) < 0 ? errno : 0;
}

void SerialSystem::interrupt(std::thread& waiter) {
  pthread_kill(waiter.native_handle(), wakeSignal());
}

SerialSystem& realSerialSystem() {
  static RealSerialSystem system;
  return system;
}

// ---- a Linux serial device

TtyModemLines::TtyModemLines(int portNumber, std::string devicePath, TimeSource& timeSource,
                             SerialSystem& system)
    : port(portNumber), path(std::move(devicePath)), clock(timeSource), sys(system) {
  wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd >= 0) {
    clock.watch(wakeFd, [fd = wakeFd] {
      std::uint64_t count;
      while (::read(fd, &count, sizeof count) > 0) {
      }
    });
  }
}

TtyModemLines::~TtyModemLines() {
  stopWatcher();
  if (fd >= 0) sys.close(fd);
  if (wakeFd >= 0) {
    clock.unwatch(wakeFd);
    ::close(wakeFd);
  }
}

bool TtyModemLines::ensureOpen() {
  if (fd < 0 && clock.nowSeconds() >= nextOpenSeconds) tryOpen();
  return fd >= 0;
}

void TtyModemLines::tryOpen() {
  nextOpenSeconds = clock.nowSeconds() + kReopenSeconds;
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
      faultText = portName(port) + path + " is not a serial port";
    } else {
      faultText = portName(port) + "cannot open " + path + ": " + std::strerror(error);
      if (error == EACCES || error == EPERM) faultText += " (join the dialout group)";
    }
    return;
  }
  fd = newFd;
  if (linesSet) {
    sys.setLines(fd, TIOCM_RTS, rts);
    sys.setLines(fd, TIOCM_DTR, dtr);
  }
  haveCount = true;
  Snapshot s;
  if (!snapshot(s)) return;
  last = s;  // the key as it stands now is no movement
  edgesSeen = s;
  faultText.clear();
  startWatcher();
}

void TtyModemLines::lose(int error) {
  stopWatcher();
  sys.close(fd);
  fd = -1;
  if (faultText.empty()) {
    faultText = portName(port) + path + " stopped answering: " + std::strerror(error);
  }
  lossPending = lossPending || reportedCts;
  if (edgesSeen.cts) noteEdge(false, clock.nowSeconds());
  edgesSeen.cts = false;
  nextOpenSeconds = clock.nowSeconds() + kReopenSeconds;
}

// Clear-to-send and its transition count, taken so that they belong together.
bool TtyModemLines::snapshot(Snapshot& s) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    long before = 0;
    if (haveCount) {
      int error = sys.ctsCount(fd, before);
      if (error != 0 && deviceGone(error)) {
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
    s.cts = (bits & TIOCM_CTS) != 0;
    s.count = 0;
    if (!haveCount) return true;
    if (int error = sys.ctsCount(fd, s.count); error != 0) {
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
  long moves = haveCount ? s.count - edgesSeen.count : 0;
  if (moves < 0 || moves > kMostMoves) moves = 0;
  bool state = edgesSeen.cts;
  for (long i = 0; i < moves; ++i) {
    state = !state;
    noteEdge(state, now);
  }
  if (state != s.cts) noteEdge(s.cts, now);
  edgesSeen = s;
}

bool TtyModemLines::differs(const Snapshot& s) const {
  return haveCount ? s.count != last.count : s.cts != last.cts;
}

void TtyModemLines::setRts(bool on) {
  rts = on;
  bool opened = ensureOpen();
  linesSet = true;  // from now on a device opened again gets the lines set again
  if (!opened) return;
  if (int error = sys.setLines(fd, TIOCM_RTS, on); error != 0) lose(error);
}

void TtyModemLines::setDtr(bool on) {
  dtr = on;
  bool opened = ensureOpen();
  linesSet = true;  // from now on a device opened again gets the lines set again
  if (!opened) return;
  if (int error = sys.setLines(fd, TIOCM_DTR, on); error != 0) lose(error);
}

ModemStatus TtyModemLines::read() {
  Snapshot s;
  if (ensureOpen() && snapshot(s)) {
    bool changed = differs(s);
    noteMoves(s);
    last = s;
    if (changed) reportedCts = s.cts;
    return {s.cts, changed};
  }
  if (lossPending) {
    lossPending = false;
    reportedCts = false;
    return {false, true};
  }
  return {};
}

bool TtyModemLines::changePending() {
  Snapshot s;
  if (ensureOpen() && snapshot(s)) {
    noteMoves(s);
    return differs(s);
  }
  return lossPending;
}

double TtyModemLines::nextCheckSeconds() {
  if (fd < 0) return nextOpenSeconds;
  return clock.nowSeconds() + (watcherDone ? kRecheckSeconds : kSafetyRecheckSeconds);
}

void TtyModemLines::startWatcher() {
  if (wakeFd < 0) return;
  stopping = false;
  watcherDone = false;
  watcher = std::thread([this, watched = fd] {
    for (;;) {
      int error = sys.waitCts(watched);
      if (stopping) break;
      if (error == EINTR) continue;
      if (error != 0) break;  // no TIOCMIWAIT, or the device is gone: the reader finds out
      signalEventFd(wakeFd);
    }
    watcherDone = true;
    signalEventFd(wakeFd);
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

// ---- the simulated key

SimKeyLines::SimKeyLines(int portNumber, std::string fifoPath, TimeSource& timeSource)
    : port(portNumber), path(std::move(fifoPath)), clock(timeSource) {
  tryOpen();
}

SimKeyLines::~SimKeyLines() {
  if (fd >= 0) {
    clock.unwatch(fd);
    ::close(fd);
  }
}

void SimKeyLines::tryOpen() {
  nextOpenSeconds = clock.nowSeconds() + kReopenSeconds;
  // Opened for writing too, so that the FIFO never reads as ended when a writer leaves.
  int newFd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  int error = newFd < 0 ? errno : 0;
  struct stat st {};
  if (error == 0 && (::fstat(newFd, &st) != 0 || !S_ISFIFO(st.st_mode))) {
    ::close(newFd);
    if (faultText.empty()) faultText = portName(port) + "sim:" + path + " is not a FIFO";
    return;
  }
  if (error != 0) {
    if (faultText.empty()) {
      faultText = error == ENOENT
                      ? portName(port) + "sim:" + path + " does not exist (make it with mkfifo)"
                      : portName(port) + "cannot open sim:" + path + ": " + std::strerror(error);
    }
    return;
  }
  fd = newFd;
  faultText.clear();
  clock.watch(fd, [this] { drain(); });
}

void SimKeyLines::drain() {
  if (fd < 0 && clock.nowSeconds() >= nextOpenSeconds) tryOpen();
  if (fd < 0) return;
  char bytes[256];
  for (;;) {
    ssize_t n = retryInterrupted([&] { return ::read(fd, bytes, sizeof bytes); });
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == '1') closed = true;
      if (bytes[i] == '0') closed = false;
      setCts(closed && rts);
    }
  }
}

// As on an 8250: every transition sets the change bit, which stays until read.
void SimKeyLines::setCts(bool on) {
  if (on == cts) return;
  cts = on;
  changed = true;
  noteEdge(on, clock.nowSeconds());
}

void SimKeyLines::setRts(bool on) {
  rts = on;
  setCts(closed && rts);
}

// The FIFO removed, or another put in its place, is the adapter unplugged: the key reads
// open, and the path is opened again now and then, as a serial device's is.
void SimKeyLines::checkGone() {
  if (fd < 0) return;
  struct stat opened {
  }, named{};
  if (::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
      opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
    return;
  }
  clock.unwatch(fd);
  ::close(fd);
  fd = -1;
  closed = false;
  setCts(false);
  faultText = portName(port) + "sim:" + path + " went away";
  nextOpenSeconds = clock.nowSeconds() + kReopenSeconds;
}

ModemStatus SimKeyLines::read() {
  checkGone();
  drain();
  ModemStatus s{cts, changed};
  changed = false;
  return s;
}

bool SimKeyLines::changePending() {
  checkGone();
  drain();
  return changed;
}

double SimKeyLines::nextCheckSeconds() {
  return fd < 0 ? nextOpenSeconds : clock.nowSeconds() + kSafetyRecheckSeconds;
}

std::unique_ptr<ModemLines> openKeyPort(int port, const std::string& name, TimeSource& clock) {
  if (name.starts_with("sim:")) return std::make_unique<SimKeyLines>(port, name.substr(4), clock);
  return std::make_unique<TtyModemLines>(port, name, clock);
}

}  // namespace landline
