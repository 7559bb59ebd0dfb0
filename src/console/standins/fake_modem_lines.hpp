#pragma once

#include <deque>
#include <string>
#include <vector>

#include "console/emulated_key_port.hpp"
#include "console/standins/virtual_clock.hpp"

namespace landline {

// Modem lines for tests: reads follow a script, or a key moved at moments of virtual time;
// writes are recorded.
class FakeModemLines : public EmulatedKeyPort {
 public:
  explicit FakeModemLines(std::vector<ModemStatus> script = {});
  // A key that moves at moments of a virtual clock (see closeAt, openAt).
  explicit FakeModemLines(VirtualClock& clock);

  void setRts(bool on) override;
  void setDtr(bool on) override;
  // The next scripted status, the last one repeating once the script is used up; without a
  // script, the key as an 8250 sees it: clear-to-send now, and whether it moved since.
  ModemStatus read() override;
  bool changePending() override;
  std::string fault() override { return faultText; }

  // The key closes (clear-to-send on) or opens at that moment.
  void closeAt(double atSeconds);
  void openAt(double atSeconds);
  // The key is a bug (it needs the virtual clock): closeAt and openAt move its dash side,
  // and these its dot side.
  void useBug();
  void holdDotAt(double atSeconds);
  void releaseDotAt(double atSeconds);
  using EmulatedKeyPort::oneSideOnly;

  std::deque<ModemStatus> script;
  std::vector<bool> rtsWrites;
  std::vector<bool> dtrWrites;
  std::string faultText;
  int reads = 0;

 private:
  struct Movement {
    double atSeconds;
    bool closed;
    bool dotSide = false;
  };
  void moveAt(double atSeconds, bool closed, bool dotSide = false);
  void refresh() override;

  VirtualClock* clock = nullptr;
  std::deque<Movement> movements;
};

}  // namespace landline
