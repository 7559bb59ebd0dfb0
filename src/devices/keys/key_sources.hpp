#pragma once

#include <memory>
#include <string>

#include "console/bug_keyer.hpp"
#include "console/modem_lines.hpp"
#include "console/time_source.hpp"
#include "devices/terminal/terminal_device.hpp"
#include "devices/keys/tty_modem_lines.hpp"

namespace landline {

// The key port as named on the command line: "keyboard" (Space) or "keyboard:ctrl" (either
// Ctrl key) a key of the keyboard, "evdev:PATH[:KEY]" a key of an input event device (left
// Ctrl unless KEY names another) and "evdev:PATH:DOTKEY,DASHKEY" two, "sim:PATH" the
// simulated key, anything else a serial device, wired as `wiring` says, with `sounderLine` (a
// TIOCM_ bit, or 0) left to a sounder. With the bug (`keyer`), the source's two sides make
// its circuit.
std::unique_ptr<ModemLines> openKeySource(int port, const std::string& name, TimeSource& clock,
                                          TerminalDevice& terminal,
                                          KeyWiring wiring = KeyWiring::Cts, int sounderLine = 0,
                                          Keyer keyer = Keyer::Straight);
// What is wrong with a key port's name, for the option's message; "" when nothing is.
std::string keySourceProblem(const std::string& name);

}  // namespace landline
