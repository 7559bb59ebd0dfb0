/*
 * Names the ALSA functions once, in a macro list, and makes from it the table through which the
 * sinks call them, as in libasound().snd_pcm_close(pcm). The ALSA header is still included for its
 * types and constants.
 */
#pragma once

#include <alsa/asoundlib.h>

#include "devices/audio/sound_library.hpp"

// The functions of libasound.so.2 the sinks call.
#define LANDLINE_ALSA_FUNCTIONS(X)          \
  X(snd_lib_error_set_handler)              \
  X(snd_pcm_avail_update)                   \
  X(snd_pcm_close)                          \
  X(snd_pcm_delay)                          \
  X(snd_pcm_drop)                           \
  X(snd_pcm_hw_params)                      \
  X(snd_pcm_hw_params_any)                  \
  X(snd_pcm_hw_params_get_buffer_size)      \
  X(snd_pcm_hw_params_get_period_size)      \
  X(snd_pcm_hw_params_set_access)           \
  X(snd_pcm_hw_params_set_buffer_time_near) \
  X(snd_pcm_hw_params_set_channels)         \
  X(snd_pcm_hw_params_set_format)           \
  X(snd_pcm_hw_params_set_period_time_near) \
  X(snd_pcm_hw_params_set_rate_near)        \
  X(snd_pcm_hw_params_sizeof)               \
  X(snd_pcm_open)                           \
  X(snd_pcm_poll_descriptors)               \
  X(snd_pcm_poll_descriptors_revents)       \
  X(snd_pcm_prepare)                        \
  X(snd_pcm_recover)                        \
  X(snd_pcm_sw_params)                      \
  X(snd_pcm_sw_params_current)              \
  X(snd_pcm_sw_params_set_avail_min)        \
  X(snd_pcm_sw_params_set_start_threshold)  \
  X(snd_pcm_sw_params_sizeof)               \
  X(snd_pcm_writei)                         \
  X(snd_strerror)

namespace landline {

// A function the sinks newly need must be added to the list first, or libasound() has no member of
// that name. The two sizeof entries are there because ALSA's own alloca macros call those
// functions directly, past this table; configure asks for the sizes through it and makes its own
// buffers.
LANDLINE_LIBRARY_TABLE(AlsaLibrary, LANDLINE_ALSA_FUNCTIONS);

// libasound.so.2, opened at the first call; throws std::runtime_error "ALSA: libasound.so.2 not
// found" where it is not installed.
const AlsaLibrary& libasound();

}  // namespace landline
