#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "console/standins/virtual_clock.hpp"
#include "devices/keys/evdev_key.hpp"
#include "devices/keys/key_sources.hpp"
#include "devices/keys/sim_key.hpp"
#include "devices/keys/tty_modem_lines.hpp"
#include "tools/scratch_dir.hpp"

namespace landline {
std::ostream& operator<<(std::ostream& os, const ModemStatus& s);  // test_serial_lines.cpp
namespace {

double secondsOf(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string record(double at, int type, int code, int value) {
  input_event e{};
  e.input_event_sec = static_cast<long>(at);
  e.input_event_usec = static_cast<long>(std::lround((at - std::floor(at)) * 1e6));
  e.type = static_cast<unsigned short>(type);
  e.code = static_cast<unsigned short>(code);
  e.value = value;
  return std::string(reinterpret_cast<const char*>(&e), sizeof e);
}
std::string key(double at, int code, int value) {
  return record(at, EV_KEY, code, value) + record(at, EV_SYN, SYN_REPORT, 0);
}

// A FIFO in place of /dev/input/...: the test writes the kernel's records into it.
struct EvdevRig {
  testing::ScratchDir dir;
  VirtualClock clock;
  std::string path = (dir.path / "event-kbd").string();
  int writer = -1;

  EvdevRig() { mkfifo(path.c_str(), 0600); }
  ~EvdevRig() {
    if (writer >= 0) ::close(writer);
  }
  void send(const std::string& bytes) {
    if (writer < 0) writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

// A key name misspelt after an evdev path is told with some names that exist and where
// they all are; a path with colons of its own (by-path names) is no key name.
TEST(EvdevKey, AKeyNameThatNamesNoKey) {
  testing::ScratchDir scratch;
  const std::string byPath = (scratch.path / "pci-0000:00:14.0-usb-0:1:1.0-event-kbd").string();
  scratch.write("pci-0000:00:14.0-usb-0:1:1.0-event-kbd", "");
  const std::string byWord = (scratch.path / "usb:kbd").string();
  scratch.write("usb:kbd", "");
  const std::string told =
      "evdev: no key is named 'leftctl'; a key is named such as leftctrl, rightctrl, space, a, "
      "f1 or btn_left, or given by its number; man landline lists every name under --port1";
  struct Case {
    std::string name, problem;
  };
  for (const Case& c :
       {Case{"evdev:/dev/input/event3:leftctl", told},
        Case{"evdev:/dev/input/no-such-event:leftctl", told},
        Case{"evdev:/dev/input/event3:leftctrl", ""}, Case{"evdev:/dev/input/event3:KEY_A", ""},
        Case{"evdev:/dev/input/event3:29", ""}, Case{"evdev:" + byPath, ""},
        Case{"evdev:" + byPath + ":space", ""}, Case{"evdev:" + byWord, ""}}) {
    EXPECT_EQ(keySourceProblem(c.name), c.problem) << c.name;
  }
}

TEST(EvdevKey, KeyNames) {
  struct Case {
    const char* name;
    int code;
  };
  for (Case c : {Case{"leftctrl", KEY_LEFTCTRL},
                 {"KEY_RIGHTCTRL", KEY_RIGHTCTRL},
                 {"Space", KEY_SPACE},
                 {"a", KEY_A},
                 {"z", KEY_Z},
                 {"f1", KEY_F1},
                 {"F12", KEY_F12},
                 {"btn_left", BTN_LEFT},
                 {"29", 29},
                 {"f13", -1},
                 {"leftctlr", -1},
                 {"", -1},
                 {"99999", -1}}) {
    EXPECT_EQ(evdevKeyCode(c.name), c.code) << c.name;
  }
}

// The key's presses and releases move clear-to-send at the kernel's time stamps, whether
// they come one by one or at once, cut anywhere; other keys and the key's repeats do not.
TEST(EvdevKey, PressAndReleaseAtTheKernelsTimes) {
  EvdevRig rig;
  EvdevKeyLines lines(1, rig.path, KEY_LEFTCTRL, "leftctrl", rig.clock);
  KeyListener heard(lines.keyLog());
  EXPECT_EQ(lines.fault(), "");
  lines.setRts(true);
  EXPECT_EQ(lines.read(), (ModemStatus{false, false}));
  double t = secondsOf(CLOCK_MONOTONIC);
  rig.send(key(t, KEY_LEFTCTRL, 1));
  EXPECT_EQ(lines.read(), (ModemStatus{true, true}));
  std::string burst = key(t + 0.1, KEY_LEFTCTRL, 2) + key(t + 0.2, KEY_A, 1) +
                      key(t + 0.3, KEY_LEFTCTRL, 0) + key(t + 0.4, KEY_A, 0) +
                      key(t + 0.5, KEY_LEFTCTRL, 1) + key(t + 0.6, KEY_LEFTCTRL, 0);
  rig.send(burst.substr(0, 37));
  EXPECT_EQ(lines.read(), (ModemStatus{true, false}));  // a repeat, and half a record
  rig.send(burst.substr(37));
  EXPECT_EQ(lines.read(), (ModemStatus{false, true}));
  // A device that stamps by the wall clock is put on the monotonic one.
  double wall = secondsOf(CLOCK_REALTIME), offset = wall - secondsOf(CLOCK_MONOTONIC);
  rig.send(key(wall + 0.7, KEY_LEFTCTRL, 1));
  EXPECT_EQ(lines.read(), (ModemStatus{true, true}));
  std::vector<KeyEdge> edges = heard.take();
  ASSERT_EQ(edges.size(), 5u);
  const double expected[] = {t, t + 0.3, t + 0.5, t + 0.6, wall + 0.7 - offset};
  for (std::size_t i = 0; i < edges.size(); ++i) {
    EXPECT_EQ(edges[i].down, i % 2 == 0) << i;
    EXPECT_NEAR(edges[i].atSeconds, expected[i], i == 4 ? 0.01 : 1e-6) << i;
  }
}

// Unplugged (the FIFO removed) with the key down: it reads as open, the loss is named, and
// the device made again is found.
TEST(EvdevKey, UnpluggedAndBack) {
  EvdevRig rig;
  EvdevKeyLines lines(1, rig.path, KEY_SPACE, "space", rig.clock);
  lines.setRts(true);
  rig.send(key(secondsOf(CLOCK_MONOTONIC), KEY_SPACE, 1));
  EXPECT_EQ(lines.read(), (ModemStatus{true, true}));
  ::close(rig.writer);
  rig.writer = -1;
  ::unlink(rig.path.c_str());
  EXPECT_EQ(lines.read(), (ModemStatus{false, true}));
  EXPECT_EQ(lines.fault(), "Key port 1: evdev:" + rig.path + " went away");
  EXPECT_EQ(lines.nextCheckSeconds(), rig.clock.now + kReopenSeconds);
  mkfifo(rig.path.c_str(), 0600);
  rig.clock.now += kReopenSeconds;
  EXPECT_FALSE(lines.changePending());
  EXPECT_EQ(lines.fault(), "");
  rig.send(key(secondsOf(CLOCK_MONOTONIC), KEY_SPACE, 1));
  EXPECT_EQ(lines.read(), (ModemStatus{true, true}));
}

// A device that cannot be opened is named once, with what to do about it; a file that is
// no input event device is named so.
TEST(EvdevKey, DevicesThatCannotBeUsedAreNamed) {
  EvdevRig rig;
  std::string missing = (rig.dir.path / "missing").string();
  EvdevKeyLines absent(2, missing, KEY_LEFTCTRL, "leftctrl", rig.clock);
  EXPECT_EQ(absent.fault(),
            "Key port 2: cannot open evdev:" + missing + ": No such file or directory");
  EXPECT_EQ(absent.read(), (ModemStatus{}));
  rig.dir.write("plain", "x");
  std::string plain = (rig.dir.path / "plain").string();
  EvdevKeyLines notDevice(1, plain, KEY_LEFTCTRL, "leftctrl", rig.clock);
  EXPECT_EQ(notDevice.fault(), "Key port 1: evdev:" + plain + " is not an input event device");

  // No permission: the device is the input group's. Run as a user who is not its owner.
  ::chmod(rig.path.c_str(), 0600);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    VirtualClock clock;
    EvdevKeyLines denied(1, rig.path, KEY_LEFTCTRL, "leftctrl", clock);
    std::string fault = denied.fault();
    (void)!::write(report[1], fault.data(), fault.size());
    ::_exit(0);
  }
  ::close(report[1]);
  char text[512];
  ssize_t n = ::read(report[0], text, sizeof text);
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(
      std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0),
      "Key port 1: cannot open evdev:" + rig.path + ": Permission denied (join the input group)");
}

}  // namespace
}  // namespace landline
