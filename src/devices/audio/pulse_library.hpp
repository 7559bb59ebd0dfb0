/*
 * Lets the PulseAudio code call the client library through a table of functions found at run time,
 * so a call reads libpulse().pa_stream_new(...) rather than naming the function directly. The
 * names stand in one list macro, which applies whatever macro it is given as X to each of them.
 * The included PulseAudio header still supplies the types, the constants and inline helpers such
 * as PA_STREAM_IS_GOOD, which need no entry in the list.
 */
#pragma once

#include <pulse/pulseaudio.h>

#include "devices/audio/sound_library.hpp"

// The functions of libpulse.so.0 the sinks call.
#define LANDLINE_PULSE_FUNCTIONS(X)   \
  X(pa_context_connect)               \
  X(pa_context_disconnect)            \
  X(pa_context_errno)                 \
  X(pa_context_get_server_info)       \
  X(pa_context_get_sink_info_by_name) \
  X(pa_context_get_state)             \
  X(pa_context_load_cookie_from_file) \
  X(pa_context_new)                   \
  X(pa_context_set_state_callback)    \
  X(pa_context_unref)                 \
  X(pa_gettimeofday)                  \
  X(pa_operation_unref)               \
  X(pa_stream_connect_playback)       \
  X(pa_stream_disconnect)             \
  X(pa_stream_get_buffer_attr)        \
  X(pa_stream_get_context)            \
  X(pa_stream_get_state)              \
  X(pa_stream_get_timing_info)        \
  X(pa_stream_get_underflow_index)    \
  X(pa_stream_new)                    \
  X(pa_stream_set_state_callback)     \
  X(pa_stream_set_underflow_callback) \
  X(pa_stream_set_write_callback)     \
  X(pa_stream_unref)                  \
  X(pa_stream_update_timing_info)     \
  X(pa_stream_write)                  \
  X(pa_strerror)                      \
  X(pa_threaded_mainloop_free)        \
  X(pa_threaded_mainloop_get_api)     \
  X(pa_threaded_mainloop_lock)        \
  X(pa_threaded_mainloop_new)         \
  X(pa_threaded_mainloop_start)       \
  X(pa_threaded_mainloop_stop)        \
  X(pa_threaded_mainloop_unlock)      \
  X(pa_timeval_add)                   \
  X(pa_usec_to_bytes)

namespace landline {

// Builds the type PulseLibrary from the list, with members that bear the functions' own names, as
// in libpulse().pa_strerror(...). A name added after the list's last entry needs a backslash on
// the line before it, or the macro ends there and the new entry falls outside it.
LANDLINE_LIBRARY_TABLE(PulseLibrary, LANDLINE_PULSE_FUNCTIONS);

// libpulse.so.0, opened at the first call; throws std::runtime_error "PulseAudio: libpulse.so.0 not
// found" where it is not installed.
const PulseLibrary& libpulse();

}  // namespace landline
