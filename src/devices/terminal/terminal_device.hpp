#pragma once

#include <termios.h>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "console/terminal.hpp"
#include "console/terminal/ansi_writer.hpp"
#include "console/terminal/key_decoder.hpp"
#include "devices/terminal/signal_guard.hpp"
#include "devices/clock/system_clock.hpp"

namespace landline {

// The real terminal: raw keyboard input decoded into key strings, the screen model drawn
// with ANSI sequences in the alternate screen. While it exists it owns the terminal and,
// through its SignalGuard, the process's signals, and stderr goes to /dev/null so that no
// library message lands on the screen. The terminal is put back as found on every way out:
// destruction, an uncaught exception, a crash signal, SIGTERM or SIGHUP, and while stopped by
// SIGTSTP. One instance at a time.
class TerminalDevice : public Terminal {
 public:
  // inFd and outFd must be the same terminal (standard input and output, or /dev/tty).
  // Throws std::runtime_error when inFd is no terminal.
  TerminalDevice(SystemClock& clock, int inFd, int outFd);
  ~TerminalDevice() override;
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  void draw(const ScreenState& screen) override;

  // Key releases, reported by the kitty keyboard protocol while a keyboard key is the
  // telegraph key: off, asked for (the terminal has not answered yet), on, or not to be had
  // (the terminal answered the device attributes and not the protocol's query).
  enum class Releases { Off, Asking, On, Unsupported };
  // Asks the terminal for key releases and turns them on once it says it has them, or turns
  // them off. They are off again on every way out, as the terminal's other modes are.
  void reportReleases(bool on);
  Releases releases() const { return releaseState; }
  // When releases were last asked for (the clock's seconds).
  double releasesAskedSeconds() const { return askedSeconds; }
  // While releases are on, the presses and releases of these keys (numbers of the kitty
  // keyboard protocol) go to onMove, with the time they were read, and are no typed keys.
  // How long the terminal has to begin an answer to the query.
  static constexpr double kAnswerWaitSeconds = 1.0;
  using KeyMove = std::function<void(int key, bool down, double atSeconds)>;
  void watchKeys(std::vector<int> keys, KeyMove onMove);
  // Also reports the signals: SIGINT as a Ctrl-Break event; SIGTERM, SIGHUP, the other
  // signals that would end the process and a hung-up terminal throw ProgramEnd{128 + signal}.
  // While the size notice shows, keys are dropped and Ctrl-C throws ProgramEnd{130}.
  std::vector<KeyEvent> takeEvents(double nowSeconds) override;
  double nextDeadline() override { return decoder.nextDeadline(); }
  // For a wait outside the machine's (opening the sound device): a signal that would end the
  // program ends it now, Ctrl-C (typed or signalled) included, with ProgramEnd{128 + signal}.
  void endOnSignal();
  void bell() override;
  // Told just before the program stops for a SIGTSTP (true) and once it continues (false),
  // for what must not stay as it is while stopped (a sounder's coil); nullptr for nothing.
  void onStop(std::function<void(bool stopped)> told) { onStopped = std::move(told); }

 private:
  void readInput(double nowSeconds);
  void take(KeyEvent event, double nowSeconds);
  void answered(const std::string& final);
  bool tooSmall() const;
  void takeSignals();
  // Acts on the signals noted since the last call, but for a stop: returns whether one is
  // wanted, a SIGTSTP (or stopWanted) that no SIGCONT has followed.
  bool readSignals(bool stopWanted);
  void querySize();
  void takeOver();
  void suspend();
  void write(std::string_view bytes);

  SystemClock& clock;
  int inFd, outFd;
  std::optional<SignalGuard> guard;
  int pipeRead = -1;
  termios rawMode{};
  KeyDecoder decoder;
  AnsiWriter writer;
  std::vector<KeyEvent> queued;
  int columns = 80, rows = 25;
  bool noticeShown = false;   // the size notice is on the screen for the present size
  bool cursorHidden = false;  // while the notice shows
  bool breakSignalled = false;
  int endSignal = 0;
  Releases releaseState = Releases::Off;
  double askedSeconds = 0;
  // Answers to the query not yet read, and until when the next may begin: they are read and
  // dropped however late they come, never typed.
  int answersOwed = 0;
  double answersDueSeconds = -std::numeric_limits<double>::infinity();
  std::vector<int> watchedKeys;
  KeyMove onKeyMove;
  std::function<void(bool)> onStopped;
};

}  // namespace landline
