#include "console/fake_modem_lines.hpp"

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

void FakeModemLines::moveAt(double atSeconds, bool closed) {
  Movement m{atSeconds, closed};
  auto later = [](const Movement& a, const Movement& b) { return a.atSeconds < b.atSeconds; };
  movements.insert(std::upper_bound(movements.begin(), movements.end(), m, later), m);
  if (clock != nullptr) clock->addAlarm(atSeconds);
}

void FakeModemLines::closeAt(double atSeconds) {
  moveAt(atSeconds, true);
}

void FakeModemLines::openAt(double atSeconds) {
  moveAt(atSeconds, false);
}

// Every movement that has happened by now; each one that changes the line sets the change
// bit, so a press and release between two reads leave it set with the key open.
void FakeModemLines::applyDue() {
  while (!movements.empty() && clock != nullptr && movements.front().atSeconds <= clock->now) {
    if (movements.front().closed != cts) {
      cts = movements.front().closed;
      changed = true;
      noteEdge(cts, movements.front().atSeconds);
    }
    movements.pop_front();
  }
}

ModemStatus FakeModemLines::read() {
  ++reads;
  if (!script.empty()) {
    ModemStatus s = script.front();
    if (script.size() > 1) script.pop_front();
    return s;
  }
  applyDue();
  ModemStatus s{cts, changed};
  changed = false;
  return s;
}

bool FakeModemLines::changePending() {
  if (!script.empty()) return script.front().ctsChanged;
  applyDue();
  return changed;
}

}  // namespace landline
