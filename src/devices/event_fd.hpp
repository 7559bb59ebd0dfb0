#pragma once

namespace landline {

// A non-blocking eventfd that wakes whoever polls it; closed with it.
class EventFd {
 public:
  // Throws std::runtime_error naming `what` when none can be had.
  explicit EventFd(const char* what);
  // For a user that manages without one: fd() is -1 when none could be had.
  EventFd();
  ~EventFd();
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;

  int fd() const { return descriptor; }
  bool valid() const { return descriptor >= 0; }
  // Wakes the poller; nothing where there is no descriptor.
  void signal() const;
  // Takes what was signalled; true when there was something.
  bool drain() const;

 private:
  int descriptor = -1;
};

}  // namespace landline
