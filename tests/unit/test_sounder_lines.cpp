#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devices/keys/sounder_lines.hpp"
#include "tools/fake_serial.hpp"
#include "tools/scratch_dir.hpp"

namespace landline {
namespace {

// --sounder against the key ports and the wiring: the line it drives, or why not. A line that
// powers the key on the same device is refused.
TEST(SounderOption, ChoosesALineOrRefuses) {
  struct Case {
    const char* given;
    KeyWiring wiring;
    const char* port1;
    std::string problem;  // "" for a choice
    std::string device;
    int line;
    int keyPort;
    bool sim;
  };
  const std::string power = " would take the power from the key";
  const Case cases[] = {
      {"1", KeyWiring::Kob, "/dev/ttyUSB0", "", "/dev/ttyUSB0", TIOCM_RTS, 1, false},
      {"1:rts", KeyWiring::Kob, "/dev/ttyUSB0", "", "/dev/ttyUSB0", TIOCM_RTS, 1, false},
      {"1:dtr", KeyWiring::Kob, "/dev/ttyUSB0",
       "1:dtr" + power +
           ": with --wiring kob data-terminal-ready powers the key on key port 1 (use :rts)",
       "", 0, 0, false},
      {"1:rts", KeyWiring::Cts, "/dev/ttyUSB0",
       "1:rts" + power +
           ": with --wiring cts request-to-send powers the key on key port 1 (use :dtr)",
       "", 0, 0, false},
      {"/dev/ttyUSB0:rts", KeyWiring::Cts, "/dev/ttyUSB0",
       "/dev/ttyUSB0:rts" + power +
           ": with --wiring cts request-to-send powers the key on key port 1 (use :dtr)",
       "", 0, 0, false},
      {"1", KeyWiring::Cts, "/dev/ttyUSB0", "", "/dev/ttyUSB0", TIOCM_DTR, 1, false},
      {"/dev/ttyUSB1", KeyWiring::Cts, "/dev/ttyUSB0", "", "/dev/ttyUSB1", TIOCM_RTS, 0, false},
      {"/dev/ttyUSB1:dtr", KeyWiring::Kob, "/dev/ttyUSB0", "", "/dev/ttyUSB1", TIOCM_DTR, 0, false},
      {"sim:/tmp/sounder", KeyWiring::Cts, "/dev/ttyUSB0", "", "/tmp/sounder", 0, 0, true},
      {"1", KeyWiring::Cts, "sim:/tmp/key",
       "cannot drive a sounder from key port 1, the simulated key: give the sounder its own "
       "sim:PATH",
       "", 0, 0, false},
      {"1", KeyWiring::Cts, "keyboard",
       "cannot drive a sounder from key port 1, keyboard: it has no serial lines", "", 0, 0, false},
      {"", KeyWiring::Cts, "/dev/ttyUSB0", "needs a port: a device path, 1, 2 or sim:PATH", "", 0,
       0, false},
  };
  // A link to the key port's device names the same device.
  testing::ScratchDir dir;
  std::string device = (dir.path / "ttyUSB0").string(), link = (dir.path / "by-id").string();
  std::ofstream(device).put('\n');
  ASSERT_EQ(::symlink(device.c_str(), link.c_str()), 0);
  SounderChoice linked;
  EXPECT_NE(chooseSounder(link + ":rts", device, "/dev/ttyUSB9", KeyWiring::Cts, linked), "");
  EXPECT_EQ(chooseSounder(link, device, "/dev/ttyUSB9", KeyWiring::Cts, linked), "");
  EXPECT_EQ(linked.keyPort, 1);
  EXPECT_EQ(linked.line, TIOCM_DTR);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    SounderChoice choice;
    EXPECT_EQ(chooseSounder(c.given, c.port1, "/dev/ttyUSB9", c.wiring, choice), c.problem);
    if (!c.problem.empty()) continue;
    EXPECT_EQ(choice.device, c.device);
    EXPECT_EQ(choice.line, c.line);
    EXPECT_EQ(choice.keyPort, c.keyPort);
    EXPECT_EQ(choice.sim, c.sim);
  }
}

// The serial line is off once the device is opened and follows every edge; a device that stops
// answering is named, and the line is set as wanted once it is back.
TEST(TtySounderOutput, OffAtOpenThenFollowsAndNamesALoss) {
  testing::FakeSerial sys;
  {
    TtySounderOutput line("/dev/ttyUSB1", TIOCM_RTS, sys);
    line.set(true, 0);
    line.set(false, 0);
    EXPECT_EQ(line.fault(), "");
    sys.linesError = EIO;
    line.set(true, 0);
    EXPECT_EQ(line.fault(), "Sounder: /dev/ttyUSB1 stopped answering: Input/output error");
    sys.linesError = 0;
    line.set(false, 0);  // within the second: not opened again yet
    EXPECT_EQ(sys.opens, 1);
  }
  EXPECT_EQ(sys.lineWrites, (std::vector<std::string>{"RTS-", "RTS+", "RTS-", "RTS+"}));
}

// sim:PATH appends one line per edge, the state and the monotonic time in seconds.
TEST(SimSounderOutput, OneLinePerEdge) {
  testing::ScratchDir dir;
  std::string path = (dir.path / "sounder").string();
  {
    std::ofstream(path) << "left from before\n";
    SimSounderOutput line(path);
    line.set(true, 0);
    line.set(false, 0);
    EXPECT_EQ(line.fault(), "");
  }
  std::ifstream in(path);
  std::string before;
  std::getline(in, before);
  EXPECT_EQ(before, "left from before");
  std::vector<std::pair<int, double>> edges;
  int state;
  double seconds;
  while (in >> state >> seconds) edges.push_back({state, seconds});
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].first, 1);
  EXPECT_EQ(edges[1].first, 0);
  EXPECT_LE(edges[0].second, edges[1].second);
  EXPECT_GT(edges[0].second, 0);

  // A FIFO without a reader is named; the sounder does not wait for one.
  std::string fifo = (dir.path / "pin").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  SimSounderOutput unread(fifo);
  unread.set(true, 0);
  EXPECT_EQ(unread.fault(), "Sounder: sim:" + fifo + " has no reader");
}

// A symbolic link is not followed: its target keeps what it holds.
TEST(SimSounderOutput, RefusesASymbolicLink) {
  testing::ScratchDir dir;
  std::string target = (dir.path / "notes.txt").string();
  std::string link = (dir.path / "sounder").string();
  std::ofstream(target) << "keep me\n";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  {
    SimSounderOutput line(link);
    line.set(true, 0);
    line.set(false, 0);
    EXPECT_EQ(line.fault(), "Sounder: sim:" + link + " is a symbolic link, not followed");
  }
  std::ifstream in(target);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "keep me\n");
}

}  // namespace
}  // namespace landline
