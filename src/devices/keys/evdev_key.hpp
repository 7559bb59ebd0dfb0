#pragma once

#include <string>

#include "console/emulated_key_port.hpp"
#include "console/time_source.hpp"

namespace landline {

// The key number of a Linux input event key named as on the command line: "leftctrl",
// "KEY_LEFTCTRL", "space", "a", "f1", "btn_left", or a number; -1 when there is none.
int evdevKeyCode(const std::string& name);

// A key of a Linux input event device as the telegraph key (--port1 evdev:PATH[:KEY]): a USB
// key adapter or a keyboard at /dev/input/by-id/...-event-kbd, its key pressed and released
// with the kernel's time stamps. To the trainer it is an adapter with the key between
// request-to-send and clear-to-send, change bit included. A device that cannot be opened (no
// permission: the input group) is named by fault() and opened again now and then, as a
// serial device is; unplugged, the key reads as open until it is back. A FIFO at PATH
// carrying struct input_event records stands in for a device (its removal is an unplug).
// With a second key (evdev:PATH:DOTKEY,DASHKEY) either key is the key; with the bug, that
// key is the dot side and the first the dash side.
class EvdevKeyLines : public EmulatedKeyPort {
 public:
  EvdevKeyLines(int port, std::string path, int keyCode, std::string keyName, TimeSource& clock,
                Keyer keyer = Keyer::Straight, int dotCode = -1, std::string dotName = "");
  ~EvdevKeyLines() override;
  EvdevKeyLines(const EvdevKeyLines&) = delete;
  EvdevKeyLines& operator=(const EvdevKeyLines&) = delete;

  void setRts(bool on) override;
  void setDtr(bool) override {}
  double sourceCheckSeconds() override;
  std::string fault() override { return faultText; }

 private:
  void tryOpen();
  void lose(const std::string& why);
  void checkGone();
  void drain();
  void moveSides(double atSeconds);
  bool hasKey(const unsigned char* bits, int code) const;
  void refresh() override;
  double monotonicOf(long seconds, long microseconds) const;

  int port;
  std::string path;
  int keyCode;
  std::string keyName;
  TimeSource& clock;
  int fd = -1;
  int keepOpen = -1;  // a FIFO's own writer, so that it never reads as ended
  bool fifo = false;
  int dotCode;  // the second key, or -1
  std::string dotName;
  bool held = false;     // the key, as the device reports it
  bool dotHeld = false;  // the second key
  bool rts = true;
  std::string faultText;
  std::string partial;  // a record cut short by a read
};

}  // namespace landline
