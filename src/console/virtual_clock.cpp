/*
 * Keeps time as a number: a wait moves it forward at once instead of blocking, and the time of day
 * is worked out from that same number.
 */
#include "console/virtual_clock.hpp"

#include <cmath>
#include <limits>

namespace landline {

TimeOfDay VirtualClock::timeOfDay() {
  double sinceMidnight = std::fmod(midnightOffsetSeconds + now, 86400.0);
  // The small addend keeps a product just under a whole hundredth from losing one: 0.29 * 100
  // comes out as 28.999999999999996 and must give 29.
  long hundredths = static_cast<long>(std::floor(sinceMidnight * 100.0 + 1e-6));
  TimeOfDay t;
  t.hundredths = static_cast<int>(hundredths % 100);
  long s = hundredths / 100;
  t.seconds = static_cast<int>(s % 60);
  t.minutes = static_cast<int>((s / 60) % 60);
  t.hours = static_cast<int>(s / 3600);
  return t;
}

void VirtualClock::waitUntil(double deadlineSeconds) {
  ++waits;
  while (!alarms.empty() && *alarms.begin() <= now) alarms.erase(alarms.begin());
  double target = deadlineSeconds;
  // An earlier alarm cuts the wait short: at 10, with deadline 12 and an alarm at 11, time stops
  // at 11 and the caller loops.
  if (!alarms.empty() && *alarms.begin() < target) target = *alarms.begin();
  // With no alarm and no finite deadline nothing could move time on, so onIdle must report true or
  // the wait throws.
  if (std::isinf(target)) {
    if (onIdle && onIdle()) return;
    throw HeadlessStall();
  }
  // A deadline already past leaves the time alone, so it doesn't run backwards here.
  if (target > now) now = target;
}

}  // namespace landline
