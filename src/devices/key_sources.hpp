#pragma once

#include <memory>
#include <string>

#include "console/modem_lines.hpp"
#include "console/time_source.hpp"
#include "devices/terminal_device.hpp"

namespace landline {

// The key port as named on the command line: "keyboard" (Space) or "keyboard:ctrl" (either
// Ctrl key) a key of the keyboard, "evdev:PATH[:KEY]" a key of an input event device (left
// Ctrl unless KEY names another), "sim:PATH" the simulated key, anything else a serial
// device.
std::unique_ptr<ModemLines> openKeySource(int port, const std::string& name, TimeSource& clock,
                                          TerminalDevice& terminal);
// What is wrong with a key port's name, for the option's message; "" when nothing is.
std::string keySourceProblem(const std::string& name);

}  // namespace landline
