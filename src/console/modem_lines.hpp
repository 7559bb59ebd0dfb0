#pragma once

namespace landline {

struct ModemStatus {
  bool cts = false;         // clear-to-send is on
  bool ctsChanged = false;  // it changed since the last read
};

// The modem control and status lines of one serial port.
class ModemLines {
 public:
  virtual ~ModemLines() = default;
  virtual void setRts(bool on) = 0;
  virtual void setDtr(bool on) = 0;
  // Reading clears the change flag, as reading an 8250's modem status register does.
  virtual ModemStatus read() = 0;
};

}  // namespace landline
