#include "devices/terminal/terminal_device.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/failure.hpp"
#include "devices/terminal/signal_guard.hpp"
#include "devices/system_call.hpp"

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

// How long a stop waits for a continue sent with it: a burst of stops and continues is
// taken as one, and the last of them says whether the program stops.
constexpr int kStopSettleMs = 50;

// The reads of 256 bytes one look at the input makes at most.
constexpr int kReadsALook = 64;

[[noreturn]] void systemError(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

TerminalDevice::TerminalDevice(SystemClock& c, int in, int out)
    : clock(c),
      inFd(in),
      outFd(out),
      decoder(KeyDecoder::familyOf(std::getenv("TERM") ? std::getenv("TERM") : "")) {
  if (SignalGuard::exists()) throw std::logic_error("only one TerminalDevice at a time");
  termios saved{};
  if (::tcgetattr(inFd, &saved) != 0) systemError("standard input is not a terminal");
  guard.emplace(SignalGuard::Restore{inFd, outFd, saved, kReleasesOff, kLeaveSequence});
  pipeRead = guard->signalPipe();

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
  if (guard->isTakenOver()) ::tcdrain(outFd);
  SignalGuard::restore();
}

void TerminalDevice::takeOver() {
  // Library noise (sound servers, ALSA) must not scribble on the screen.
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  guard->takenOver();
  ::tcsetattr(inFd, TCSADRAIN, &rawMode);
  write(kEnterSequence);
  if (releaseState == Releases::On) {
    write(kReleasesOn);  // back from a stop in the middle of keying
    guard->setReleasesPushed(true);
  }
  querySize();
  writer.invalidate();
}

void TerminalDevice::reportReleases(bool on) {
  if (on) {
    if (releaseState == Releases::On || releaseState == Releases::Asking) return;
    releaseState = Releases::Asking;
    askedSeconds = clock.nowSeconds();
    if (askedSeconds >= answersDueSeconds) answersOwed = 0;
    ++answersOwed;
    answersDueSeconds = askedSeconds + kAnswerWaitSeconds;
    decoder.expectAnswer(answersDueSeconds);
    write(kAskReleases);
    return;
  }
  if (guard->takeReleasesPushed()) write(kReleasesOff);
  releaseState = Releases::Off;
}

// The kitty keyboard protocol's flags come before the device attributes from a terminal
// that has it; the device attributes alone say it has not.
void TerminalDevice::answered(const std::string& final) {
  if (releaseState != Releases::Asking) return;  // a late answer to a question withdrawn
  if (final == "u") {
    write(kReleasesOn);
    guard->setReleasesPushed(true);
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
  SignalGuard::restore();
  // A continue that came while the terminal was being given back cancels the stop: stopping
  // after it would leave nothing to wake the program.
  if (readSignals(true) && endSignal == 0) {
    if (onStopped) onStopped(true);
    ::raise(SIGSTOP);
    if (onStopped) onStopped(false);
  }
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
  // A bounded amount a look: a flood of key edges must leave the program its turn, and what
  // is left keeps the descriptor readable, so the next wait does not sleep on it.
  for (int reads = 0; reads < kReadsALook; ++reads) {
    ssize_t n = retryInterrupted([&] { return ::read(inFd, buf, sizeof buf); });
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
    // The device attributes end every answer to the query; what is still owed after one,
    // the rest of it or the answer to a question asked again, is given time of its own.
    if (event.keyString == "c" && answersOwed > 0) --answersOwed;
    answersDueSeconds = answersOwed > 0 ? nowSeconds + kAnswerWaitSeconds
                                        : -std::numeric_limits<double>::infinity();
    decoder.expectAnswer(answersDueSeconds);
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
