#pragma once

#include <string>
#include <vector>

#include "console/devices/clocked_sink.hpp"
#include "console/devices/headless_terminal.hpp"
#include "console/devices/virtual_clock.hpp"
#include "console/machine.hpp"

namespace landline::testing {

// A whole machine without devices: scripted keys, virtual time, a sound log.
// The message of the Failure that f throws, or "" when it throws none.
template <typename F>
std::string failureOf(F f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.message;
  }
  return "";
}

struct HeadlessMachine {
  VirtualClock clock;
  HeadlessTerminal terminal{clock};
  ClockedSink sound{clock, true};
  PortOpener openPort;
  Machine m{terminal, sound, clock,
            [this](int port) { return openPort ? openPort(port) : nullptr; }};

  // The 25 rows of the screen, trailing blanks removed.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int r = 1; r <= ScreenState::kRows; ++r) out.push_back(m.screen.rowTrimmed(r));
    return out;
  }
  std::string row(int r) const { return m.screen.rowTrimmed(r); }
};

}  // namespace landline::testing
