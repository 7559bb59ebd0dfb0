#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/standins/virtual_clock.hpp"
#include "devices/keys/sim_key.hpp"
#include "devices/keys/tty_modem_lines.hpp"
#include "tools/fake_serial.hpp"
#include "tools/scratch_dir.hpp"

namespace landline {

std::ostream& operator<<(std::ostream& os, const ModemStatus& s) {
  return os << "{cts " << s.cts << ", changed " << s.ctsChanged << "}";
}
std::ostream& operator<<(std::ostream& os, const KeyEdge& e) {
  return os << (e.down ? "down at " : "up at ") << e.atSeconds;
}

namespace {

// Virtual time for the reopening; a wait with nothing scripted blocks on the descriptors
// for real, so the watcher's wake-up is seen.
struct TtyRig {
  testing::FakeSerial sys;
  VirtualClock clock;
  TtyModemLines lines{1, "/dev/ttyUSB0", clock, sys};
};

constexpr double kForever = std::numeric_limits<double>::infinity();

double realSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST(TtyModemLines, ChangeBitComesFromTheTransitionCount) {
  TtyRig rig;
  rig.sys.waitError = ENOTTY;
  rig.sys.key(true);  // down before the port is opened: no movement
  rig.lines.setRts(true);
  rig.lines.setDtr(false);
  EXPECT_EQ(rig.sys.lineWrites, (std::vector<std::string>{"RTS+", "DTR-"}));
  EXPECT_EQ(rig.lines.read(), (ModemStatus{true, false}));
  rig.sys.key(false);
  EXPECT_TRUE(rig.lines.changePending());
  EXPECT_EQ(rig.lines.read(), (ModemStatus{false, true}));
  EXPECT_FALSE(rig.lines.changePending());
  EXPECT_EQ(rig.lines.read(), (ModemStatus{false, false}));
  rig.sys.key(true);
  rig.sys.key(false);  // pressed and released between two reads
  EXPECT_EQ(rig.lines.read(), (ModemStatus{false, true}));
  EXPECT_EQ(rig.lines.fault(), "");
}

TEST(TtyModemLines, WithoutACountTheStateIsCompared) {
  TtyRig rig;
  rig.sys.waitError = ENOTTY;
  rig.sys.countError = EINVAL;
  rig.lines.setRts(true);
  EXPECT_EQ(rig.lines.read(), (ModemStatus{false, false}));
  rig.sys.key(true);
  EXPECT_EQ(rig.lines.read(), (ModemStatus{true, true}));
  EXPECT_EQ(rig.lines.read(), (ModemStatus{true, false}));
  rig.sys.key(false);
  EXPECT_EQ(rig.lines.read(), (ModemStatus{false, true}));
}

TEST(TtyModemLines, DeviceThatCannotBeOpenedIsNamedAndTriedAgain) {
  struct Case {
    int openError, linesError;
    const char* fault;
  };
  const Case cases[] = {
      {ENOENT, 0, "Key port 1: cannot open /dev/ttyUSB0: No such file or directory"},
      {EACCES, 0,
       "Key port 1: cannot open /dev/ttyUSB0: Permission denied (join the dialout group)"},
      {0, ENOTTY, "Key port 1: /dev/ttyUSB0 is not a serial port"},
  };
  for (const Case& c : cases) {
    TtyRig rig;
    rig.sys.waitError = ENOTTY;
    rig.sys.openError = c.openError;
    rig.sys.linesError = c.linesError;
    rig.lines.setRts(true);
    EXPECT_EQ(rig.lines.fault(), c.fault);
    EXPECT_EQ(rig.lines.read(), (ModemStatus{}));  // a missing key is an open key
    EXPECT_FALSE(rig.lines.changePending());
    EXPECT_EQ(rig.sys.opens, 1);
    EXPECT_DOUBLE_EQ(rig.lines.nextCheckSeconds(), kReopenSeconds);
    // The adapter is plugged in (or the permission given); a second later it works.
    rig.sys.openError = rig.sys.linesError = 0;
    rig.sys.key(true);
    rig.clock.now = kReopenSeconds;
    EXPECT_EQ(rig.lines.read(), (ModemStatus{true, false}));
    EXPECT_EQ(rig.lines.fault(), "");
    EXPECT_EQ(rig.sys.lineWrites.back(), "DTR-");  // the lines set before are set again
    EXPECT_EQ(rig.sys.lineWrites.end()[-2], "RTS+");
  }
}

TEST(TtyModemLines, UnpluggedWhileDownReadsAsTheKeyOpening) {
  TtyRig rig;
  rig.sys.waitError = ENOTTY;
  rig.lines.setRts(true);
  rig.sys.key(true);
  EXPECT_EQ(rig.lines.read(), (ModemStatus{true, true}));
  rig.sys.linesError = EIO;
  rig.sys.openError = ENOENT;
  EXPECT_TRUE(rig.lines.changePending());
  EXPECT_EQ(rig.lines.fault(), "Key port 1: /dev/ttyUSB0 stopped answering: Input/output error");
  EXPECT_EQ(rig.lines.read(), (ModemStatus{false, true}));
  EXPECT_EQ(rig.lines.read(), (ModemStatus{}));
  rig.clock.now = 5;  // still missing: the first reason stays the one shown
  EXPECT_EQ(rig.lines.read(), (ModemStatus{}));
  EXPECT_EQ(rig.lines.fault(), "Key port 1: /dev/ttyUSB0 stopped answering: Input/output error");
  rig.sys.linesError = rig.sys.openError = 0;
  rig.clock.now = 7;
  EXPECT_EQ(rig.lines.read(), (ModemStatus{true, false}));
  EXPECT_EQ(rig.lines.fault(), "");
}

// Every movement is kept with the time it was seen, also a press and release between two
// looks, and the device going away while the key is down is the key coming up.
TEST(TtyModemLines, MovementsAreKeptWithTheirTimes) {
  TtyRig rig;
  KeyListener heard(rig.lines.keyLog());
  rig.sys.waitError = ENOTTY;
  rig.lines.setRts(true);
  rig.clock.now = 1;
  rig.sys.key(true);
  EXPECT_TRUE(rig.lines.changePending());  // the wait's look
  rig.clock.now = 2;
  EXPECT_EQ(rig.lines.read(), (ModemStatus{true, true}));
  rig.sys.key(false);
  rig.sys.key(true);
  rig.clock.now = 3;
  EXPECT_EQ(rig.lines.read(), (ModemStatus{false, true}));  // the release, then the press
  EXPECT_EQ(rig.lines.read(), (ModemStatus{true, true}));
  rig.sys.linesError = EIO;
  rig.sys.openError = ENOENT;
  rig.clock.now = 4;
  EXPECT_EQ(rig.lines.read(), (ModemStatus{false, true}));
  std::vector<KeyEdge> edges = heard.take();
  EXPECT_EQ(edges, (std::vector<KeyEdge>{{true, 1}, {false, 3}, {true, 3}, {false, 4}}));
  EXPECT_TRUE(heard.take().empty());
}

// The watcher thread's TIOCMIWAIT wakes the clock's wait; it is stopped on destruction.
TEST(TtyModemLines, WatcherWakesTheWait) {
  TtyRig rig;
  rig.lines.setRts(true);
  EXPECT_DOUBLE_EQ(rig.lines.nextCheckSeconds(), rig.clock.now + kSafetyRecheckSeconds);
  std::thread mover([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rig.sys.release();
  });
  double start = realSeconds();
  EXPECT_NO_THROW(rig.clock.waitUntil(kForever));  // HeadlessStall when nothing woke it
  EXPECT_LT(realSeconds() - start, 5.0);
  mover.join();
}

TEST(TtyModemLines, DriverWithoutTheWaitIsLookedAtSoon) {
  TtyRig rig;
  rig.sys.waitError = ENOTTY;
  rig.lines.setRts(true);
  EXPECT_NO_THROW(rig.clock.waitUntil(kForever));  // the watcher says it has given up
  EXPECT_DOUBLE_EQ(rig.lines.nextCheckSeconds(), kRecheckSeconds);
}

// ---- the simulated key

struct SimRig {
  testing::ScratchDir dir;
  VirtualClock clock;
  std::string path = (dir.path / "key").string();
  int writer = -1;

  SimRig() { mkfifo(path.c_str(), 0600); }
  ~SimRig() {
    if (writer >= 0) ::close(writer);
  }
  void send(const std::string& bytes) {
    if (writer < 0) writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

TEST(SimKeyLines, BytesMoveTheKeyAsAnAdapterSeesIt) {
  SimRig rig;
  SimKeyLines key(2, rig.path, rig.clock);
  KeyListener heard(key.keyLog());
  EXPECT_EQ(key.fault(), "");
  key.setRts(true);
  EXPECT_EQ(key.read(), (ModemStatus{false, false}));
  struct Step {
    const char* bytes;
    ModemStatus expected;
  };
  const Step steps[] = {
      {"1", {true, true}},  {"", {true, false}},   {"1x\n", {true, false}},
      {"0", {false, true}}, {"10", {false, true}}, {"1", {true, true}},
  };
  for (const Step& s : steps) {
    rig.send(s.bytes);
    EXPECT_EQ(key.read(), s.expected) << "'" << s.bytes << "'";
  }
  // A writer that leaves does not end the key.
  ::close(rig.writer);
  rig.writer = -1;
  EXPECT_FALSE(key.changePending());
  rig.send("0");
  EXPECT_EQ(key.read(), (ModemStatus{false, true}));
  // Each byte that moved the key is one movement, at the time it was read.
  std::vector<bool> downs;
  for (const KeyEdge& e : heard.take()) downs.push_back(e.down);
  EXPECT_EQ(downs, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST(SimKeyLines, ByteWakesTheWait) {
  SimRig rig;
  SimKeyLines key(1, rig.path, rig.clock);
  std::thread presser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rig.send("1");
  });
  EXPECT_NO_THROW(rig.clock.waitUntil(kForever));
  presser.join();
  EXPECT_TRUE(key.changePending());
  EXPECT_EQ(key.nextCheckSeconds(), rig.clock.now + kSafetyRecheckSeconds);  // is it still there?
}

// A writer that never stops: each look reads a bounded amount, and what is left is still a
// change to read.
TEST(SimKeyLines, AFloodIsReadABoundedAmountALook) {
  SimRig rig;
  SimKeyLines key(1, rig.path, rig.clock);
  std::string flood;
  for (int i = 0; i < 8192; ++i) flood += "10";
  rig.send(flood);
  auto unread = [&] {
    int bytes = 0;
    EXPECT_EQ(::ioctl(rig.writer, FIONREAD, &bytes), 0);
    return bytes;
  };
  EXPECT_EQ(key.read(), (ModemStatus{false, true}));
  EXPECT_EQ(unread(), static_cast<int>(flood.size() - SimKeyLines::kBytesALook));
  int looks = 1;
  while (unread() > 0 && looks < 100) {
    EXPECT_TRUE(key.changePending());
    ++looks;
  }
  EXPECT_EQ(looks, static_cast<int>(flood.size() / SimKeyLines::kBytesALook));
  EXPECT_EQ(key.read(), (ModemStatus{false, true}));
  EXPECT_EQ(key.read(), (ModemStatus{false, false}));
}

TEST(SimKeyLines, MissingFifoIsNamedAndFoundOnceMade) {
  SimRig rig;
  std::string later = (rig.dir.path / "later").string();
  SimKeyLines key(1, later, rig.clock);
  EXPECT_EQ(key.fault(), "Key port 1: sim:" + later + " does not exist (make it with mkfifo)");
  EXPECT_EQ(key.read(), (ModemStatus{}));
  mkfifo(later.c_str(), 0600);
  rig.clock.now = kReopenSeconds;
  EXPECT_FALSE(key.changePending());
  EXPECT_EQ(key.fault(), "");
  rig.dir.write("plain", "1111");
  SimKeyLines notFifo(1, (rig.dir.path / "plain").string(), rig.clock);
  EXPECT_EQ(notFifo.fault(),
            "Key port 1: sim:" + (rig.dir.path / "plain").string() + " is not a FIFO");
}

}  // namespace
}  // namespace landline

namespace landline {
namespace {

// The real system calls on a pseudo-terminal, which has no modem lines.
TEST(TtyModemLines, PseudoTerminalIsNoSerialPort) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  VirtualClock clock;
  TtyModemLines lines(2, slave, clock);
  lines.setRts(true);
  EXPECT_EQ(lines.fault(), "Key port 2: " + slave + " is not a serial port");
  EXPECT_EQ(lines.read(), (ModemStatus{}));
  ::close(master);
}

}  // namespace
}  // namespace landline
