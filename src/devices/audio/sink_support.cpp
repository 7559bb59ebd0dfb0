#include "devices/audio/sink_support.hpp"

#include <poll.h>
#include <sys/eventfd.h>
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

EventFd::EventFd(const char* what) : descriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (descriptor < 0) throw std::runtime_error(std::string(what) + ": cannot create an eventfd");
}

EventFd::~EventFd() {
  ::close(descriptor);
}

void EventFd::signal() const {
  std::uint64_t one = 1;
  retryInterrupted([&] { return ::write(descriptor, &one, sizeof one); });
}

bool EventFd::drain() const {
  std::uint64_t count;
  bool any = false;
  while (::read(descriptor, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) any = true;
  return any;
}

void waitForAnswer(int fd, double deadlineSeconds, const OpenWait& wait, SystemClock& clock) {
  if (wait) {
    wait(fd, deadlineSeconds);
    return;
  }
  pollfd p{fd, POLLIN, 0};
  double left = deadlineSeconds - clock.nowSeconds();
  ::poll(&p, 1, std::max(1, static_cast<int>(std::ceil(left * 1000))));
}

std::string lossSentence(const std::string& lostBecause, bool cameBack) {
  return "the sound was lost (" + lostBecause + "); the program went on silently at the same pace" +
         (cameBack ? " until the sound device could be opened again" : "");
}

}  // namespace landline
