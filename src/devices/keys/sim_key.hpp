#pragma once

#include <string>

#include "console/emulated_key_port.hpp"
#include "console/time_source.hpp"

namespace landline {

// The simulated key of --port1 sim:PATH: a FIFO at PATH, one byte an event, "1" closes the
// key and "0" opens it, any other byte is ignored; with the bug, "1" and "0" are its dash
// side, and "D" holds its dot side and "d" lets it go. It behaves as an adapter with the key
// wired between request-to-send and clear-to-send, change bit included; the FIFO removed is
// the adapter unplugged.
class SimKeyLines : public EmulatedKeyPort {
 public:
  SimKeyLines(int port, std::string path, TimeSource& clock, Keyer keyer = Keyer::Straight);
  ~SimKeyLines() override;
  SimKeyLines(const SimKeyLines&) = delete;
  SimKeyLines& operator=(const SimKeyLines&) = delete;

  void setRts(bool on) override;
  void setDtr(bool) override {}
  double sourceCheckSeconds() override;
  std::string fault() override { return faultText; }
  // What one look at the FIFO reads at most: a writer that never stops must leave the
  // program a turn for its keyboard.
  static constexpr std::size_t kBytesALook = 4096;

 private:
  void refresh() override;
  void tryOpen();
  void checkGone();
  void drain();

  int port;
  std::string path;
  TimeSource& clock;
  int fd = -1;
  bool closed = false;  // the key (the bug's dash side)
  bool dotHeld = false;  // the bug's dot side
  bool rts = true;      // on from the open, as a tty's is
  std::string faultText;
};

}  // namespace landline
