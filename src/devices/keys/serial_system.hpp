#pragma once

#include <string>
#include <thread>

namespace landline {

// The system calls of the serial back end, one seam so that tests can inject results.
// Each returns 0 or the errno value of the failure. `line` is one TIOCM_ bit.
class SerialSystem {
 public:
  virtual ~SerialSystem() = default;
  virtual int open(const std::string& path, int& fd);
  virtual void close(int fd);
  virtual int setLines(int fd, int bits, bool on);  // TIOCMBIS / TIOCMBIC
  virtual int getLines(int fd, int& bits);          // TIOCMGET
  // TIOCGICOUNT: the transitions of a status line (clear-to-send or data-set-ready).
  virtual int lineCount(int fd, int line, long& count);
  virtual int waitLine(int fd, int line);  // TIOCMIWAIT: blocks until that line moves
  // Makes a waitLine blocked in that thread return (EINTR).
  virtual void interrupt(std::thread& waiter);
};

SerialSystem& realSerialSystem();

// A device that has gone away answers these; anything else means the driver lacks the call.
bool serialDeviceGone(int error);

}  // namespace landline
