#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/failure.hpp"
#include "devices/system_clock.hpp"
#include "devices/terminal_device.hpp"

namespace landline {
namespace {

// A pseudo-terminal of a given size: the device runs on its slave side, the test types and
// reads the output on the master side.
struct Pty {
  int master = -1, slave = -1;
  Pty(int columns, int rows) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master, TIOCSWINSZ, &ws);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Types bytes and waits until the device side can read them.
  void type(const std::string& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{slave, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
  }
  // Everything the device has written so far.
  std::string output() const {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1 || !(p.revents & POLLIN)) break;
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  bool cooked() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
  }
};

std::vector<std::string> keyStrings(const std::vector<KeyEvent>& events) {
  std::vector<std::string> out;
  for (const KeyEvent& e : events)
    out.push_back(e.kind == KeyEvent::Kind::Break ? "<break>" : e.keyString);
  return out;
}

TEST(TerminalDevice, BehindTheSizeNoticeKeysAreDroppedAndCtrlCQuits) {
  struct Case {
    int columns, rows;
    std::vector<std::string> keys;  // of "n\r" then Ctrl-C
    int endStatus;                  // -1: Ctrl-C is a Ctrl-Break event
  };
  const Case cases[] = {
      {80, 25, {"n", "\r", "<break>"}, -1},
      {100, 40, {"n", "\r", "<break>"}, -1},
      {60, 20, {}, 130},
      {80, 24, {}, 130},
  };
  for (const Case& c : cases) {
    Pty pty(c.columns, c.rows);
    ASSERT_GE(pty.slave, 0);
    SystemClock clock;
    std::vector<KeyEvent> events;
    int status = -1;
    {
      TerminalDevice terminal(clock, pty.slave, pty.slave);
      try {
        pty.type("n\r");
        events = terminal.takeEvents(clock.nowSeconds());
        pty.type("\x03");
        auto more = terminal.takeEvents(clock.nowSeconds());
        events.insert(events.end(), more.begin(), more.end());
      } catch (const ProgramEnd& end) {
        status = end.status;
      }
    }
    EXPECT_EQ(keyStrings(events), c.keys) << c.columns << "x" << c.rows;
    EXPECT_EQ(status, c.endStatus) << c.columns << "x" << c.rows;
    EXPECT_TRUE(pty.cooked());
  }
}

// Runs a device in a child process that waits as the program does, sends it the signal and
// tells how the child ended. The child's handling of `ignoredAtStart` is set to ignore first.
struct Ending {
  bool ended = false;
  int exitStatus = -1;  // when it exited
  int signal = 0;       // when a signal killed it
};
Ending endBySignal(const Pty& pty, int sig, int ignoredAtStart = 0) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (ignoredAtStart) std::signal(ignoredAtStart, SIG_IGN);
    // What a crash prints (a sanitizer's report) is not this test's output.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    int status = 0;
    try {
      SystemClock clock;
      TerminalDevice terminal(clock, pty.slave, pty.slave);
      (void)!::write(ready[1], "r", 1);
      for (;;) {
        terminal.takeEvents(clock.nowSeconds());
        clock.waitUntil(clock.nowSeconds() + 10);
      }
    } catch (const ProgramEnd& end) {
      status = end.status;
    }
    ::_exit(status);
  }
  ::close(ready[1]);
  char b;
  bool started = ::read(ready[0], &b, 1) == 1;
  ::close(ready[0]);
  Ending e;
  if (started) {
    ::kill(pid, sig);
    if (ignoredAtStart) {
      ::usleep(100000);
      ::kill(pid, SIGTERM);
    }
  }
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      e.ended = true;
      break;
    }
    ::usleep(10000);
  }
  if (!e.ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return e;
  }
  if (WIFEXITED(status)) e.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

TEST(TerminalDevice, EverySignalThatEndsTheProgramPutsTheTerminalBack) {
  struct Case {
    int sig;
    bool orderly;  // ends the program in order, with status 128 + signal
  };
  const Case cases[] = {
      {SIGTERM, true},  {SIGHUP, true},   {SIGQUIT, true}, {SIGUSR1, true},   {SIGUSR2, true},
      {SIGALRM, true},  {SIGPIPE, true},  {SIGXCPU, true}, {SIGXFSZ, true},   {SIGVTALRM, true},
      {SIGPROF, true},  {SIGIO, true},    {SIGPWR, true},  {SIGSTKFLT, true}, {SIGRTMIN, true},
      {SIGRTMAX, true}, {SIGSEGV, false}, {SIGBUS, false}, {SIGFPE, false},   {SIGILL, false},
      {SIGABRT, false}, {SIGTRAP, false}, {SIGSYS, false},
  };
  for (const Case& c : cases) {
    Pty pty(80, 25);
    ASSERT_GE(pty.slave, 0);
    Ending e = endBySignal(pty, c.sig);
    std::string out = pty.output();
    ASSERT_TRUE(e.ended) << strsignal(c.sig) << ": the program did not end";
    if (c.orderly) {
      EXPECT_EQ(e.exitStatus, 128 + c.sig) << strsignal(c.sig);
    }
    EXPECT_TRUE(pty.cooked()) << strsignal(c.sig) << ": terminal left raw";
    // The alternate screen was left after it was entered.
    auto entered = out.rfind("\x1b[?1049h");
    auto left = out.rfind("\x1b[?1049l");
    EXPECT_NE(entered, std::string::npos) << strsignal(c.sig);
    EXPECT_TRUE(left != std::string::npos && left > entered) << strsignal(c.sig);
  }
}

TEST(TerminalDevice, ASignalIgnoredAtStartIsLeftAlone) {
  Pty pty(80, 25);
  ASSERT_GE(pty.slave, 0);
  Ending e = endBySignal(pty, SIGUSR1, SIGUSR1);
  ASSERT_TRUE(e.ended);
  EXPECT_EQ(e.exitStatus, 128 + SIGTERM);  // lived on until the SIGTERM
  EXPECT_TRUE(pty.cooked());
}

}  // namespace
}  // namespace landline
