#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/sound_devices.hpp"
#include "devices/stream_timeline.hpp"

struct _snd_pcm;

namespace landline {

// The speaker straight through an ALSA PCM, for machines without a sound server. Its own
// thread renders one period at a time; the PCM is dropped while nothing sounds. A device lost
// is opened again while sounds are played, and the clock keeps the pace meanwhile.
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
  bool readyForNext() override { return timeline->readyForNext(); }
  bool idle() override { return timeline->idle(); }
  double readyDeadline() override { return timeline->readyDeadline(); }
  double idleDeadline() override { return timeline->idleDeadline(); }
  std::string lossReport() override { return timeline->lossReport(); }

  std::uint32_t sampleRate() const { return rate; }
  unsigned long periodFrames() const { return period; }
  unsigned long bufferFrames() const { return buffer; }

 private:
  void run();
  bool openAgain(std::vector<std::int16_t>& samples);

  std::string device;
  _snd_pcm* pcm = nullptr;
  std::uint32_t rate = 48000;
  unsigned long period = 0, buffer = 0;
  std::unique_ptr<StreamTimeline> timeline;
  std::mutex mutex;
  std::condition_variable wakeUp;
  bool resume = false, quit = false;
  bool lost = false, wanted = false;  // the device is gone; sounds want it back
  std::atomic<bool> dropRequested{false};
  std::thread thread;
};

}  // namespace landline
