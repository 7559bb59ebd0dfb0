/*
 * Runs time for tests without sleeping: a wait jumps to its deadline or to the nearest alarm,
 * whichever is first. Watched descriptors are polled first, and a ready one ends the wait with the
 * time unchanged. With neither deadline nor alarm, onIdle is tried, then a real wait on the
 * descriptors, and then HeadlessStall is thrown.
 */
#include "console/standins/virtual_clock.hpp"

#include <poll.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace landline {

TimeOfDay VirtualClock::timeOfDay() {
  double sinceFirstMidnight = midnightOffsetSeconds + now;
  double sinceMidnight = std::fmod(sinceFirstMidnight, 86400.0);
  // The small addition offsets rounding: 0.29 * 100 gives 28.999... in double, which would floor
  // to 28.
  long hundredths = static_cast<long>(std::floor(sinceMidnight * 100.0 + 1e-6));
  TimeOfDay t;
  t.hundredths = static_cast<int>(hundredths % 100);
  long s = hundredths / 100;
  t.seconds = static_cast<int>(s % 60);
  t.minutes = static_cast<int>((s / 60) % 60);
  t.hours = static_cast<int>(s / 3600);
  using namespace std::chrono;
  // With the default offset of 43200, now = 50000 makes 93200 seconds: one day on, at 01:53:20.
  const auto daysOn = days{static_cast<long>(std::floor(sinceFirstMidnight / 86400.0))};
  year_month_day date{sys_days{firstDay} + daysOn};
  t.year = static_cast<int>(date.year());
  t.month = static_cast<int>(static_cast<unsigned>(date.month()));
  t.day = static_cast<int>(static_cast<unsigned>(date.day()));
  return t;
}

bool VirtualClock::pollWatched(int timeoutMs) {
  if (watched.empty()) return false;
  std::vector<pollfd> fds;
  for (const auto& w : watched) fds.push_back({w.first, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return false;
  // Callbacks are copied out before any runs, since one may call watch() or unwatch() and change
  // the list.
  std::vector<std::function<void()>> ready;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ready.push_back(watched[i].second);
  }
  for (auto& f : ready) f();
  return true;
}

void VirtualClock::watch(int fd, std::function<void()> onReadable) {
  unwatch(fd);
  watched.emplace_back(fd, std::move(onReadable));
}

void VirtualClock::unwatch(int fd) {
  std::erase_if(watched, [fd](const auto& w) { return w.first == fd; });
}

void VirtualClock::waitUntil(double deadlineSeconds) {
  ++waits;
  if (pollWatched(0)) return;
  while (!alarms.empty() && *alarms.begin() <= now) alarms.erase(alarms.begin());
  double target = deadlineSeconds;
  // Alarms left here lie after now: at 1 with deadline 5 and an alarm at 3, the clock stops at 3.
  if (!alarms.empty() && *alarms.begin() < target) target = *alarms.begin();
  if (std::isinf(target)) {
    if (onIdle && onIdle()) return;
    if (pollWatched(static_cast<int>(kRealWaitSeconds * 1000))) return;
    throw HeadlessStall();
  }
  // A deadline already past leaves the clock alone, so waiting never turns time back.
  if (target > now) now = target;
}

}  // namespace landline
