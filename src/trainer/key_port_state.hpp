#pragma once

namespace landline {

// The serial adapter that the telegraph key is wired to, and what its modem status register
// last gave.
struct KeyPortState {
  float uartBase = 0;          // 1016 (0x3F8, port 1) or 760 (0x2F8, port 2)
  float modemControlPort = 0;  // uartBase + 4
  float modemStatusPort = 0;   // uartBase + 6
  int modemStatus = 0;         // the byte last read from the modem status register
  float ctsChanged = 0;        // clear-to-send changed since the register was last read
  float ctsOn = 0;             // clear-to-send is on: the key is closed
};

}  // namespace landline
