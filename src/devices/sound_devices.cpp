#include "devices/sound_devices.hpp"

#include <alsa/asoundlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "devices/alsa_sink.hpp"
#include "devices/pulse_sink.hpp"

namespace landline {

namespace {

constexpr double kForever = std::numeric_limits<double>::infinity();
// Keep a stream running this long after its last sound, so that sounds a moment apart
// (typed keys) do not cork and uncork it each time.
constexpr double kHoldSeconds = 0.25;
// A playing device that renders nothing for this long has stalled.
constexpr double kStallSeconds = 5.0;

void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Whole speaker periods nearest to a length of time; none for a time already past.
std::uint32_t periodsOf(double seconds) {
  if (seconds <= 0) return 0;
  return static_cast<std::uint32_t>(std::lround(seconds / kSpeakerPeriodSeconds));
}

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
    snd_lib_error_set_handler(silentAlsaError);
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
  if (choice == "alsa") {
    taken.name = "ALSA";
    return openChosen(choice, opener, [&] { return opener.alsa(); });
  }
  if (choice.rfind("alsa:", 0) == 0) {
    taken.name = "ALSA device " + choice.substr(5);
    return openChosen(choice, opener, [&] { return opener.alsa(choice.substr(5)); });
  }
  if (choice == "auto") {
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
                           "' (choose auto, pulse, alsa, alsa:DEVICE or null)");
}

// ---- StreamTimeline

StreamTimeline::StreamTimeline(SystemClock& c, std::uint32_t sampleRate)
    : clock(c), renderer(sampleRate), fallback(c, false) {
  wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) throw std::runtime_error("cannot create an eventfd for the audio thread");
  clock.watch(wakeFd, [fd = wakeFd] {
    std::uint64_t count;
    while (::read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
    }
  });
}

StreamTimeline::~StreamTimeline() {
  clock.unwatch(wakeFd);
  ::close(wakeFd);
}

void StreamTimeline::signal() {
  std::uint64_t one = 1;
  while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool StreamTimeline::stalledLocked(double now) {
  if (!failed && !paused && renderer.busy() && now - lastRenderSeconds > kStallSeconds) {
    failed = true;
    fallback.stop();
    if (lostBecause.empty()) lostBecause = "the sound device stopped taking sound";
  }
  return failed;
}

bool StreamTimeline::enqueue(const SoundSegment& segment) {
  std::lock_guard lock(mutex);
  double now = clock.nowSeconds();
  if (failed && recovered) {
    // Back on the device: first what the clock still has to run of the last sound, as
    // silence, then this one behind it.
    failed = recovered = false;
    SoundSegment rest;
    rest.periods = periodsOf(fallback.endSeconds() - now);
    fallback.stop();
    renderer.stop();
    if (rest.periods > 0) renderer.enqueue(rest);
    paused = true;
  }
  if (stalledLocked(now)) {
    fallback.enqueue(segment);
    return false;
  }
  renderer.enqueue(segment);
  readySignaled = idleSignaled = false;
  bool resume = paused;
  if (paused) {
    paused = false;
    lastRenderSeconds = now;
  }
  return resume;
}

bool StreamTimeline::stop() {
  std::lock_guard lock(mutex);
  if (failed) {
    fallback.stop();
    return false;
  }
  renderer.stop();
  idleAtSeconds = clock.nowSeconds();
  readySignaled = idleSignaled = true;
  return !paused;
}

bool StreamTimeline::readyForNext() {
  std::lock_guard lock(mutex);
  if (stalledLocked(clock.nowSeconds())) return fallback.readyForNext();
  return renderer.readyForNext();
}

bool StreamTimeline::idle() {
  std::lock_guard lock(mutex);
  double now = clock.nowSeconds();
  if (stalledLocked(now)) return fallback.idle();
  return !renderer.busy() && now >= idleAtSeconds;
}

double StreamTimeline::readyDeadline() {
  std::lock_guard lock(mutex);
  if (failed) return fallback.readyDeadline();
  // The eventfd wakes the waiter; the deadline only lets it notice a stalled device.
  return renderer.busy() && !paused ? lastRenderSeconds + kStallSeconds + 0.01 : kForever;
}

double StreamTimeline::idleDeadline() {
  std::lock_guard lock(mutex);
  if (failed) return fallback.idleDeadline();
  if (!renderer.busy()) return idleAtSeconds;
  return paused ? kForever : lastRenderSeconds + kStallSeconds + 0.01;
}

void StreamTimeline::noteRequest(std::size_t frames) {
  std::lock_guard lock(mutex);
  renderer.noteRequest(frames);
}

void StreamTimeline::render(std::int16_t* out, std::size_t frames, double heardAfterSeconds) {
  bool wake = false;
  {
    std::lock_guard lock(mutex);
    double now = clock.nowSeconds();
    lastRenderSeconds = now;
    bool wasBusy = renderer.busy();
    std::uint64_t end = renderer.endSample();
    renderer.render(out, frames);
    if (wasBusy && !renderer.busy()) {
      double after = static_cast<double>(renderer.position() - end) / renderer.sampleRate();
      idleAtSeconds = now + heardAfterSeconds - after;
    }
    if (!readySignaled && renderer.readyForNext()) wake = readySignaled = true;
    if (!idleSignaled && !renderer.busy()) wake = idleSignaled = true;
  }
  if (wake) signal();
}

bool StreamTimeline::mayPause() {
  std::lock_guard lock(mutex);
  if (paused || renderer.busy() || clock.nowSeconds() < idleAtSeconds + kHoldSeconds) return false;
  paused = true;
  return true;
}

void StreamTimeline::fail(const std::string& reason) {
  {
    std::lock_guard lock(mutex);
    recovered = false;
    if (failed) return;
    if (lostBecause.empty()) lostBecause = reason;
    failed = true;
    // The clock runs on with what was still to be played, so the pace does not change.
    fallback.stop();
    SoundSegment rest;
    rest.periods = periodsOf(static_cast<double>(renderer.samplesLeft()) / renderer.sampleRate());
    if (rest.periods > 0) fallback.enqueue(rest);
  }
  signal();
}

void StreamTimeline::recover() {
  std::lock_guard lock(mutex);
  if (failed) recovered = cameBack = true;
}

std::string StreamTimeline::lossReport() {
  std::lock_guard lock(mutex);
  if (lostBecause.empty()) return {};
  return "the sound was lost (" + lostBecause + "); the program went on silently at the same pace" +
         (cameBack ? " until the sound device could be opened again" : "");
}

StreamTimeline::Stats StreamTimeline::stats() {
  std::lock_guard lock(mutex);
  return {renderer.largestRequest(), renderer.marginSamples(), failed};
}

}  // namespace landline
