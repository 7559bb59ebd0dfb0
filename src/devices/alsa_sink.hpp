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
  bool readyForNext() override { return timeline->readyForNext(); }
  bool idle() override { return timeline->idle(); }
  double readyDeadline() override { return timeline->readyDeadline(); }
  double idleDeadline() override { return timeline->idleDeadline(); }
  std::string lossReport() override { return timeline->lossReport(); }

  std::uint32_t sampleRate() const { return rate; }
  unsigned long periodFrames() const { return period; }
  unsigned long bufferFrames() const { return buffer; }
  // What the device is set up for now, and the delay of a key edge while keying.
  bool setUpForKeying() const { return shapedForKeying; }
  double keyingLeadSeconds() const;

 private:
  void run();
  bool openAgain();
  bool fill(std::vector<std::int16_t>& samples, double* waitUntil);
  void waitForWork(bool forDevice, double untilSeconds);
  void dropPcm();
  bool reshape(bool forKeying);
  void wake();

  std::string device;
  _snd_pcm* pcm = nullptr;
  std::uint32_t rate = 48000;
  // Set by the audio thread when it shapes the device anew; read by anyone.
  std::atomic<unsigned long> period{0}, buffer{0};
  std::unique_ptr<StreamTimeline> timeline;
  std::mutex mutex;
  std::condition_variable wakeUp;
  int wakeFd = -1;  // the trainer wakes the thread's poll()
  bool resume = false, quit = false;
  bool lost = false, wanted = false;  // the device is gone; sounds want it back
  bool keyingWanted = false;
  std::atomic<bool> dropRequested{false};
  // The audio thread's own.
  std::atomic<bool> shapedForKeying{false};
  std::atomic<bool> awaitingTrainer{false};  // the thread waits for the next sound
  bool running = false;  // the PCM is prepared and fed
  double playStart = 0;  // for a device that takes samples faster than it plays them
  std::uint64_t framesWritten = 0;
  std::thread thread;
};

}  // namespace landline
