#pragma once

#include <functional>

namespace landline {

struct TimeOfDay {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
  int year = 0, month = 0, day = 0;  // the local date it falls on
};

// Wall clock and waiting. Every wait of the program ends up in waitUntil, which blocks
// (the real clock: in one poll() on the devices' descriptors) or advances virtual time.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual double nowSeconds() = 0;  // monotonic
  virtual TimeOfDay timeOfDay() = 0;
  // Returns at the deadline (monotonic seconds, may be +inf) or earlier, once a device has
  // news (a key, the audio thread, the serial watcher, a signal). Callers re-check and loop.
  virtual void waitUntil(double deadlineSeconds) = 0;
  // Adds a descriptor to the wait: once it is readable (or hung up), onReadable runs and the
  // wait returns. Until unwatch.
  virtual void watch(int fd, std::function<void()> onReadable) = 0;
  virtual void unwatch(int fd) = 0;
};

}  // namespace landline
