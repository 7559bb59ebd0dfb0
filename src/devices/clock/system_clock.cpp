#include "devices/clock/system_clock.hpp"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>

namespace landline {

double SystemClock::nowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

TimeOfDay SystemClock::timeOfDay() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  localtime_r(&ts.tv_sec, &local);
  TimeOfDay t;
  t.hours = local.tm_hour;
  t.minutes = local.tm_min;
  t.seconds = local.tm_sec;
  t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  return t;
}

void SystemClock::waitUntil(double deadlineSeconds) {
  int timeoutMs = -1;
  if (!std::isinf(deadlineSeconds)) {
    double left = deadlineSeconds - nowSeconds();
    if (left <= 0) return;
    // Round up, so that a wait never ends just before its deadline and spins.
    timeoutMs = static_cast<int>(std::ceil(left * 1000.0));
  }
  std::vector<pollfd> fds;
  fds.reserve(watches.size());
  for (const Watch& w : watches) fds.push_back({w.fd, POLLIN, 0});
  int n = ::poll(fds.data(), fds.size(), timeoutMs);
  if (n <= 0) return;  // timeout, or EINTR: the caller re-checks
  // Callbacks may change the watch list; take a copy of the ones to run.
  std::vector<std::function<void()>> ready;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ready.push_back(watches[i].onReadable);
  }
  for (auto& f : ready) f();
}

void SystemClock::watch(int fd, std::function<void()> onReadable) {
  unwatch(fd);
  watches.push_back({fd, std::move(onReadable)});
}

void SystemClock::unwatch(int fd) {
  std::erase_if(watches, [fd](const Watch& w) { return w.fd == fd; });
}

}  // namespace landline
