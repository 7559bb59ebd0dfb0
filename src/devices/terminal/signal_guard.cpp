#include "devices/terminal/signal_guard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/system_call.hpp"

namespace landline {

namespace {

// Signals raised by a fault of the program itself: the terminal is put back in the handler,
// then the signal does what it did before.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Signals sent from outside, taken in by the one wait through a pipe. Besides interrupt,
// resize and stop, every signal whose default action ends the process ends the program in
// order, so that no way out leaves the terminal raw.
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
  SignalGuard::Restore restore;
  int savedStderr = -1;
  int pipeWrite = -1;
  struct sigaction oldCrash[std::size(kCrashSignals)]{};
  struct sigaction oldPipe[NSIG] {};
  bool piped[NSIG]{};
  std::terminate_handler oldTerminate = nullptr;
  bool exists = false;
};
Takeover g;

void onCrashSignal(int sig) {
  SignalGuard::restore();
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
  SignalGuard::restore();
  // The previous handler prints what was thrown, now that stderr is back, and aborts.
  if (g.oldTerminate) g.oldTerminate();
  std::abort();
}

[[noreturn]] void systemError(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

void writeAllRaw(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = retryInterrupted([&] { return ::write(fd, data, size); });
    if (n < 0) {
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

SignalGuard::SignalGuard(const Restore& restore) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) systemError("pipe");
  pipeRead = fds[0];
  g.exists = true;
  g.restore = restore;
  g.pipeWrite = fds[1];

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = onCrashSignal;
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    ::sigaction(kCrashSignals[i], &sa, &g.oldCrash[i]);
  }
  sa.sa_handler = onPipeSignal;
  sa.sa_flags = SA_RESTART;
  // One at a time: a signal that came while another's handler ran would write its byte first,
  // and a stop followed by a continue would read as a continue followed by a stop.
  for (int sig : pipeSignals()) sigaddset(&sa.sa_mask, sig);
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
}

SignalGuard::~SignalGuard() {
  restore();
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

bool SignalGuard::exists() {
  return g.exists;
}

void SignalGuard::takenOver() {
  g.active = true;
}

bool SignalGuard::isTakenOver() const {
  return g.active;
}

void SignalGuard::setReleasesPushed(bool pushed) {
  g.releasesOn = pushed;
}

bool SignalGuard::takeReleasesPushed() {
  return g.releasesOn.exchange(false);
}

void SignalGuard::restore() {
  if (!g.active.exchange(false)) return;
  int savedErrno = errno;
  const Restore& r = g.restore;
  ::tcsetattr(r.inFd, TCSANOW, &r.saved);
  // Popped on the alternate screen, whose stack it was pushed on.
  if (g.releasesOn.exchange(false))
    writeAllRaw(r.outFd, r.releasesOff.data(), r.releasesOff.size());
  writeAllRaw(r.outFd, r.leave.data(), r.leave.size());
  if (g.savedStderr >= 0) ::dup2(g.savedStderr, STDERR_FILENO);
  errno = savedErrno;
}

}  // namespace landline
