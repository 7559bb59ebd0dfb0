// For the tools that play through a real sound device: a sink that keeps what was handed
// over, and an open that gives a server just started a moment to take a stream.
#pragma once

#include <cstddef>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/sound_sink.hpp"
#include "devices/audio/sound_devices.hpp"
#include "devices/clock/system_clock.hpp"

namespace landline {

// Passes every sound on to the device and keeps a copy of each.
class KeepingSink : public SoundSink {
 public:
  explicit KeepingSink(SoundSink& device) : inner(device) {}
  void enqueue(const SoundSegment& segment) override {
    kept.push_back(segment);
    inner.enqueue(segment);
  }
  void stop() override {
    if (!kept.empty() && keptBeforeStop == kNone) keptBeforeStop = kept.size();
    ++stops;
    inner.stop();
  }
  bool readyForNext() override { return inner.readyForNext(); }
  bool idle() override { return inner.idle(); }
  double readyDeadline() override { return inner.readyDeadline(); }
  double idleDeadline() override { return inner.idleDeadline(); }

  // The sounds handed over before the first stop that cut something short.
  std::vector<SoundSegment> untilFirstStop() const {
    if (keptBeforeStop == kNone) return kept;
    return {kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(keptBeforeStop)};
  }

  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  SoundSink& inner;
  std::vector<SoundSegment> kept;
  int stops = 0;
  std::size_t keptBeforeStop = kNone;
};

// A server just started may not take a stream at once: one more try half a second later, said
// on stderr; a second failure is the test's.
inline std::unique_ptr<SoundSink> openDevice(const std::string& tool, const std::string& audio,
                                             SystemClock& clock) {
  for (int attempt = 1;; ++attempt) {
    try {
      return makeSoundSink(audio, clock);
    } catch (const std::runtime_error& e) {
      if (attempt == 2) throw;
      std::cerr << tool << ": " << e.what() << ", retrying\n";
      const double until = clock.nowSeconds() + 0.5;
      while (clock.nowSeconds() < until) clock.waitUntil(until);
    }
  }
}

}  // namespace landline
