#pragma once

#include "devices/audio/pulse_library.hpp"

namespace landline::pulse {

// Holds the mainloop lock; the callbacks run with it held by the mainloop thread.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* l) : loop(l) {
    libpulse().pa_threaded_mainloop_lock(loop);
  }
  ~LoopLock() { libpulse().pa_threaded_mainloop_unlock(loop); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop;
};

inline void drop(pa_operation* op) {
  if (op) libpulse().pa_operation_unref(op);
}

}  // namespace landline::pulse
