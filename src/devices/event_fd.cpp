/*
 * Wraps a kernel event counter as a wake-up: signal() adds one, which makes the descriptor
 * readable to a poller, and drain() resets it so that the next poll can sleep again.
 */
#include "devices/event_fd.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "devices/system_call.hpp"

namespace landline {

EventFd::EventFd() : descriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventFd::EventFd(const char* what) : EventFd() {
  if (descriptor < 0) throw std::runtime_error(std::string(what) + ": cannot create an eventfd");
}

EventFd::~EventFd() {
  if (descriptor >= 0) ::close(descriptor);
}

void EventFd::signal() const {
  if (descriptor < 0) return;
  std::uint64_t one = 1;
  // Full (it cannot be) or closed: the waiter is woken already or gone.
  retryInterrupted([&] { return ::write(descriptor, &one, sizeof one); });
}

bool EventFd::drain() const {
  std::uint64_t count;
  // One read takes the whole count and zeroes it, so three signals before a drain give a single
  // true.
  bool any = false;
  while (::read(descriptor, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) any = true;
  return any;
}

}  // namespace landline
