#pragma once

#include <string>

#include "devices/audio/sound_devices.hpp"
#include "devices/clock/system_clock.hpp"

namespace landline {

// What every sound device repeats: the monotonic clock its threads read, an event descriptor
// that wakes a poll(), the wait for a server's answer, and the sentence of a loss.

// CLOCK_MONOTONIC seconds, the clock of the program's waits and of the heard log.
double monotonicNow();

// A non-blocking eventfd that wakes whoever polls it; closed with it.
class EventFd {
 public:
  // Throws std::runtime_error naming `what` when none can be had.
  explicit EventFd(const char* what);
  ~EventFd();
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;

  int fd() const { return descriptor; }
  void signal() const;
  // Takes what was signalled; true when there was something.
  bool drain() const;

 private:
  int descriptor = -1;
};

// Waits until fd is readable or the clock reaches deadlineSeconds, whichever is first: with
// the program's own wait where there is one (it takes signals, and may throw to end the
// program), else a plain poll().
void waitForAnswer(int fd, double deadlineSeconds, const OpenWait& wait, SystemClock& clock);

// The user's sentence for a sound lost while the program ran: why, and whether the device
// could be opened again.
std::string lossSentence(const std::string& lostBecause, bool cameBack);

}  // namespace landline
