/*
 * Wraps the tty system calls for a serial port's control and status lines, handing failures back
 * as errno values. One thread can block in waitLine until a status line moves while another gets
 * it out with interrupt; the two share one signal, whose handler is installed on first use by
 * either.
 */
#include "devices/keys/serial_system.hpp"

#include <fcntl.h>
#include <linux/serial.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>

#include "devices/system_call.hpp"

namespace landline {

namespace {

// The signal that makes a blocked TIOCMIWAIT return; its handler does nothing, and it is
// installed without SA_RESTART so that the ioctl is not restarted.
int wakeSignal() {
  static const int signal = SIGRTMIN + 3;
  static std::once_flag installed;
  // Without a handler the default action of a real-time signal ends the process, so the handler is
  // in place before the number is handed out.
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  });
  return signal;
}

class RealSerialSystem : public SerialSystem {};

}  // namespace

bool serialDeviceGone(int error) {
  return error == EIO || error == ENODEV || error == ENXIO || error == EBADF;
}

int SerialSystem::open(const std::string& path, int& fd) {
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
  // becoming the program's controlling terminal.
  fd = retryInterrupted(
      [&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  return fd < 0 ? errno : 0;
}

void SerialSystem::close(int fd) {
  ::close(fd);
}

int SerialSystem::setLines(int fd, int bits, bool on) {
  return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) < 0 ? errno : 0;
}

int SerialSystem::getLines(int fd, int& bits) {
  return ::ioctl(fd, TIOCMGET, &bits) < 0 ? errno : 0;
}

int SerialSystem::lineCount(int fd, int line, long& count) {
  serial_icounter_struct counts{};
  if (::ioctl(fd, TIOCGICOUNT, &counts) < 0) return errno;
  count = line == TIOCM_DSR ? counts.dsr : counts.cts;
  return 0;
}

int SerialSystem::waitLine(int fd, int line) {
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, wakeSignal());
  pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
  return ::ioctl(fd, TIOCMIWAIT, line) < 0 ? errno : 0;
}

void SerialSystem::interrupt(std::thread& waiter) {
  // The waiter must not have been joined or detached yet, as its handle names the thread only
  // until then.
  pthread_kill(waiter.native_handle(), wakeSignal());
}

SerialSystem& realSerialSystem() {
  static RealSerialSystem system;
  return system;
}

}  // namespace landline
