#include "console/speaker.hpp"

#include <cmath>

namespace landline::speaker {

std::uint32_t durationCount(float durationTicks) {
  // 22 times a single is exact in double; nearbyint rounds ties to even.
  double n = std::nearbyint(22.0 * static_cast<double>(durationTicks));
  if (!(n > 0)) return 0;
  return n >= kMaxCount ? kMaxCount : static_cast<std::uint32_t>(n);
}

std::uint32_t periodsForCount(std::uint32_t count) {
  std::uint32_t periods = count + count / 2;
  return periods > kMaxCount ? kMaxCount : periods;
}

float ticksForPeriods(std::uint64_t periods) {
  // A count of n plays n + n/2 periods, a tick is kTickSeconds.
  std::uint64_t count = periods / 3 * 2 + periods % 3;
  double countSeconds = 1.5 * kSpeakerPeriodSeconds;
  return static_cast<float>(static_cast<double>(count) * countSeconds / kTickSeconds);
}

std::uint64_t periodsOfTicks(float durationTicks) {
  return periodsForCount(durationCount(durationTicks));
}

double squareHz(int frequencyHz) {
  if (frequencyHz <= 0 || frequencyHz >= kSilentHz) return 0;
  double divisor = std::floor(kDivisorClockHz / frequencyHz);
  return kDivisorClockHz / divisor;
}

Plan plan(int frequencyHz, float durationTicks) {
  Plan p;
  using Action = Plan::Action;
  if (durationTicks == 0) {
    p.action = Action::Stop;  // the frequency is not looked at
    return p;
  }
  double d = durationTicks;
  if (!(d > 0) || std::nearbyint(d) >= 65536) {
    p.action = Action::Illegal;  // negative, too long, or not a number
    return p;
  }
  if (frequencyHz != 0 && (frequencyHz < 37 || frequencyHz > kSilentHz)) {
    p.action = Action::Illegal;
    return p;
  }
  std::uint32_t count = durationCount(durationTicks);
  if (count == 0) {
    p.action = Action::Nothing;
    return p;
  }
  p.action = Action::Queue;
  p.segment.frequencyHz = frequencyHz;
  p.segment.durationTicks = durationTicks;
  p.segment.periods = periodsForCount(count);
  p.segment.squareHz = squareHz(frequencyHz);
  return p;
}

}  // namespace landline::speaker
