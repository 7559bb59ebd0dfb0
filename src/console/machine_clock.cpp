/*
 * Reads the clock and turns the reading into a number or into text. Each method takes one
 * TimeOfDay inside operation, so the parts it combines belong to the same moment, and a step
 * boundary follows.
 */
#include <cstdio>
#include <string>

#include "console/machine.hpp"

namespace landline {

float Machine::secondsSinceMidnight() {
  float seconds;
  operation([&] {
    TimeOfDay t = clock.timeOfDay();
    // 1:02:03.50 gives (1 * 60 + 2) * 60 + 3 + 0.5 = 3723.5; the sum is made in double and rounded
    // to a float once.
    double exact = (t.hours * 60.0 + t.minutes) * 60.0 + t.seconds + t.hundredths / 100.0;
    seconds = static_cast<float>(exact);
  });
  return seconds;
}

std::string Machine::timeOfDayText() {
  std::string text;
  operation([&] {
    TimeOfDay t = clock.timeOfDay();
    // Rounded to the nearest second, so just before midnight reads 24:00:00.
    int total = (t.hours * 60 + t.minutes) * 60 + t.seconds + (t.hundredths >= 50 ? 1 : 0);
    auto twoDigits = [](int v) {
      return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    };
    text = twoDigits(total / 3600) + ":" + twoDigits(total / 60 % 60) + ":" + twoDigits(total % 60);
  });
  return text;
}

std::string Machine::dateTimeText() {
  return operation([&] {
    TimeOfDay t = clock.timeOfDay();
    char text[32];
    // The hundredths are dropped here, not rounded as in timeOfDayText.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hours, t.minutes, t.seconds);
    return std::string(text);
  });
}

}  // namespace landline
