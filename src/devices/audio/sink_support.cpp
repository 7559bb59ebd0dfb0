/*
 * Gives sound devices a time reading, a wait for an answer and the text of a loss, keeping no
 * state between calls.
 */
#include "devices/audio/sink_support.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "devices/system_call.hpp"

namespace landline {

double monotonicNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void waitForAnswer(int fd, double deadlineSeconds, const OpenWait& wait, SystemClock& clock) {
  if (wait) {
    wait(fd, deadlineSeconds);
    return;
  }
  pollfd p{fd, POLLIN, 0};
  // Rounded up, so 0.4 ms left waits 1 ms; past the deadline it is negative, which poll() would
  // take as no timeout, hence the minimum of 1.
  double left = deadlineSeconds - clock.nowSeconds();
  ::poll(&p, 1, std::max(1, static_cast<int>(std::ceil(left * 1000))));
}

std::string lossSentence(const std::string& lostBecause, bool cameBack) {
  return "the sound was lost (" + lostBecause + "); the program went on silently at the same pace" +
         (cameBack ? " until the sound device could be opened again" : "");
}

}  // namespace landline
