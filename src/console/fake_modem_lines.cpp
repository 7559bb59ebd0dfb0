#include "console/fake_modem_lines.hpp"

namespace landline {

FakeModemLines::FakeModemLines(std::vector<ModemStatus> s) : script(s.begin(), s.end()) {}

void FakeModemLines::setRts(bool on) {
  rtsWrites.push_back(on);
}

void FakeModemLines::setDtr(bool on) {
  dtrWrites.push_back(on);
}

ModemStatus FakeModemLines::read() {
  ++reads;
  if (script.empty()) return {};
  ModemStatus s = script.front();
  if (script.size() > 1) script.pop_front();
  return s;
}

}  // namespace landline
