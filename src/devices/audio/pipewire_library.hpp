#pragma once

#include <pipewire/pipewire.h>

#include "devices/audio/sound_library.hpp"

// The functions of libpipewire-0.3.so.0 the sinks call.
#define LANDLINE_PIPEWIRE_FUNCTIONS(X) \
  X(pw_context_connect)                \
  X(pw_context_destroy)                \
  X(pw_context_new)                    \
  X(pw_core_disconnect)                \
  X(pw_init)                           \
  X(pw_properties_new)                 \
  X(pw_proxy_destroy)                  \
  X(pw_stream_add_listener)            \
  X(pw_stream_connect)                 \
  X(pw_stream_dequeue_buffer)          \
  X(pw_stream_destroy)                 \
  X(pw_stream_flush)                   \
  X(pw_stream_get_time_n)              \
  X(pw_stream_new)                     \
  X(pw_stream_queue_buffer)            \
  X(pw_stream_set_active)              \
  X(pw_thread_loop_destroy)            \
  X(pw_thread_loop_get_loop)           \
  X(pw_thread_loop_lock)               \
  X(pw_thread_loop_new)                \
  X(pw_thread_loop_start)              \
  X(pw_thread_loop_stop)               \
  X(pw_thread_loop_unlock)

namespace landline {

LANDLINE_LIBRARY_TABLE(PipeWireLibrary, LANDLINE_PIPEWIRE_FUNCTIONS);

// libpipewire-0.3.so.0, opened at the first call; throws std::runtime_error "PipeWire:
// libpipewire-0.3.so.0 not found" where it is not installed.
const PipeWireLibrary& libpipewire();

}  // namespace landline
