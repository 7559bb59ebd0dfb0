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
#include "devices/keys/keyboard_key.hpp"
#include "devices/clock/system_clock.hpp"
#include "devices/terminal/terminal_device.hpp"
#include "tools/pty.hpp"

namespace landline {
std::ostream& operator<<(std::ostream& os, const ModemStatus& s);  // test_serial_lines.cpp
namespace {

using testing::Pty;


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
Ending endBySignal(const Pty& pty, int sig, int ignoredAtStart = 0, bool releases = false) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // The child starts as from a fresh shell, whatever this test was started with (nohup
    // ignores SIGHUP, a shell's job control may block others): nothing ignored or blocked
    // but what the case says.
    for (int s = 1; s < NSIG; ++s) {
      struct sigaction old {};
      if (::sigaction(s, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
          old.sa_handler == SIG_IGN)
        std::signal(s, SIG_DFL);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (ignoredAtStart) std::signal(ignoredAtStart, SIG_IGN);
    // What a crash prints (a sanitizer's report) is not this test's output.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    int status = 0;
    try {
      SystemClock clock;
      TerminalDevice terminal(clock, pty.slave, pty.slave);
      if (releases) {
        // Keying with a keyboard key: the terminal answers that it has the protocol.
        terminal.reportReleases(true);
        (void)!::write(pty.master, "\x1b[?0u\x1b[?62c", 12);
        while (terminal.releases() != TerminalDevice::Releases::On) {
          clock.waitUntil(clock.nowSeconds() + 1);
          terminal.takeEvents(clock.nowSeconds());
        }
      }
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

// Key releases turned on for a keyboard key are off again on every way out, before the
// alternate screen whose keyboard mode they are is left.
TEST(TerminalDevice, EveryWayOutTurnsKeyReleasesOff) {
  for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT}) {
    Pty pty(80, 25);
    ASSERT_GE(pty.slave, 0);
    Ending e = endBySignal(pty, sig, 0, true);
    std::string out = pty.output();
    ASSERT_TRUE(e.ended) << strsignal(sig);
    auto on = out.rfind("\x1b[>11u"), off = out.rfind("\x1b[<u"), left = out.rfind("\x1b[?1049l");
    ASSERT_NE(on, std::string::npos) << strsignal(sig);
    EXPECT_TRUE(off != std::string::npos && off > on && off < left) << strsignal(sig);
    EXPECT_TRUE(pty.cooked()) << strsignal(sig);
  }
}

// The kitty keyboard protocol: asked for with its query and the device attributes, pushed
// once the terminal answers the query, popped when no longer wanted; the watched keys'
// presses and releases are no typed keys meanwhile.
TEST(TerminalDevice, KeyReleasesAreAskedForAndGivenBack) {
  Pty pty(80, 25);
  ASSERT_GE(pty.slave, 0);
  SystemClock clock;
  std::vector<std::string> moves;
  {
    TerminalDevice terminal(clock, pty.slave, pty.slave);
    pty.output();
    terminal.watchKeys({32}, [&](int key, bool down, double at) {
      EXPECT_GT(at, 0);
      moves.push_back(std::to_string(key) + (down ? " down" : " up"));
    });
    terminal.reportReleases(true);
    EXPECT_EQ(pty.output(), "\x1b[?u\x1b[c");
    EXPECT_EQ(terminal.releases(), TerminalDevice::Releases::Asking);
    pty.type("\x1b[?0u\x1b[?62;22c");
    EXPECT_TRUE(terminal.takeEvents(clock.nowSeconds()).empty());
    EXPECT_EQ(pty.output(), "\x1b[>11u");
    EXPECT_EQ(terminal.releases(), TerminalDevice::Releases::On);
    pty.type("\x1b[32u\x1b[32;1:2u\x1b[97u\x1b[32;1:3u\x1b[97;1:3u");
    EXPECT_EQ(keyStrings(terminal.takeEvents(clock.nowSeconds())), (std::vector<std::string>{"a"}));
    EXPECT_EQ(moves, (std::vector<std::string>{"32 down", "32 up"}));
    terminal.reportReleases(false);
    EXPECT_EQ(pty.output(), "\x1b[<u");
    pty.type("\x1b[32u\x1b[?0u");  // a space typed, and an answer come late: no push
    EXPECT_EQ(keyStrings(terminal.takeEvents(clock.nowSeconds())), (std::vector<std::string>{" "}));
    EXPECT_EQ(pty.output(), "");
    EXPECT_EQ(moves.size(), 2u);
    // A terminal that answers only the device attributes has no key releases.
    terminal.reportReleases(true);
    pty.output();
    pty.type("\x1b[?1;2c");
    terminal.takeEvents(clock.nowSeconds());
    EXPECT_EQ(terminal.releases(), TerminalDevice::Releases::Unsupported);
    EXPECT_EQ(pty.output(), "");
    // On again when the device goes: popped before the alternate screen is left.
    terminal.reportReleases(false);
    terminal.reportReleases(true);
    pty.type("\x1b[?0u\x1b[?62c");
    terminal.takeEvents(clock.nowSeconds());
    pty.output();
  }
  std::string out = pty.output();
  EXPECT_EQ(out.find("\x1b[<u"), 0u) << out;
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
}

// A terminal that answers the query slowly, 30 ms a byte, after the question was withdrawn
// (Esc left the keying at once): the answer is read and dropped, and nothing of it reaches
// an input line; what is typed after it is.
TEST(TerminalDevice, ASlowAnswerToAQuestionWithdrawnIsNeverTyped) {
  Pty pty(80, 25);
  ASSERT_GE(pty.slave, 0);
  SystemClock clock;
  TerminalDevice terminal(clock, pty.slave, pty.slave);
  terminal.reportReleases(true);
  terminal.reportReleases(false);
  pty.output();
  std::vector<std::string> typed;
  // As the machine's wait does: events taken whenever something came or a deadline passed.
  auto waitFor = [&](double seconds) {
    const double until = clock.nowSeconds() + seconds;
    while (clock.nowSeconds() < until) {
      ::usleep(2000);
      for (const std::string& k : keyStrings(terminal.takeEvents(clock.nowSeconds()))) {
        typed.push_back(k);
      }
    }
  };
  for (char b : std::string("\x1b[?62;22c")) {
    waitFor(0.030);
    ASSERT_EQ(::write(pty.master, &b, 1), 1);
  }
  waitFor(0.1);
  pty.type("x");
  waitFor(0.05);
  EXPECT_EQ(typed, std::vector<std::string>{"x"});
  EXPECT_EQ(terminal.releases(), TerminalDevice::Releases::Off);
  EXPECT_EQ(pty.output(), "");
}

// A keyboard key as the telegraph key: clear-to-send while it is held (either Ctrl key for
// keyboard:ctrl), each movement kept with its time; a terminal without key releases named
// by the fault; the key reads open once no longer watched.
TEST(KeyboardKeyLines, KeysThroughTheTerminalsReleases) {
  Pty pty(80, 25);
  ASSERT_GE(pty.slave, 0);
  SystemClock clock;
  TerminalDevice terminal(clock, pty.slave, pty.slave);
  KeyboardKeyLines key(1, KeyboardKeyLines::Key::Ctrl, terminal, clock);
  KeyListener heard(key.keyLog());
  key.setRts(true);
  EXPECT_EQ(key.fault(), "");
  key.setWatched(true);
  EXPECT_EQ(key.fault(), "");  // asked, and not yet answered
  EXPECT_LE(key.nextCheckSeconds(), clock.nowSeconds() + KeyboardKeyLines::kAnswerSeconds);
  pty.type("\x1b[?1;2c");
  terminal.takeEvents(clock.nowSeconds());
  EXPECT_EQ(key.fault(),
            "Key port 1: no key releases from this terminal; kitty, foot, WezTerm, Ghostty do");
  key.setWatched(false);
  EXPECT_EQ(key.fault(), "");
  key.setWatched(true);
  pty.type("\x1b[?0u\x1b[?62c");
  terminal.takeEvents(clock.nowSeconds());
  EXPECT_EQ(key.fault(), "");
  EXPECT_FALSE(key.changePending());
  pty.type("\x1b[57442;5u");  // left Ctrl down
  terminal.takeEvents(clock.nowSeconds());
  EXPECT_TRUE(key.changePending());
  EXPECT_EQ(key.read(), (ModemStatus{true, true}));
  pty.type("\x1b[57448;5u\x1b[57442;5:2u\x1b[57442;1:3u");  // right down, left repeats, up
  terminal.takeEvents(clock.nowSeconds());
  EXPECT_EQ(key.read(), (ModemStatus{true, false}));  // the right one still holds it
  pty.type("\x1b[57448;1:3u\x1b[57442;5u");
  terminal.takeEvents(clock.nowSeconds());
  EXPECT_EQ(key.read(), (ModemStatus{false, true}));  // up and down again between two reads
  EXPECT_EQ(key.read(), (ModemStatus{true, true}));
  key.setWatched(false);                             // held while keying stops
  EXPECT_EQ(key.read(), (ModemStatus{false, true}));
  std::vector<bool> downs;
  double last = 0;
  for (const KeyEdge& e : heard.take()) {
    downs.push_back(e.down);
    EXPECT_GE(e.atSeconds, last);
    last = e.atSeconds;
  }
  EXPECT_EQ(downs, (std::vector<bool>{true, false, true, false}));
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
