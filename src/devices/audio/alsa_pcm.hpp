#pragma once

#include <string>

#include "devices/audio/alsa_library.hpp"
#include "devices/audio/sound_devices.hpp"
#include "devices/clock/system_clock.hpp"

// The PCM's set-up: opening, shaping for practice or keying, and closing, each bounded where
// a device may not answer.

namespace landline::alsa {

struct Opened {
  snd_pcm_t* pcm = nullptr;
  unsigned rate = 48000;
  snd_pcm_uframes_t period = 0, buffer = 0;
};

// Sets the device up for practice or for keying; an error code on failure.
int configure(snd_pcm_t* p, bool forKeying, Opened& o, const char** what);

// Opens and sets up the device for practice; throws with the reason. The PCM stays
// non-blocking: the audio thread waits in its own poll().
Opened openPcm(const std::string& device);

// The same on a thread of its own, so that the program's wait (which takes signals) bounds
// it: throws when no answer came by the deadline (the clock's seconds; negative: no limit).
Opened openWithin(const std::string& device, const OpenWait& wait, double deadline,
                  SystemClock& clock);

// A device that does not answer (a plugin waiting for a stopped server) would hold its close
// for ever: it is closed on a thread of its own, given this long, and else left to the end of
// the process.
constexpr double kCloseSeconds = 2.0;
void closeWithin(snd_pcm_t* pcm, double seconds);

}  // namespace landline::alsa
