/*
 * Answers modem status reads from a script while it holds anything, and otherwise from a key moved
 * in virtual time. Key movements wait in a queue ordered by time, each with a clock alarm so that
 * waits stop there. Once due, refresh() hands them to the base class.
 */
#include "console/standins/fake_modem_lines.hpp"

#include <algorithm>

namespace landline {

FakeModemLines::FakeModemLines(std::vector<ModemStatus> s) : script(s.begin(), s.end()) {}

FakeModemLines::FakeModemLines(VirtualClock& c) : clock(&c) {}

void FakeModemLines::setRts(bool on) {
  rtsWrites.push_back(on);
}

void FakeModemLines::setDtr(bool on) {
  dtrWrites.push_back(on);
}

void FakeModemLines::moveAt(double atSeconds, bool closed, bool dotSide) {
  Movement m{atSeconds, closed, dotSide};
  auto later = [](const Movement& a, const Movement& b) { return a.atSeconds < b.atSeconds; };
  // Inserting after equal times keeps call order: a close and then an open at 2.0 happen in that
  // order.
  movements.insert(std::upper_bound(movements.begin(), movements.end(), m, later), m);
  if (clock != nullptr) clock->addAlarm(atSeconds);
}

void FakeModemLines::closeAt(double atSeconds) {
  moveAt(atSeconds, true);
}

void FakeModemLines::openAt(double atSeconds) {
  moveAt(atSeconds, false);
}

void FakeModemLines::useBug() {
  if (clock != nullptr) EmulatedKeyPort::useBug(*clock);
}

void FakeModemLines::holdDotAt(double atSeconds) {
  moveAt(atSeconds, true, true);
}

void FakeModemLines::releaseDotAt(double atSeconds) {
  moveAt(atSeconds, false, true);
}

// Every movement that has happened by now.
void FakeModemLines::refresh() {
  // Each movement keeps its own time: one set for 1.5 but applied at 2.0 is still dated 1.5.
  while (!movements.empty() && clock != nullptr && movements.front().atSeconds <= clock->now) {
    const Movement& m = movements.front();
    if (m.dotSide) {
      moveDotSide(m.closed, m.atSeconds);
    } else {
      moveLine(m.closed, m.atSeconds);
    }
    movements.pop_front();
  }
}

ModemStatus FakeModemLines::read() {
  ++reads;
  if (!script.empty()) {
    ModemStatus s = script.front();
    // The last status stays, so reading never empties the script.
    if (script.size() > 1) script.pop_front();
    return s;
  }
  return EmulatedKeyPort::read();
}

bool FakeModemLines::changePending() {
  // Only looks at the next status; read() is what moves the script on.
  if (!script.empty()) return script.front().ctsChanged;
  return EmulatedKeyPort::changePending();
}

}  // namespace landline
