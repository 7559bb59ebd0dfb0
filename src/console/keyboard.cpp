/*
 * Sorts key events into a break flag, notes on enabled function keys and a bounded first-in,
 * first-out buffer. Accepting an event only records it; handlers run later, one per servicing
 * call, in the order of the epochs their notes carry. A handler may service other keys while it
 * runs, but not its own.
 */
#include "console/keyboard.hpp"

namespace landline {

namespace {
// The key number 1..10 of an F1..F10 key string, or 0.
int functionKeyNumber(const std::string& k) {
  if (k.size() != 2 || k[0] != '\0') return 0;
  int scan = static_cast<unsigned char>(k[1]);
  // Scan 59 gives 1 and 68 gives 10; F11 (133) gives 0 and is buffered like other keys.
  return (scan >= 59 && scan <= 68) ? scan - 58 : 0;
}
}  // namespace

bool Keyboard::accept(const KeyEvent& event) {
  if (event.kind == KeyEvent::Kind::Break) {
    breakPending = true;
    return true;
  }
  if (event.kind != KeyEvent::Kind::Key || event.keyString.empty() ||
      event.action == KeyEvent::Action::Release) {
    return true;
  }
  if (int n = functionKeyNumber(event.keyString); n != 0 && bindings[n].enabled) {
    Binding& b = bindings[n];
    // Further presses before servicing merge into the first note and keep its place.
    if (!b.noted) {
      b.noted = true;
      b.notedEpoch = epoch;
    }
    return true;
  }
  if (buffer.size() >= bufferLimit) return false;
  buffer.push_back(event.keyString);
  return true;
}

std::string Keyboard::pollKey() {
  if (buffer.empty()) return "";
  std::string k = buffer.front();
  buffer.pop_front();
  return k;
}

void Keyboard::bindFunctionKey(int n, Handler handler) {
  bindings.at(n).handler = std::move(handler);
}

void Keyboard::enableFunctionKey(int n) {
  bindings.at(n).enabled = true;
}

bool Keyboard::anyNoted() const {
  for (int n = 1; n <= 10; ++n) {
    if (bindings[n].noted && !bindings[n].running) return true;
  }
  return false;
}

bool Keyboard::serviceKeyEvents() {
  int pick = 0;
  for (int n = 1; n <= 10; ++n) {
    const Binding& b = bindings[n];
    if (!b.noted || b.running) continue;
    // Earliest noted first; presses noted between the same two boundaries by key number.
    if (pick == 0 || b.notedEpoch < bindings[pick].notedEpoch) pick = n;
  }
  if (pick == 0) return false;
  Binding& b = bindings[pick];
  // Cleared before the handler runs, so a press during it earns another run afterwards.
  b.noted = false;
  b.running = true;
  struct Clear {
    Binding& b;
    // Runs even when the handler throws, so the key does not stay blocked.
    ~Clear() { b.running = false; }
  } clear{b};
  if (b.handler) b.handler();
  return true;
}

}  // namespace landline
