#pragma once

#include <set>
#include <string>

#include "console/emulated_key_port.hpp"
#include "console/time_source.hpp"
#include "devices/terminal/terminal_device.hpp"

namespace landline {

// A keyboard key as the telegraph key (--port1 keyboard, keyboard:ctrl): Space, or either
// Ctrl key (what USB key adapters that present themselves as a keyboard send). A terminal
// reports key releases only through the kitty keyboard protocol, so the terminal is asked
// for it while manual keying watches the key, and the protocol is off again once it stops.
// To the trainer it is an adapter with the key between request-to-send and clear-to-send,
// change bit included; a terminal without the protocol is named by fault(), as a missing
// device is, and the key reads as open.
class KeyboardKeyLines : public EmulatedKeyPort {
 public:
  enum class Key { Space, Ctrl };
  // With the bug, left Ctrl is the dot side and right Ctrl the dash side (as USB paddle
  // adapters send them); Space has one side only and keys straight.
  KeyboardKeyLines(int port, Key key, TerminalDevice& terminal, TimeSource& clock,
                   Keyer keyer = Keyer::Straight);
  ~KeyboardKeyLines() override;
  KeyboardKeyLines(const KeyboardKeyLines&) = delete;
  KeyboardKeyLines& operator=(const KeyboardKeyLines&) = delete;

  void setRts(bool on) override;
  void setDtr(bool) override {}
  double sourceCheckSeconds() override;
  std::string fault() override;
  void setWatched(bool on) override;

  // How long the terminal has to answer the query before it counts as not answering.
  static constexpr double kAnswerSeconds = 1.0;

 private:
  void move(int key, bool down, double atSeconds);
  void moveSides(double atSeconds);

  int port;
  Key key;
  TerminalDevice& terminal;
  TimeSource& clock;
  bool watched = false;
  std::set<int> held;  // the watched keys down now
  bool rts = true;
};

}  // namespace landline
