#pragma once

#include <functional>
#include <vector>

#include "console/time_source.hpp"

namespace landline {

// The system clock. Waits block in one poll() on every watched descriptor (terminal input,
// the audio thread's eventfd, the serial watcher, the signal pipe); a readable descriptor
// runs its callback and ends the wait.
class SystemClock : public TimeSource {
 public:
  double nowSeconds() override;
  TimeOfDay timeOfDay() override;
  void waitUntil(double deadlineSeconds) override;

  void watch(int fd, std::function<void()> onReadable) override;
  void unwatch(int fd) override;

 private:
  struct Watch {
    int fd;
    std::function<void()> onReadable;
  };
  std::vector<Watch> watches;
};

}  // namespace landline
