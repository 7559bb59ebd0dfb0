#pragma once

#include <limits>
#include <vector>

#include "console/terminal.hpp"

namespace landline::testing {

// For the tools that play through a real sound device: no screen and no keys, so any key
// wait ends at once.
class NoTerminal : public Terminal {
 public:
  void draw(const ScreenState&) override {}
  std::vector<KeyEvent> takeEvents(double) override { return {}; }
  double nextDeadline() override { return std::numeric_limits<double>::infinity(); }
  void bell() override {}
};

}  // namespace landline::testing
