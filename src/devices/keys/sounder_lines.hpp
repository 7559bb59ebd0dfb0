#pragma once

#include <memory>
#include <string>

#include "console/sounder.hpp"
#include "devices/keys/serial_system.hpp"
#include "devices/keys/tty_modem_lines.hpp"

namespace landline {

// A sounder driven by one line (request-to-send or data-terminal-ready) of a serial device,
// through a transistor or relay. The line is off once the device is open; a device that cannot
// be used is named by fault() and opened again at most once a second, when the line is next
// moved.
class TtySounderOutput : public SounderOutput {
 public:
  TtySounderOutput(std::string path, int line, SerialSystem& sys = realSerialSystem());
  ~TtySounderOutput() override;
  TtySounderOutput(const TtySounderOutput&) = delete;
  TtySounderOutput& operator=(const TtySounderOutput&) = delete;

  void set(bool on, double atSeconds) override;
  std::string fault() override { return faultText; }

 private:
  void tryOpen(double nowSeconds);

  std::string path;
  int line;
  SerialSystem& sys;
  int fd = -1;
  bool wanted = false;
  double nextOpenSeconds = 0;
  std::string faultText;
};

// The sounder of sim:PATH: one line per edge, "1" or "0", a space and the monotonic time in
// seconds at which the line moved, appended to a plain file or written to a FIFO, for a test
// or a script that drives a pin; a symbolic link is refused. A FIFO without a reader is named
// by fault() and opened again at most once a second.
class SimSounderOutput : public SounderOutput {
 public:
  explicit SimSounderOutput(std::string path);
  ~SimSounderOutput() override;
  SimSounderOutput(const SimSounderOutput&) = delete;
  SimSounderOutput& operator=(const SimSounderOutput&) = delete;

  void set(bool on, double atSeconds) override;
  std::string fault() override { return faultText; }

 private:
  void tryOpen(double nowSeconds);

  std::string path;
  int fd = -1;
  double nextOpenSeconds = 0;
  std::string faultText;
};

// --sounder PORT[:rts|:dtr] understood against the key ports' names and the wiring.
struct SounderChoice {
  std::string device;  // a serial device, or the file of sim:
  bool sim = false;
  int line = 0;     // TIOCM_RTS or TIOCM_DTR
  int keyPort = 0;  // the key port (1 or 2) on the same device, or 0
};
// "" and the choice, or why the option is refused.
std::string chooseSounder(const std::string& given, const std::string& port1,
                          const std::string& port2, KeyWiring wiring, SounderChoice& choice);
std::unique_ptr<SounderOutput> openSounderOutput(const SounderChoice& choice);

}  // namespace landline
