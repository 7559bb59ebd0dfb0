#pragma once

#include <deque>
#include <vector>

#include "console/modem_lines.hpp"

namespace landline {

// Modem lines for tests: reads follow a script, writes are recorded.
class FakeModemLines : public ModemLines {
 public:
  explicit FakeModemLines(std::vector<ModemStatus> script = {});

  void setRts(bool on) override;
  void setDtr(bool on) override;
  // The next scripted status; the last one repeats once the script is used up.
  ModemStatus read() override;

  std::deque<ModemStatus> script;
  std::vector<bool> rtsWrites;
  std::vector<bool> dtrWrites;
  int reads = 0;
};

}  // namespace landline
