#pragma once

#include <functional>

#include <deque>
#include <string>
#include <vector>

#include "console/terminal.hpp"
#include "console/standins/virtual_clock.hpp"

namespace landline {

// The terminal of the headless machine: scripted keys, nothing drawn.
class HeadlessTerminal : public Terminal {
 public:
  explicit HeadlessTerminal(VirtualClock& clock);

  void draw(const ScreenState& screen) override {
    ++draws;
    if (onDraw) onDraw(screen);
  }
  std::vector<KeyEvent> takeEvents(double nowSeconds) override;
  double nextDeadline() override;
  void bell() override { ++bells; }

  // Keys typed the next time the program waits for a key with nothing else to wait for;
  // each call is one burst, each byte one key string.
  void type(const std::string& text);
  // One key string (such as keys::function(1)) as a burst of its own.
  void press(const std::string& keyString);
  void pressBreak();
  // A key string arriving at a moment of virtual time, whatever the program is doing.
  void pressAt(double atSeconds, const std::string& keyString);
  bool scriptDone() const { return bursts.empty() && timed.empty(); }

  int draws = 0;
  // Sees the screen at each draw, as a user would (before every wait).
  std::function<void(const ScreenState&)> onDraw;
  int bells = 0;

 private:
  struct Timed {
    double at;
    KeyEvent event;
  };
  VirtualClock& clock;
  std::deque<std::vector<KeyEvent>> bursts;
  std::vector<KeyEvent> released;
  std::deque<Timed> timed;
};

}  // namespace landline
