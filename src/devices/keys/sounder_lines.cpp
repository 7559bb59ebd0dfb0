/*
 * Drives a telegraph sounder, through a serial control line or as lines of text in a file or FIFO.
 * chooseSounder reads the option and settles the device and line; openSounderOutput builds the
 * matching output from that choice, which is complete only if chooseSounder returned an empty
 * text. Both outputs open in their constructor, keep the reason of a failure as text, and try
 * again from set once the wait is over, so a lost device comes back only with a later set.
 */
#include "devices/keys/sounder_lines.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "console/emulated_key_port.hpp"
#include "devices/system_call.hpp"

namespace landline {

namespace {

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

const char* lineName(int line) {
  return line == TIOCM_DTR ? "dtr" : "rts";
}

// Two names of one device: the same text, or one file (a by-id link to a ttyUSB). Looked up
// only, never opened.
bool sameDevice(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {
  }, sb{};
  // Names that are no file, such as the key port name keyboard, can match by text only.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool isKeySourceOnly(const std::string& name) {
  return name == "keyboard" || name.starts_with("keyboard:") || name.starts_with("evdev:");
}

}  // namespace

// ---- a serial line

TtySounderOutput::TtySounderOutput(std::string devicePath, int whichLine, SerialSystem& system)
    : path(std::move(devicePath)), line(whichLine), sys(system) {
  tryOpen(steadySeconds());
}

TtySounderOutput::~TtySounderOutput() {
  if (fd < 0) return;
  sys.setLines(fd, line, false);
  sys.close(fd);
}

void TtySounderOutput::tryOpen(double nowSeconds) {
  // Set before the attempt, so that a failure too puts off the next try.
  nextOpenSeconds = nowSeconds + kReopenSeconds;
  int newFd = -1;
  int error = sys.open(path, newFd);
  int bits = 0;
  // Reading the lines tells a serial port from another file, which may open as well but fails
  // here, with ENOTTY for instance. The line is then set to the last state asked for, so a change
  // made while the port was away is not lost.
  if (error == 0) error = sys.getLines(newFd, bits);
  if (error == 0) error = sys.setLines(newFd, line, wanted);
  if (error != 0) {
    if (newFd >= 0) sys.close(newFd);
    if (!faultText.empty()) return;  // the first reason stays the one shown
    if (error == ENOTTY || error == EINVAL) {
      faultText = "Sounder: " + path + " is not a serial port";
    } else {
      faultText = "Sounder: cannot open " + path + ": " + std::strerror(error);
      if (error == EACCES || error == EPERM) faultText += " (join the dialout group)";
    }
    return;
  }
  fd = newFd;
  faultText.clear();
}

void TtySounderOutput::set(bool on, double) {
  wanted = on;
  if (fd < 0) {
    if (steadySeconds() >= nextOpenSeconds) tryOpen(steadySeconds());
    return;
  }
  // An error of any kind counts as the device lost. The next try comes no sooner than
  // kReopenSeconds later, and this reason stays until one succeeds.
  if (int error = sys.setLines(fd, line, on); error != 0) {
    sys.close(fd);
    fd = -1;
    faultText = "Sounder: " + path + " stopped answering: " + std::strerror(error);
    nextOpenSeconds = steadySeconds() + kReopenSeconds;
  }
}

// ---- the simulated sounder

SimSounderOutput::SimSounderOutput(std::string filePath) : path(std::move(filePath)) {
  tryOpen(steadySeconds());
}

SimSounderOutput::~SimSounderOutput() {
  if (fd >= 0) ::close(fd);
}

void SimSounderOutput::tryOpen(double nowSeconds) {
  nextOpenSeconds = nowSeconds + kReopenSeconds;
  // Appended to, never emptied, and never through a symbolic link: a mistyped name must not
  // cost another file its contents. A FIFO without a reader fails at once instead of
  // blocking the sounder.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
  int newFd = retryInterrupted([&] { return ::open(path.c_str(), kFlags, 0644); });
  int error = newFd < 0 ? errno : 0;
  struct stat st {};
  // O_CREAT makes a missing plain file, but a device at the path can open as well; it is turned
  // away under EINVAL, the value that picks its message below.
  if (newFd >= 0 && (::fstat(newFd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)))) {
    ::close(newFd);
    newFd = -1;
    error = EINVAL;
  }
  if (newFd < 0) {
    if (faultText.empty()) {
      faultText = error == ENXIO   ? "Sounder: sim:" + path + " has no reader"
                  : error == ELOOP ? "Sounder: sim:" + path + " is a symbolic link, not followed"
                  : error == EINVAL
                      ? "Sounder: sim:" + path + " is not a plain file or a named pipe"
                      : "Sounder: cannot open sim:" + path + ": " + std::strerror(error);
    }
    return;
  }
  fd = newFd;
  faultText.clear();
}

void SimSounderOutput::set(bool on, double) {
  double now = steadySeconds();
  // A call that reopens the file goes on to write its own state; states given while it stays
  // closed are not written later.
  if (fd < 0 && now >= nextOpenSeconds) tryOpen(now);
  if (fd < 0) return;
  char text[64];
  // Sounder on at 12.5 seconds gives the line "1 12.500000", the time being that of the steady
  // clock, not the time of day.
  int n = std::snprintf(text, sizeof text, "%d %.6f\n", on ? 1 : 0, now);
  ssize_t written =
      retryInterrupted([&] { return ::write(fd, text, static_cast<std::size_t>(n)); });
  // EAGAIN means a FIFO whose reader is behind: this line is dropped and the FIFO stays open.
  if (written < 0 && errno != EAGAIN) {
    faultText = "Sounder: sim:" + path + " stopped taking lines: " + std::strerror(errno);
    ::close(fd);
    fd = -1;
    nextOpenSeconds = now + kReopenSeconds;
  }
}

// ---- the option

std::string chooseSounder(const std::string& given, const std::string& port1,
                          const std::string& port2, KeyWiring wiring, SounderChoice& choice) {
  choice = {};
  std::string port = given;
  int explicitLine = 0;
  for (int bit : {TIOCM_RTS, TIOCM_DTR}) {
    std::string suffix = std::string(":") + lineName(bit);
    // /dev/ttyUSB0:dtr becomes /dev/ttyUSB0 with TIOCM_DTR, and 1:rts becomes 1 with TIOCM_RTS, so
    // the port number is compared without its suffix.
    if (port.size() > suffix.size() && port.ends_with(suffix)) {
      explicitLine = bit;
      port.resize(port.size() - suffix.size());
    }
  }
  std::string device = port;
  int numbered = port == "1" ? 1 : port == "2" ? 2 : 0;
  if (numbered != 0) device = numbered == 1 ? port1 : port2;
  if (device.empty() || device == "sim:") return "needs a port: a device path, 1, 2 or sim:PATH";
  if (device.starts_with("sim:")) {
    if (numbered != 0) {
      return "cannot drive a sounder from key port " + port +
             ", the simulated key: give the sounder its own sim:PATH";
    }
    choice.sim = true;
    choice.device = device.substr(4);
    return "";
  }
  if (isKeySourceOnly(device)) {
    return numbered != 0 ? "cannot drive a sounder from key port " + port + ", " + device +
                               ": it has no serial lines"
                         : "cannot drive a sounder from " + device + ": it has no serial lines";
  }
  choice.device = device;
  // Looked up for a path as well as for a number, since another path to the key's device shares
  // its lines with the key.
  if (sameDevice(device, port1)) {
    choice.keyPort = 1;
  } else if (sameDevice(device, port2)) {
    choice.keyPort = 2;
  }
  const int power = wiring == KeyWiring::Kob ? TIOCM_DTR : TIOCM_RTS;
  if (choice.keyPort != 0 && explicitLine == power) {
    return std::string(port) + ":" + lineName(power) +
           " would take the power from the key: with --wiring " +
           (wiring == KeyWiring::Kob ? "kob data-terminal-ready" : "cts request-to-send") +
           " powers the key on key port " + std::to_string(choice.keyPort) +
           " (use :" + lineName(power == TIOCM_RTS ? TIOCM_DTR : TIOCM_RTS) + ")";
  }
  // A line named in the option wins. Without one, a sounder on a device of its own gets
  // request-to-send; on a key port it gets the line that does not power the key, which is
  // request-to-send with kob and data-terminal-ready otherwise.
  choice.line = explicitLine != 0                           ? explicitLine
                : choice.keyPort != 0 && power == TIOCM_RTS ? TIOCM_DTR
                                                            : TIOCM_RTS;
  return "";
}

std::unique_ptr<SounderOutput> openSounderOutput(const SounderChoice& choice) {
  if (choice.sim) return std::make_unique<SimSounderOutput>(choice.device);
  return std::make_unique<TtySounderOutput>(choice.device, choice.line);
}

}  // namespace landline
