/*
 * Reads one or two keys of a Linux input device, or of a FIFO carrying the same records, and turns
 * them into timed movements of a key line. The clock's wait calls drain() when the descriptor is
 * readable; drain() updates held and dotHeld, and moveSides() combines them with rts into the
 * line's state. A device that fails goes through lose(), which releases the keys and closes it,
 * and a later drain() opens it again once a retry is due. An fd of -1 means that nothing is open
 * or watched.
 */
#include "devices/keys/evdev_key.hpp"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

#include "devices/system_call.hpp"

namespace landline {

namespace {

struct NamedKey {
  const char* name;
  int code;
};
constexpr NamedKey kNamedKeys[] = {
    {"leftctrl", KEY_LEFTCTRL},
    {"rightctrl", KEY_RIGHTCTRL},
    {"leftshift", KEY_LEFTSHIFT},
    {"rightshift", KEY_RIGHTSHIFT},
    {"leftalt", KEY_LEFTALT},
    {"rightalt", KEY_RIGHTALT},
    {"leftmeta", KEY_LEFTMETA},
    {"rightmeta", KEY_RIGHTMETA},
    {"space", KEY_SPACE},
    {"enter", KEY_ENTER},
    {"tab", KEY_TAB},
    {"esc", KEY_ESC},
    {"capslock", KEY_CAPSLOCK},
    {"backspace", KEY_BACKSPACE},
    {"btn_left", BTN_LEFT},
    {"btn_right", BTN_RIGHT},
    {"btn_middle", BTN_MIDDLE},
    {"btn_0", BTN_0},
    {"btn_1", BTN_1},
};
constexpr int kLetterCodes[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                  KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                  KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
constexpr int kFunctionCodes[12] = {KEY_F1, KEY_F2, KEY_F3, KEY_F4,  KEY_F5,  KEY_F6,
                                    KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12};

constexpr std::size_t kRecord = sizeof(input_event);

double secondsOf(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

// Gives -1 for a name it does not know. Case and a leading "key_" do not matter, so "KEY_A" and
// "a" are the same key. Digits are read as a key code before names are tried: "1" is code 1, which
// is Esc, and not the key labelled 1.
int evdevKeyCode(const std::string& given) {
  std::string name;
  for (char c : given) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.starts_with("key_")) name = name.substr(4);
  if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit)) {
    // Checked before std::stoi, which throws on a number too large for an int.
    if (name.size() > 4) return -1;
    int code = std::stoi(name);
    return code <= KEY_MAX ? code : -1;
  }
  for (const NamedKey& k : kNamedKeys) {
    if (name == k.name) return k.code;
  }
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return kLetterCodes[name[0] - 'a'];
  if (name.size() >= 2 && name[0] == 'f' && std::all_of(name.begin() + 1, name.end(), ::isdigit)) {
    int n = std::stoi(name.substr(1));
    if (n >= 1 && n <= 12) return kFunctionCodes[n - 1];
  }
  return -1;
}

EvdevKeyLines::EvdevKeyLines(int portNumber, std::string devicePath, int code, std::string name,
                             TimeSource& timeSource, Keyer keyer, int dot, std::string dotKey)
    : port(portNumber),
      path(std::move(devicePath)),
      keyCode(code),
      keyName(std::move(name)),
      clock(timeSource),
      dotCode(dot),
      dotName(std::move(dotKey)) {
  if (keyer == Keyer::Bug && dotCode >= 0) useBug(clock);
  if (keyer == Keyer::Bug && dotCode < 0) {
    oneSideOnly(keyPortPrefix(port) + "evdev:" + path +
                " has one key only; it keys straight (a bug: :DOTKEY,DASHKEY)");
  }
  // A failure here does not throw: it is left in faultText, and drain() tries again later.
  tryOpen();
}

EvdevKeyLines::~EvdevKeyLines() {
  // The callback holds this object, so it must leave the clock's list before the object goes.
  if (fd >= 0) {
    clock.unwatch(fd);
    ::close(fd);
  }
  if (keepOpen >= 0) ::close(keepOpen);
}

void EvdevKeyLines::tryOpen() {
  openTried(clock.nowSeconds());
  std::string named = keyPortPrefix(port) + "evdev:" + path;
  int newFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (newFd < 0) {
    int error = errno;
    if (!faultText.empty()) return;  // the first reason stays the one shown
    faultText = keyPortPrefix(port) + "cannot open evdev:" + path + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) faultText += " (join the input group)";
    return;
  }
  struct stat st {};
  ::fstat(newFd, &st);
  bool isFifo = S_ISFIFO(st.st_mode);
  bool held0 = false;
  if (!isFifo) {
    // An input event device answers for its key; anything else is no such device.
    unsigned char bits[KEY_MAX / 8 + 1] = {};
    if (!S_ISCHR(st.st_mode) || ::ioctl(newFd, EVIOCGBIT(EV_KEY, sizeof bits), bits) < 0) {
      ::close(newFd);
      if (faultText.empty()) faultText = named + " is not an input event device";
      return;
    }
    // With a single key dotCode is negative, and the second pair is passed over.
    for (const auto& [code, name] : {std::pair{keyCode, keyName}, std::pair{dotCode, dotName}}) {
      if (code >= 0 && !hasKey(bits, code)) {
        ::close(newFd);
        if (faultText.empty()) faultText = named + " has no key " + name;
        return;
      }
    }
    // The kernel's time stamps on the clock the trainer runs by.
    int monotonic = CLOCK_MONOTONIC;
    ::ioctl(newFd, EVIOCSCLOCKID, &monotonic);
    // The kernel reports changes only, so a key already down at this moment has to be asked for.
    unsigned char keys[KEY_MAX / 8 + 1] = {};
    if (::ioctl(newFd, EVIOCGKEY(sizeof keys), keys) >= 0) {
      held0 = hasKey(keys, keyCode);
      dotHeld = dotCode >= 0 && hasKey(keys, dotCode);
    }
  } else {
    // A write end of our own keeps the FIFO from reaching end of file when the last writer leaves.
    // Without it the descriptor would poll as hung up from then on, and each wait would end at
    // once.
    keepOpen = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  // Set only after the checks have passed, so that the early returns above leave the object
  // closed.
  fd = newFd;
  fifo = isFifo;
  held = held0;  // the key as it stands now is no movement
  partial.clear();
  faultText.clear();
  clock.watch(fd, [this] { drain(); });
  moveSides(clock.nowSeconds());
}

void EvdevKeyLines::lose(const std::string& why) {
  clock.unwatch(fd);
  ::close(fd);
  fd = -1;
  if (keepOpen >= 0) ::close(keepOpen);
  keepOpen = -1;
  // A key that was down when the device vanished would otherwise stay down, so both are released
  // and the line is moved before anything else.
  held = false;
  dotHeld = false;
  moveSides(clock.nowSeconds());
  faultText = keyPortPrefix(port) + "evdev:" + path + " " + why;
  openTried(clock.nowSeconds());
}

// A FIFO removed, or another put in its place, is the device unplugged.
void EvdevKeyLines::checkGone() {
  if (fd < 0 || !fifo) return;
  // Compares the open FIFO with whatever the path names now; the same inode on the same device
  // means that it is still the one in place.
  struct stat opened {
  }, named{};
  if (::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
      opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
    return;
  }
  lose("went away");
}

// A time stamp of the kernel's on the monotonic clock: devices that could not be set to it
// stamp by the wall clock.
double EvdevKeyLines::monotonicOf(long seconds, long microseconds) const {
  double stamp = static_cast<double>(seconds) + static_cast<double>(microseconds) * 1e-6;
  double monotonic = secondsOf(CLOCK_MONOTONIC), wall = secondsOf(CLOCK_REALTIME);
  // The nearer clock is taken as the one that stamped. With monotonic at 500 and wall at
  // 1700000500, a stamp of 1700000499.98 is wall time; taking off the difference of 1700000000
  // gives 499.98.
  if (std::abs(stamp - monotonic) <= std::abs(stamp - wall)) return stamp;
  return stamp - (wall - monotonic);
}

void EvdevKeyLines::drain() {
  if (fd < 0 && openDue(clock.nowSeconds())) tryOpen();
  if (fd < 0) return;
  char bytes[64 * kRecord];
  for (;;) {
    ssize_t n = retryInterrupted([&] { return ::read(fd, bytes, sizeof bytes); });
    if (n < 0 && errno != EAGAIN) {
      lose(errno == ENODEV ? "went away"
                           : std::string("stopped answering: ") + std::strerror(errno));
      return;
    }
    // Nothing more to read for now; the clock's wait calls again when there is.
    if (n <= 0) break;
    partial.append(bytes, static_cast<std::size_t>(n));
    // A FIFO may hand over part of a record. With records of 24 bytes, 60 bytes make two whole
    // ones: 48 are decoded and 12 stay in partial for the next read.
    std::size_t whole = partial.size() / kRecord * kRecord;
    for (std::size_t at = 0; at < whole; at += kRecord) {
      input_event e;
      std::memcpy(&e, partial.data() + at, kRecord);
      if (e.type == EV_SYN && e.code == SYN_DROPPED && !fifo) {
        // Events were lost: the key as it stands now.
        unsigned char keys[KEY_MAX / 8 + 1] = {};
        if (::ioctl(fd, EVIOCGKEY(sizeof keys), keys) >= 0) {
          held = hasKey(keys, keyCode);
          dotHeld = dotCode >= 0 && hasKey(keys, dotCode);
          moveSides(clock.nowSeconds());
        }
      }
      bool ours = e.code == keyCode || (dotCode >= 0 && e.code == dotCode);
      if (e.type != EV_KEY || !ours || e.value == 2) continue;  // 2: a repeat
      (e.code == keyCode ? held : dotHeld) = e.value != 0;
      // Timed by the event's own stamp and not by the moment of reading, so a late wake-up does
      // not distort how long the key was down.
      moveSides(monotonicOf(e.input_event_sec, e.input_event_usec));
    }
    partial.erase(0, whole);
  }
}

void EvdevKeyLines::setRts(bool on) {
  // Turning rts off releases a line whose key is held; turning it on again with the key still down
  // presses it.
  rts = on;
  moveSides(clock.nowSeconds());
}

// Straight, either key is the key; the bug's dot side is the second key.
void EvdevKeyLines::moveSides(double atSeconds) {
  if (!bugOn()) {
    moveLine((held || dotHeld) && rts, atSeconds);
    return;
  }
  moveDotSide(dotHeld && rts, atSeconds);
  moveLine(held && rts, atSeconds);
}

bool EvdevKeyLines::hasKey(const unsigned char* bits, int code) const {
  // One bit per code, lowest bit first: code 29 is bit 5 of byte 3.
  return (bits[code / 8] & (1 << (code % 8))) != 0;
}

void EvdevKeyLines::refresh() {
  // Goes first, so that drain() does not read from a FIFO that has been replaced.
  checkGone();
  drain();
}

double EvdevKeyLines::sourceCheckSeconds() {
  // While closed, the next check is the next attempt to open. An open FIFO is looked at on a
  // timer, because removing its path does not wake the poll; a device needs no timer, as
  // unplugging it does.
  if (fd < 0) return nextOpenAt();
  return fifo ? clock.nowSeconds() + kSafetyRecheckSeconds
              : std::numeric_limits<double>::infinity();
}

}  // namespace landline
