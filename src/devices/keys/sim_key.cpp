/*
 * Reads key events from a FIFO and passes them on as moves of the emulated key lines. drain runs
 * both from the clock's watch on the descriptor and from refresh, which first looks whether the
 * path still names the open FIFO. While none is open, drain also makes the next try to open it
 * once that is due.
 */
#include "devices/keys/sim_key.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devices/system_call.hpp"

namespace landline {

SimKeyLines::SimKeyLines(int portNumber, std::string fifoPath, TimeSource& timeSource,
                         Keyer keyer)
    : port(portNumber), path(std::move(fifoPath)), clock(timeSource) {
  if (keyer == Keyer::Bug) useBug(clock);
  tryOpen();
}

SimKeyLines::~SimKeyLines() {
  if (fd >= 0) {
    clock.unwatch(fd);
    ::close(fd);
  }
}

void SimKeyLines::tryOpen() {
  openTried(clock.nowSeconds());
  // Opened for writing too, so that the FIFO never reads as ended when a writer leaves.
  int newFd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  int error = newFd < 0 ? errno : 0;
  struct stat st {};
  if (error == 0 && (::fstat(newFd, &st) != 0 || !S_ISFIFO(st.st_mode))) {
    ::close(newFd);
    if (faultText.empty()) faultText = keyPortPrefix(port) + "sim:" + path + " is not a FIFO";
    return;
  }
  if (error != 0) {
    if (faultText.empty()) {
      faultText =
          error == ENOENT
              ? keyPortPrefix(port) + "sim:" + path + " does not exist (make it with mkfifo)"
              : keyPortPrefix(port) + "cannot open sim:" + path + ": " + std::strerror(error);
    }
    return;
  }
  fd = newFd;
  faultText.clear();
  clock.watch(fd, [this] { drain(); });
}

void SimKeyLines::drain() {
  if (fd < 0 && openDue(clock.nowSeconds())) tryOpen();
  if (fd < 0) return;
  char bytes[256];
  // Steps of 256 up to 4096 bytes make at most 16 reads a look; what is left waits for the next.
  for (std::size_t taken = 0; taken < kBytesALook; taken += sizeof bytes) {
    ssize_t n = retryInterrupted([&] { return ::read(fd, bytes, sizeof bytes); });
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char b = bytes[i];
      if (b == '1') closed = true;
      if (b == '0') closed = false;
      if (b == 'D' || b == 'd') {
        dotHeld = b == 'D';
        moveDotSide(dotHeld && rts, clock.nowSeconds());
      }
      moveLine(closed && rts, clock.nowSeconds());
    }
  }
}

void SimKeyLines::setRts(bool on) {
  // A key pressed while request-to-send is off shows once it comes on: the byte 1 sets closed but
  // leaves the line open, and setRts(true) then closes it.
  rts = on;
  moveDotSide(dotHeld && rts, clock.nowSeconds());
  moveLine(closed && rts, clock.nowSeconds());
}

// The FIFO removed, or another put in its place, is the adapter unplugged: the key reads
// open, and the path is opened again now and then, as a serial device's is.
void SimKeyLines::checkGone() {
  if (fd < 0) return;
  struct stat opened {
  }, named{};
  // Inode numbers repeat between file systems, so the device number has to match too.
  if (::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
      opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
    return;
  }
  clock.unwatch(fd);
  ::close(fd);
  fd = -1;
  closed = false;
  dotHeld = false;
  moveDotSide(false, clock.nowSeconds());
  moveLine(false, clock.nowSeconds());
  // This text stays through failed tries to open again, since tryOpen writes a reason only when
  // there is none.
  faultText = keyPortPrefix(port) + "sim:" + path + " went away";
  openTried(clock.nowSeconds());
}

void SimKeyLines::refresh() {
  checkGone();
  drain();
}

double SimKeyLines::sourceCheckSeconds() {
  // The program's own writing end hides a removal from read, so even an open FIFO is looked at
  // again after a fixed time.
  return fd < 0 ? nextOpenAt() : clock.nowSeconds() + kSafetyRecheckSeconds;
}

}  // namespace landline
