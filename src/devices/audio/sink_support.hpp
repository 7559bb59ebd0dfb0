#pragma once

#include <string>

#include "devices/audio/sound_devices.hpp"
#include "devices/clock/system_clock.hpp"
#include "devices/event_fd.hpp"

namespace landline {

// What every sound device repeats: the monotonic clock its threads read, an event descriptor
// that wakes a poll(), the wait for a server's answer, and the sentence of a loss.

// CLOCK_MONOTONIC seconds, the clock of the program's waits and of the heard log.
double monotonicNow();

// Waits until fd is readable or the clock reaches deadlineSeconds, whichever is first: with
// the program's own wait where there is one (it takes signals, and may throw to end the
// program), else a plain poll().
void waitForAnswer(int fd, double deadlineSeconds, const OpenWait& wait, SystemClock& clock);

// The user's sentence for a sound lost while the program ran: why, and whether the device
// could be opened again.
std::string lossSentence(const std::string& lostBecause, bool cameBack);

}  // namespace landline
