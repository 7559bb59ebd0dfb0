#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "devices/audio/sound_devices.hpp"
#include "devices/audio/stream_timeline.hpp"

namespace landline {

// The speaker straight through an ALSA PCM, for machines without a sound server. Its own
// thread renders one period at a time, woken by the device or by the trainer; the PCM is
// dropped while nothing sounds. Practice runs on long periods (the timeline is known a sound
// ahead, and a stop drops what the device holds); keying on short ones with the PCM kept
// running, each key edge placed the device's buffer ahead, so that key-down and key-up are
// heard with the same delay. A device lost is opened again while sounds are played, and the
// clock keeps the pace meanwhile.
class AlsaSink : public SoundSink {
 public:
  // Throws std::runtime_error when the device cannot be opened and set up, or gives no answer
  // by the deadline (the clock's seconds; ALSA's "default" is often a sound server's plugin,
  // which waits for a server that does not answer far longer than the program would).
  explicit AlsaSink(SystemClock& clock, const std::string& deviceName = "default",
                    const OpenWait& wait = {}, double deadlineSeconds = -1);
  ~AlsaSink() override;
  AlsaSink(const AlsaSink&) = delete;
  AlsaSink& operator=(const AlsaSink&) = delete;

  void enqueue(const SoundSegment& segment) override;
  void stop() override;
  void keying(bool on) override;
  bool readyForNext() override;
  bool idle() override;
  double readyDeadline() override;
  double idleDeadline() override;
  std::string lossReport() override;

  std::uint32_t sampleRate() const;
  unsigned long periodFrames() const;
  unsigned long bufferFrames() const;
  // The delay of a key edge while keying.
  double keyingLeadSeconds() const;

  struct Engine;
  struct HeardRelay;

 private:
  // What the audio thread works with, shared with it: a thread held in a device that does not
  // answer is left behind when the sink goes, and keeps what it uses.
  std::shared_ptr<Engine> engine;
  std::shared_ptr<HeardRelay> relay;
  std::thread thread;
};

}  // namespace landline
