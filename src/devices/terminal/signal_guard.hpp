#pragma once

#include <termios.h>

#include <string_view>

namespace landline {

// The process's signals while the terminal is taken over. A fault of the program (SIGSEGV,
// SIGABRT, ...) and an uncaught exception put the terminal back first, then do what they did
// before. The signals sent from outside (interrupt, resize, stop and continue, and every
// signal whose default action ends the process) are written, one byte each, to a pipe that
// the one wait reads, so that no way out leaves the terminal raw. One instance at a time.
class SignalGuard {
 public:
  // What puts the terminal back: its saved mode on inFd, and on outFd the bytes that pop the
  // keyboard protocol's flags (while they are pushed) and those that leave the alternate
  // screen. The texts must outlive the guard.
  struct Restore {
    int inFd = -1;
    int outFd = -1;
    termios saved{};
    std::string_view releasesOff;
    std::string_view leave;
  };
  // Throws std::runtime_error when the pipe cannot be made.
  explicit SignalGuard(const Restore& restore);
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  static bool exists();
  // The read end of the signal pipe: one byte per signal, its number. Non-blocking.
  int signalPipe() const { return pipeRead; }

  // The terminal is raw and stderr goes nowhere from now on: a way out puts them back.
  void takenOver();
  bool isTakenOver() const;
  // The keyboard protocol's flags are pushed (or popped): a way out pops them.
  void setReleasesPushed(bool pushed);
  // Whether they were pushed; they count as popped from now on.
  bool takeReleasesPushed();
  // Puts the terminal and stderr back. Async-signal-safe, and does its work once per takeover.
  static void restore();

 private:
  int pipeRead = -1;
};

// Writes all of the bytes, as long as the descriptor takes them. Async-signal-safe.
void writeAllRaw(int fd, const char* data, std::size_t size);

}  // namespace landline
