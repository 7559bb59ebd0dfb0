#include "devices/audio/sound_devices.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "devices/audio/alsa_sink.hpp"
#include "devices/audio/pipewire_sink.hpp"
#include "devices/audio/pulse_sink.hpp"

namespace landline {

namespace {

// Every opening of one choice shares this much time, the probe for the message included: a
// server that takes the connection and never answers costs no more.
constexpr double kOpenSeconds = 2.0;

struct Opener {
  SystemClock& clock;
  const OpenWait& wait;
  double deadline;

  std::unique_ptr<SoundSink> pulse() {
    PulseSink::Options o;
    o.connectTimeoutSeconds = std::max(0.0, deadline - clock.nowSeconds());
    o.wait = wait;
    return std::make_unique<PulseSink>(clock, o);
  }
  std::unique_ptr<SoundSink> pipewire() {
    PipeWireSink::Options o;
    o.connectTimeoutSeconds = std::max(0.0, deadline - clock.nowSeconds());
    o.wait = wait;
    return std::make_unique<PipeWireSink>(clock, o);
  }
  std::unique_ptr<SoundSink> alsa(const std::string& device = "default") {
    return std::make_unique<AlsaSink>(clock, device, wait, deadline);
  }
};

// The choices that would work here, for the message of one that does not.
std::string workingChoices(const std::string& failed, Opener& open) {
  std::string works;
  auto probe = [&](const char* name, auto tryOpen) {
    if (failed == name) return;
    try {
      tryOpen();
      works += std::string("--audio ") + name + ", ";
    } catch (const std::runtime_error&) {
    }
  };
  probe("pipewire", [&] { open.pipewire(); });
  probe("pulse", [&] { open.pulse(); });
  probe("alsa", [&] { open.alsa(); });
  return "what works here: " + works +
         "--audio null (silent), or --audio auto, which takes the first that works and runs "
         "silently at the same pace where there is no sound";
}

// Opens an explicitly chosen device; when it cannot be opened, says why and what would work.
template <typename Open>
std::unique_ptr<SoundSink> openChosen(const std::string& choice, Opener& opener, Open open) {
  std::string error;
  try {
    return open();
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  throw std::runtime_error("--audio " + choice + ": " + error + "; " +
                           workingChoices(choice, opener));
}

}  // namespace

void quietAudioLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    // libpulse (also inside ALSA's pulse plugin) logs its errors to stderr, which is the
    // screen here, unless sent to the system log; a user who set a target keeps it.
    if (!getenv("PULSE_LOG_JOURNAL")) setenv("PULSE_LOG_SYSLOG", "1", 0);
    setenv("PULSE_LOG", "0", 0);
  });
}

std::unique_ptr<SoundSink> makeSoundSink(const std::string& choice, SystemClock& clock,
                                         const OpenWait& wait, SoundInUse* inUse) {
  quietAudioLibraries();
  SoundInUse unused;
  SoundInUse& taken = inUse ? *inUse : unused;
  taken = {};
  Opener opener{clock, wait, clock.nowSeconds() + kOpenSeconds};
  if (choice == "null") {
    taken.name = "none (--audio null)";
    return std::make_unique<ClockedSink>(clock, false);
  }
  if (choice == "pulse") {
    taken.name = "PulseAudio";
    return openChosen(choice, opener, [&] { return opener.pulse(); });
  }
  if (choice == "pipewire") {
    taken.name = "PipeWire";
    return openChosen(choice, opener, [&] { return opener.pipewire(); });
  }
  if (choice == "alsa") {
    taken.name = "ALSA";
    return openChosen(choice, opener, [&] { return opener.alsa(); });
  }
  if (choice.rfind("alsa:", 0) == 0) {
    taken.name = "ALSA device " + choice.substr(5);
    return openChosen(choice, opener, [&] { return opener.alsa(choice.substr(5)); });
  }
  if (choice == "auto") {
    // PipeWire's own protocol costs the machine less than its PulseAudio server.
    if (!PipeWireSink::socketPath().empty()) {
      try {
        taken.name = "PipeWire";
        return opener.pipewire();
      } catch (const std::runtime_error&) {
      }
    }
    try {
      taken.name = "PulseAudio";
      return opener.pulse();
    } catch (const std::runtime_error&) {
    }
    try {
      taken.name = "ALSA";
      return opener.alsa();
    } catch (const std::runtime_error&) {
    }
    taken.name = "none found, playing silently (see landline --help, --audio)";
    taken.noneFound = true;
    return std::make_unique<ClockedSink>(clock, false);
  }
  throw std::runtime_error("unknown audio device '" + choice +
                           "' (choose auto, pipewire, pulse, alsa, alsa:DEVICE or null)");
}

}  // namespace landline
