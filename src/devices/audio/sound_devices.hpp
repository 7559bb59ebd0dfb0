#pragma once

#include <functional>
#include <memory>
#include <string>

#include "console/sound_sink.hpp"
#include "devices/clock/system_clock.hpp"

namespace landline {

// How the opening of a sound device waits for its answer: blocks until fd is readable or the
// deadline (the clock's seconds) has passed, whichever is first. It may throw, to end the
// program on a signal, as every other wait of the program does.
using OpenWait = std::function<void(int fd, double deadlineSeconds)>;

// What makeSoundSink took, as the user is told it.
struct SoundInUse {
  // "PipeWire", "PulseAudio", "ALSA", "ALSA device NAME", "none (--audio null)", or, when auto found
  // no device, a few words saying so.
  std::string name;
  bool noneFound = false;  // auto found no device and plays silently
};

// The sound device chosen with --audio: "auto" (PipeWire where it has a speaker, else
// PulseAudio, else ALSA, else silence paced by the clock), "pipewire", "pulse", "alsa" (or
// "alsa:DEVICE"), "null". An explicit choice that cannot be
// opened throws std::runtime_error with a message for the user. Opening takes at most 2 s in
// all, however many devices are tried. inUse, when given, receives what was taken.
std::unique_ptr<SoundSink> makeSoundSink(const std::string& choice, SystemClock& clock,
                                         const OpenWait& wait = {}, SoundInUse* inUse = nullptr);

// Keeps audio libraries from printing anything on the terminal.
void quietAudioLibraries();

}  // namespace landline
