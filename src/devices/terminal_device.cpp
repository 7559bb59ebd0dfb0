#include "devices/terminal_device.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "console/failure.hpp"

namespace landline {

namespace {

// Alternate screen, no autowrap (column 80 must not scroll), cursor shown.
constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[?7l\x1b[?25h";
// Colours reset, autowrap back, cursor shown, main screen back.
constexpr char kLeaveSequence[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// The kitty keyboard protocol: its query followed by the device attributes request (a
// terminal without the protocol answers only the second), and its flags pushed and popped:
// 1 disambiguate, 2 report event types (releases), 8 report every key as a sequence.
constexpr char kAskReleases[] = "\x1b[?u\x1b[c";
constexpr char kReleasesOn[] = "\x1b[>11u";
constexpr char kReleasesOff[] = "\x1b[<u";

// Signals raised by a fault of the program itself: the terminal is put back in the handler,
// then the signal does what it did before.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Signals sent from outside, taken in by the one wait through a pipe. Besides interrupt,
// resize and stop, every signal whose default action ends the process ends the program in
// order, so that no way out leaves the terminal raw.
// How long a stop waits for a continue sent with it: a burst of stops and continues is
// taken as one, and the last of them says whether the program stops.
constexpr int kStopSettleMs = 50;
constexpr int kEndSignals[] = {SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                               SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

// Every signal the pipe handler takes, the real-time ones included.
std::vector<int> pipeSignals() {
  std::vector<int> out = {SIGINT, SIGWINCH, SIGTSTP, SIGCONT};
  out.insert(out.end(), std::begin(kEndSignals), std::end(kEndSignals));
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) out.push_back(sig);
  return out;
}

// What the signal handlers need, kept where they can reach it without locks.
struct Takeover {
  std::atomic<bool> active{false};
  std::atomic<bool> releasesOn{false};  // the kitty keyboard flags are pushed
  int inFd = -1;
  int outFd = -1;
  int savedStderr = -1;
  int pipeWrite = -1;
  termios saved{};
  struct sigaction oldCrash[std::size(kCrashSignals)]{};
  struct sigaction oldPipe[NSIG] {};
  bool piped[NSIG]{};
  std::terminate_handler oldTerminate = nullptr;
  bool exists = false;
};
Takeover g;

void writeAllRaw(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return;  // the terminal is gone: nothing left to tell it
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Puts the terminal and stderr back. Async-signal-safe, and does its work once.
void restoreTakeover() {
  if (!g.active.exchange(false)) return;
  int savedErrno = errno;
  ::tcsetattr(g.inFd, TCSANOW, &g.saved);
  // Popped on the alternate screen, whose stack it was pushed on.
  if (g.releasesOn.exchange(false)) writeAllRaw(g.outFd, kReleasesOff, sizeof kReleasesOff - 1);
  writeAllRaw(g.outFd, kLeaveSequence, sizeof kLeaveSequence - 1);
  if (g.savedStderr >= 0) ::dup2(g.savedStderr, STDERR_FILENO);
  errno = savedErrno;
}

void onCrashSignal(int sig) {
  restoreTakeover();
  // Hand the signal to whoever had it before (the default: a core dump), once we return.
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    if (kCrashSignals[i] == sig) ::sigaction(sig, &g.oldCrash[i], nullptr);
  }
  ::raise(sig);
}

void onPipeSignal(int sig) {
  int savedErrno = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  if (g.pipeWrite >= 0) (void)!::write(g.pipeWrite, &b, 1);
  errno = savedErrno;
}

void onTerminate() {
  restoreTakeover();
  // The previous handler prints what was thrown, now that stderr is back, and aborts.
  if (g.oldTerminate) g.oldTerminate();
  std::abort();
}

[[noreturn]] void systemError(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

TerminalDevice::TerminalDevice(SystemClock& c, int in, int out)
    : clock(c),
      inFd(in),
      outFd(out),
      decoder(KeyDecoder::familyOf(std::getenv("TERM") ? std::getenv("TERM") : "")) {
  if (g.exists) throw std::logic_error("only one TerminalDevice at a time");
  termios saved{};
  if (::tcgetattr(inFd, &saved) != 0) systemError("standard input is not a terminal");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) systemError("pipe");
  pipeRead = fds[0];
  g.exists = true;
  g.inFd = inFd;
  g.outFd = outFd;
  g.pipeWrite = fds[1];
  g.saved = saved;

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = onCrashSignal;
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    ::sigaction(kCrashSignals[i], &sa, &g.oldCrash[i]);
  }
  sa.sa_handler = onPipeSignal;
  sa.sa_flags = SA_RESTART;
  for (int sig : pipeSignals()) {
    ::sigaction(sig, nullptr, &g.oldPipe[sig]);
    // A signal the program was started with ignored (nohup), or that something else already
    // handles (a profiler's SIGPROF), is left alone; the interrupt is Ctrl-Break here and
    // always taken.
    const struct sigaction& old = g.oldPipe[sig];
    bool untouched = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
    if (sig != SIGINT && !untouched) continue;
    ::sigaction(sig, &sa, nullptr);
    g.piped[sig] = true;
  }
  g.oldTerminate = std::set_terminate(onTerminate);

  g.savedStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);

  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // Reads return at once with whatever is there: takeEvents never waits.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  rawMode = raw;
  takeOver();

  clock.watch(inFd, [this] { readInput(clock.nowSeconds()); });
  clock.watch(pipeRead, [this] { takeSignals(); });
}

TerminalDevice::~TerminalDevice() {
  clock.unwatch(inFd);
  clock.unwatch(pipeRead);
  if (g.active) ::tcdrain(outFd);
  restoreTakeover();
  if (g.savedStderr >= 0) ::close(g.savedStderr);
  g.savedStderr = -1;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (g.piped[sig]) ::sigaction(sig, &g.oldPipe[sig], nullptr);
    g.piped[sig] = false;
  }
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    ::sigaction(kCrashSignals[i], &g.oldCrash[i], nullptr);
  }
  std::set_terminate(g.oldTerminate);
  ::close(g.pipeWrite);
  g.pipeWrite = -1;
  ::close(pipeRead);
  g.exists = false;
}

void TerminalDevice::takeOver() {
  // Library noise (sound servers, ALSA) must not scribble on the screen.
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  g.active = true;
  ::tcsetattr(inFd, TCSADRAIN, &rawMode);
  write(kEnterSequence);
  if (releaseState == Releases::On) {
    write(kReleasesOn);  // back from a stop in the middle of keying
    g.releasesOn = true;
  }
  querySize();
  writer.invalidate();
}

void TerminalDevice::reportReleases(bool on) {
  if (on) {
    if (releaseState == Releases::On || releaseState == Releases::Asking) return;
    releaseState = Releases::Asking;
    askedSeconds = clock.nowSeconds();
    write(kAskReleases);
    return;
  }
  if (g.releasesOn.exchange(false)) write(kReleasesOff);
  releaseState = Releases::Off;
}

// The kitty keyboard protocol's flags come before the device attributes from a terminal
// that has it; the device attributes alone say it has not.
void TerminalDevice::answered(const std::string& final) {
  if (releaseState != Releases::Asking) return;  // a late answer to a question withdrawn
  if (final == "u") {
    write(kReleasesOn);
    g.releasesOn = true;
    releaseState = Releases::On;
  } else {
    releaseState = Releases::Unsupported;
  }
}

void TerminalDevice::watchKeys(std::vector<int> keys, KeyMove onMove) {
  watchedKeys = std::move(keys);
  onKeyMove = std::move(onMove);
}

// Stopped from outside (kill -TSTP; Ctrl-Z is an ordinary key here): give the terminal back
// while stopped, and take it again with a full redraw on return.
void TerminalDevice::suspend() {
  restoreTakeover();
  ::raise(SIGSTOP);
  takeOver();
  noticeShown = false;
}

void TerminalDevice::write(std::string_view bytes) {
  writeAllRaw(outFd, bytes.data(), bytes.size());
}

void TerminalDevice::querySize() {
  winsize ws{};
  if (::ioctl(outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    columns = ws.ws_col;
    rows = ws.ws_row;
  } else {
    columns = ScreenState::kColumns;  // a terminal that cannot tell is taken at its word
    rows = ScreenState::kRows;
  }
}

void TerminalDevice::takeSignals() {
  bool stop = readSignals(false);
  // A signal that ends the program ends it, stopped or not.
  while (stop && endSignal == 0) {
    pollfd p{pipeRead, POLLIN, 0};
    int ready = ::poll(&p, 1, kStopSettleMs);
    if (ready > 0 || (ready < 0 && errno == EINTR)) {
      stop = readSignals(stop);
      continue;
    }
    suspend();
    // The stops that came meanwhile were handled with this one: the continue that woke the
    // program follows them. Only a stop after it stops again.
    stop = readSignals(false);
  }
}

bool TerminalDevice::readSignals(bool stopWanted) {
  unsigned char buf[64];
  ssize_t n;
  while ((n = ::read(pipeRead, buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      switch (buf[i]) {
        case SIGINT:
          // Behind the size notice the report of a break could not be seen: quit at once.
          if (tooSmall())
            endSignal = SIGINT;
          else
            breakSignalled = true;
          break;
        case SIGTSTP:
          stopWanted = true;
          break;
        case SIGCONT:
          stopWanted = false;
          break;
        case SIGWINCH:
          querySize();
          writer.invalidate();
          noticeShown = false;
          break;
        default:
          if (endSignal == 0) endSignal = buf[i];
          break;
      }
    }
  }
  return stopWanted;
}

void TerminalDevice::readInput(double nowSeconds) {
  if (endSignal != 0) return;
  pollfd p{inFd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    endSignal = SIGHUP;
    clock.unwatch(inFd);  // a hung-up descriptor is always readable: never wait on it again
    return;
  }
  char buf[256];
  for (;;) {
    ssize_t n = ::read(inFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && (p.revents & POLLIN)) {
      // Readable yet nothing to read: the end of the input, as after a hang-up.
      endSignal = SIGHUP;
      clock.unwatch(inFd);
      return;
    }
    if (n <= 0) return;
    for (KeyEvent& e :
         decoder.feed(std::string_view(buf, static_cast<std::size_t>(n)), nowSeconds)) {
      take(std::move(e), nowSeconds);
    }
    if (static_cast<std::size_t>(n) < sizeof buf) return;
    p.revents = 0;  // a further empty read only means the burst is over
  }
}

std::vector<KeyEvent> TerminalDevice::takeEvents(double nowSeconds) {
  takeSignals();
  readInput(nowSeconds);
  for (KeyEvent& e : decoder.timeout(nowSeconds)) take(std::move(e), nowSeconds);
  if (endSignal != 0) throw ProgramEnd{128 + endSignal};
  if (breakSignalled) {
    breakSignalled = false;
    queued.push_back({KeyEvent::Kind::Break, ""});
  }
  std::vector<KeyEvent> out;
  out.swap(queued);
  return out;
}

void TerminalDevice::endOnSignal() {
  takeSignals();
  // In raw mode Ctrl-C is a key: the keys read here stay queued for the program.
  readInput(clock.nowSeconds());
  if (endSignal != 0) throw ProgramEnd{128 + endSignal};
  bool typedBreak = std::any_of(queued.begin(), queued.end(),
                                [](const KeyEvent& e) { return e.kind == KeyEvent::Kind::Break; });
  if (breakSignalled || typedBreak) throw ProgramEnd{128 + SIGINT};
}

bool TerminalDevice::tooSmall() const {
  return columns < ScreenState::kColumns || rows < ScreenState::kRows;
}

void TerminalDevice::take(KeyEvent event, double nowSeconds) {
  if (event.kind == KeyEvent::Kind::Answer) {
    answered(event.keyString);
    return;
  }
  // The telegraph key moves also behind the size notice, as a serial key does.
  if (releaseState == Releases::On && event.protocolKey != 0 && onKeyMove &&
      std::find(watchedKeys.begin(), watchedKeys.end(), event.protocolKey) != watchedKeys.end()) {
    if (event.action != KeyEvent::Action::Repeat) {
      onKeyMove(event.protocolKey, event.action == KeyEvent::Action::Press, nowSeconds);
    }
    return;
  }
  // Releases, and keys without a key string (a modifier alone), are no typed keys.
  if (event.action == KeyEvent::Action::Release ||
      (event.kind == KeyEvent::Kind::Key && event.keyString.empty())) {
    return;
  }
  if (tooSmall()) {
    // The learner cannot see the question behind the notice: keys do not answer it, and
    // Ctrl-C, as the notice says, quits.
    if (event.kind == KeyEvent::Kind::Break && endSignal == 0) endSignal = SIGINT;
    return;
  }
  queued.push_back(std::move(event));
}

void TerminalDevice::draw(const ScreenState& screen) {
  takeSignals();
  if (tooSmall()) {
    if (!noticeShown) write(sizeNotice(columns, rows) + "\x1b[?25l");
    noticeShown = true;
    cursorHidden = true;
    writer.invalidate();
    return;
  }
  noticeShown = false;
  std::string out = writer.frame(screen);
  if (cursorHidden) out += "\x1b[?25h";
  cursorHidden = false;
  if (!out.empty()) write(out);
}

void TerminalDevice::bell() {
  write("\a");
}

}  // namespace landline
