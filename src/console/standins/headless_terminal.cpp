/*
 * Feeds scripted keys to the program in two ways. Bursts are released one at a time when the clock
 * has no deadline or alarm left to wait for, while timed keys come out once their moment is
 * reached. Both leave through takeEvents(), released bursts first.
 */
#include "console/standins/headless_terminal.hpp"

#include <algorithm>
#include <limits>

namespace landline {

HeadlessTerminal::HeadlessTerminal(VirtualClock& c) : clock(c) {
  // The callback captures this object, so the terminal must outlive any wait that can go idle.
  clock.onIdle = [this] {
    if (bursts.empty()) return false;
    auto& burst = bursts.front();
    released.insert(released.end(), burst.begin(), burst.end());
    bursts.pop_front();
    return true;
  };
}

std::vector<KeyEvent> HeadlessTerminal::takeEvents(double nowSeconds) {
  std::vector<KeyEvent> out;
  // The swap also empties released, so no key is delivered twice.
  out.swap(released);
  while (!timed.empty() && timed.front().at <= nowSeconds) {
    out.push_back(timed.front().event);
    timed.pop_front();
  }
  return out;
}

double HeadlessTerminal::nextDeadline() {
  // Keys are scripted as whole strings, so no partial sequence ever needs a timeout.
  return std::numeric_limits<double>::infinity();
}

void HeadlessTerminal::type(const std::string& text) {
  std::vector<KeyEvent> burst;
  for (char c : text) burst.push_back({KeyEvent::Kind::Key, std::string(1, c)});
  bursts.push_back(std::move(burst));
}

void HeadlessTerminal::press(const std::string& keyString) {
  bursts.push_back({{KeyEvent::Kind::Key, keyString}});
}

void HeadlessTerminal::pressBreak() {
  bursts.push_back({{KeyEvent::Kind::Break, ""}});
}

void HeadlessTerminal::pressAt(double atSeconds, const std::string& keyString) {
  Timed t{atSeconds, {KeyEvent::Kind::Key, keyString}};
  auto it = std::upper_bound(timed.begin(), timed.end(), atSeconds,
                             [](double a, const Timed& x) { return a < x.at; });
  timed.insert(it, t);
  clock.addAlarm(atSeconds);
}

}  // namespace landline
