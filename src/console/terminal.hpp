#pragma once

#include <vector>

#include "console/keyboard.hpp"
#include "console/screen.hpp"

namespace landline {

// The screen and keyboard the console runs on: a real terminal or the headless stand-in.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Makes what the user sees match the model (called before every wait).
  virtual void draw(const ScreenState& screen) = 0;
  // Key events decoded so far; never blocks. nowSeconds is the monotonic time of the call.
  virtual std::vector<KeyEvent> takeEvents(double nowSeconds) = 0;
  // When takeEvents must be called again even if no byte arrives (a lone Esc waiting to be
  // told from the start of a sequence), in monotonic seconds; +inf when nothing is pending.
  virtual double nextDeadline() = 0;
  virtual void bell() = 0;
};

}  // namespace landline
