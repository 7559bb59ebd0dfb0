#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "console/time_source.hpp"

namespace landline {

// Thrown by a headless wait that nothing scripted can ever end: the scenario is over.
struct HeadlessStall : std::runtime_error {
  HeadlessStall() : std::runtime_error("headless machine waits for input that is not scripted") {}
};

// Virtual time for tests: every wait advances the clock at once.
class VirtualClock : public TimeSource {
 public:
  double nowSeconds() override { return now; }
  TimeOfDay timeOfDay() override;
  void waitUntil(double deadlineSeconds) override;
  // Real descriptors (a pipe a test writes to): a wait with nothing scripted left blocks on
  // them for real, up to kRealWaitSeconds.
  void watch(int fd, std::function<void()> onReadable) override;
  void unwatch(int fd) override;
  static constexpr double kRealWaitSeconds = 10;

  // A moment at which a scripted device has news; waits stop there.
  void addAlarm(double atSeconds) { alarms.insert(atSeconds); }
  // Called when a wait has no deadline: returns whether it delivered something.
  std::function<bool()> onIdle;

  double now = 0;
  double midnightOffsetSeconds = 12 * 3600.0;  // time of day at now == 0
  std::chrono::year_month_day firstDay{std::chrono::year{2026}, std::chrono::month{1},
                                       std::chrono::day{1}};  // the date at now == 0
  long waits = 0;

 private:
  // Runs the callbacks of the watched descriptors that are ready within timeoutMs.
  bool pollWatched(int timeoutMs);

  std::multiset<double> alarms;
  std::vector<std::pair<int, std::function<void()>>> watched;
};

}  // namespace landline
