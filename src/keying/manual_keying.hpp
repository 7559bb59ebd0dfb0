#pragma once

namespace landline {

struct Trainer;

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

// Manual key sending with a telegraph key on a serial port: shows the send text, then
// sounds the key as tone or sounder clicks; returns when Esc goes back to the menu.
void runManualKeying(Trainer& t);

}  // namespace landline
