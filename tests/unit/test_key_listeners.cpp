#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/standins/virtual_clock.hpp"
#include "devices/keys/evdev_key.hpp"
#include "devices/keys/keyboard_key.hpp"
#include "devices/keys/sim_key.hpp"
#include "devices/clock/system_clock.hpp"
#include "devices/terminal/terminal_device.hpp"
#include "devices/keys/tty_modem_lines.hpp"
#include "tools/fake_serial.hpp"
#include "tools/pty.hpp"
#include "tools/scratch_dir.hpp"

namespace landline {
std::ostream& operator<<(std::ostream& os, const ModemStatus& s);  // test_serial_lines.cpp
std::ostream& operator<<(std::ostream& os, const KeyEdge& e);      // test_serial_lines.cpp
namespace {

// One key source with a hand on its key: move() leaves the key moved by the next read.
struct KeyRig {
  virtual ~KeyRig() = default;
  virtual ModemLines& lines() = 0;
  virtual void move(bool down) = 0;
};

struct TtyRig : KeyRig {
  testing::FakeSerial sys;
  VirtualClock clock;
  std::unique_ptr<TtyModemLines> key;
  TtyRig() {
    sys.waitError = ENOTTY;
    key = std::make_unique<TtyModemLines>(1, "/dev/ttyUSB0", clock, sys);
  }
  ModemLines& lines() override { return *key; }
  void move(bool down) override { sys.key(down); }
};

void writeAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

struct SimRig : KeyRig {
  testing::ScratchDir dir;
  VirtualClock clock;
  std::string path = (dir.path / "key").string();
  std::unique_ptr<SimKeyLines> key;
  int writer = -1;
  SimRig() {
    mkfifo(path.c_str(), 0600);
    key = std::make_unique<SimKeyLines>(1, path, clock);
    writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  }
  ~SimRig() override { ::close(writer); }
  ModemLines& lines() override { return *key; }
  void move(bool down) override { writeAll(writer, down ? "1" : "0"); }
};

std::string inputRecord(int type, int code, int value) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  input_event e{};
  e.input_event_sec = ts.tv_sec;
  e.input_event_usec = ts.tv_nsec / 1000;
  e.type = static_cast<unsigned short>(type);
  e.code = static_cast<unsigned short>(code);
  e.value = value;
  return std::string(reinterpret_cast<const char*>(&e), sizeof e);
}

struct EvdevRig : KeyRig {
  testing::ScratchDir dir;
  VirtualClock clock;
  std::string path = (dir.path / "event-kbd").string();
  std::unique_ptr<EvdevKeyLines> key;
  int writer = -1;
  EvdevRig() {
    mkfifo(path.c_str(), 0600);
    key = std::make_unique<EvdevKeyLines>(1, path, KEY_LEFTCTRL, "leftctrl", clock);
    writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  }
  ~EvdevRig() override { ::close(writer); }
  ModemLines& lines() override { return *key; }
  void move(bool down) override {
    writeAll(writer,
             inputRecord(EV_KEY, KEY_LEFTCTRL, down ? 1 : 0) + inputRecord(EV_SYN, SYN_REPORT, 0));
  }
};

struct KeyboardRig : KeyRig {
  testing::Pty pty{80, 25};
  SystemClock clock;
  TerminalDevice terminal{clock, pty.slave, pty.slave};
  KeyboardKeyLines key{1, KeyboardKeyLines::Key::Ctrl, terminal, clock};
  KeyboardRig() {
    key.setWatched(true);
    pty.type("\x1b[?0u\x1b[?62c");  // the kitty protocol's answer
    terminal.takeEvents(clock.nowSeconds());
  }
  ModemLines& lines() override { return key; }
  void move(bool down) override {
    pty.type(down ? "\x1b[57442;5u" : "\x1b[57442;1:3u");
    terminal.takeEvents(clock.nowSeconds());
  }
};

bool alternatesFromDown(const std::vector<KeyEdge>& edges) {
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (edges[i].down != (i % 2 == 0)) return false;
  }
  return true;
}

// Two listeners and the emulated status register read the same key, each at its own pace:
// none takes an edge from another, and the register's change bit still sees a release and
// press between two of its reads, shown as two reads.
TEST(KeyLog, TwoListenersAndTheRegisterHearEveryEdge) {
  struct Case {
    const char* source;
    std::function<std::unique_ptr<KeyRig>()> make;
  };
  const Case cases[] = {
      {"serial", [] { return std::make_unique<TtyRig>(); }},
      {"simulated", [] { return std::make_unique<SimRig>(); }},
      {"keyboard", [] { return std::make_unique<KeyboardRig>(); }},
      {"evdev", [] { return std::make_unique<EvdevRig>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::unique_ptr<KeyRig> rig = c.make();
    ModemLines& lines = rig->lines();
    lines.setRts(true);
    EXPECT_EQ(lines.read(), (ModemStatus{false, false}));
    KeyListener early(lines.keyLog()), late(lines.keyLog());

    rig->move(true);
    EXPECT_EQ(lines.read(), (ModemStatus{true, true}));
    std::vector<KeyEdge> earlyHeard = early.take();
    EXPECT_EQ(earlyHeard.size(), 1u);
    rig->move(false);
    rig->move(true);  // let go and pressed again between two reads of the register
    EXPECT_TRUE(lines.changePending());
    EXPECT_EQ(lines.read(), (ModemStatus{false, true}));  // the release first
    EXPECT_TRUE(lines.changePending());
    EXPECT_EQ(lines.read(), (ModemStatus{true, true}));
    EXPECT_EQ(lines.read(), (ModemStatus{true, false}));
    rig->move(false);
    EXPECT_EQ(lines.read(), (ModemStatus{false, true}));
    for (const KeyEdge& e : early.take()) earlyHeard.push_back(e);
    std::vector<KeyEdge> lateHeard = late.take();

    EXPECT_EQ(earlyHeard.size(), 4u);
    EXPECT_EQ(earlyHeard, lateHeard);
    EXPECT_TRUE(alternatesFromDown(lateHeard));
    EXPECT_FALSE(early.pending());
    EXPECT_FALSE(lines.changePending());
  }
}

// The key on data-set-ready (the kob wiring, powered by data-terminal-ready) keys exactly as
// the key on clear-to-send does; the trainer's request-to-send powers it either way.
TEST(KeyWiring, DataSetReadyKeysAsClearToSendDoes) {
  struct Wiring {
    const char* name;
    KeyWiring wiring;
    int sense;
    const char* power;
  };
  for (Wiring w : {Wiring{"cts", KeyWiring::Cts, TIOCM_CTS, "RTS+"},
                   Wiring{"kob", KeyWiring::Kob, TIOCM_DSR, "DTR+"}}) {
    SCOPED_TRACE(w.name);
    struct Step {
      const char* what;
      std::vector<bool> moves;  // the key's line between two reads
      ModemStatus read;
    };
    const Step steps[] = {
        {"already down at the start", {}, {true, false}},
        {"released", {false}, {false, true}},
        {"nothing", {}, {false, false}},
        {"pressed", {true}, {true, true}},
        {"held", {}, {true, false}},
        {"a short tap between two reads", {false, true, false}, {false, true}},
    };
    testing::FakeSerial sys;
    sys.sense = w.sense;
    sys.key(true);  // down before the port is opened
    VirtualClock clock;
    {
      TtyModemLines lines(1, "/dev/ttyUSB0", clock, sys, w.wiring);
      KeyListener heard(lines.keyLog());
      lines.setRts(true);
      ASSERT_FALSE(sys.lineWrites.empty());
      EXPECT_EQ(sys.lineWrites.front(), w.power);
      for (const Step& s : steps) {
        for (bool down : s.moves) sys.key(down);
        EXPECT_EQ(lines.read(), s.read) << s.what;
      }
      std::vector<KeyEdge> edges = heard.take();
      EXPECT_EQ(edges.size(), 5u);
      EXPECT_FALSE(edges.empty() || edges.front().down);
    }
    // The watcher waits on the key's own line, so that it wakes as soon on either.
    sys.waitError = 0;
    {
      TtyModemLines lines(1, "/dev/ttyUSB0", clock, sys, w.wiring);
      lines.setRts(true);
      for (int i = 0; i < 200 && sys.waitedLine == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_EQ(sys.waitedLine, w.sense);
    }
  }
}

// A sounder on the key port's other line: the trainer's writes leave that line to it.
TEST(KeyWiring, TheSounderLineIsLeftToTheSounder) {
  struct Case {
    KeyWiring wiring;
    int sounder;
    std::vector<std::string> writes;
  };
  for (const Case& c :
       {Case{KeyWiring::Cts, 0, {"RTS+", "DTR-"}}, Case{KeyWiring::Kob, 0, {"DTR+", "RTS-"}},
        Case{KeyWiring::Kob, TIOCM_RTS, {"DTR+"}}, Case{KeyWiring::Cts, TIOCM_DTR, {"RTS+"}}}) {
    testing::FakeSerial sys;
    sys.waitError = ENOTTY;
    VirtualClock clock;
    TtyModemLines lines(1, "/dev/ttyUSB0", clock, sys, c.wiring, c.sounder);
    lines.setRts(true);
    lines.setDtr(false);
    EXPECT_EQ(sys.lineWrites, c.writes);
  }
}

}  // namespace
}  // namespace landline
