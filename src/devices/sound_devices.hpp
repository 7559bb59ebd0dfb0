#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "console/clocked_sink.hpp"
#include "console/sound_sink.hpp"
#include "devices/square_renderer.hpp"
#include "devices/system_clock.hpp"

namespace landline {

// How the opening of a sound device waits for its answer: blocks until fd is readable or the
// deadline (the clock's seconds) has passed, whichever is first. It may throw, to end the
// program on a signal, as every other wait of the program does.
using OpenWait = std::function<void(int fd, double deadlineSeconds)>;

// What makeSoundSink took, as the user is told it.
struct SoundInUse {
  // "PulseAudio", "ALSA", "ALSA device NAME", "none (--audio null)", or, when auto found
  // no device, a few words saying so.
  std::string name;
  bool noneFound = false;  // auto found no device and plays silently
};

// The sound device chosen with --audio: "auto" (PulseAudio, else ALSA, else silence paced by
// the clock), "pulse", "alsa" (or "alsa:DEVICE"), "null". An explicit choice that cannot be
// opened throws std::runtime_error with a message for the user. Opening takes at most 2 s in
// all, however many devices are tried. inUse, when given, receives what was taken.
std::unique_ptr<SoundSink> makeSoundSink(const std::string& choice, SystemClock& clock,
                                         const OpenWait& wait = {}, SoundInUse* inUse = nullptr);

// Keeps audio libraries from printing anything on the terminal.
void quietAudioLibraries();

// What the trainer and an audio thread share about one stream: the timeline, when its end
// will have been heard, whether the device may pause, and the eventfd that wakes the
// trainer's poll() when readyForNext or idle comes true. A device that fails or stalls hands
// the pace over to the clock, so the program goes on silently until it is opened again.
class StreamTimeline {
 public:
  StreamTimeline(SystemClock& clock, std::uint32_t sampleRate);
  ~StreamTimeline();
  StreamTimeline(const StreamTimeline&) = delete;
  StreamTimeline& operator=(const StreamTimeline&) = delete;

  // Trainer side. enqueue returns true when the device is paused and must be resumed;
  // stop returns true when the device holds rendered sound that must be dropped.
  bool enqueue(const SoundSegment& segment);
  bool stop();
  bool readyForNext();
  bool idle();
  double readyDeadline();
  double idleDeadline();

  // Audio side. heardAfterSeconds: how long until the last of these frames is heard.
  void render(std::int16_t* out, std::size_t frames, double heardAfterSeconds);
  void noteRequest(std::size_t frames);
  // Whether the device may pause now (nothing queued and all of it heard a while ago); if so,
  // the timeline counts it as paused until the next enqueue.
  bool mayPause();
  // The device is gone (why, in a few words): from now on the clock keeps the pace.
  void fail(const std::string& reason);
  // The device works again (a stream opened anew, paused): the next sound is played on it,
  // behind the silence of what the clock still has to run, so the pace does not change.
  void recover();

  struct Stats {
    std::size_t largestRequest = 0;
    std::uint64_t marginSamples = 0;
    bool failed = false;
  };
  Stats stats();
  // See SoundSink::lossReport.
  std::string lossReport();

 private:
  void signal();
  bool stalledLocked(double now);

  SystemClock& clock;
  std::mutex mutex;
  SquareRenderer renderer;
  ClockedSink fallback;
  int wakeFd = -1;
  bool paused = true;
  bool failed = false;
  bool recovered = false;   // failed, and a new stream waits for the next sound
  bool cameBack = false;    // a device lost was opened again
  std::string lostBecause;  // the first loss, once there was one
  bool readySignaled = true, idleSignaled = true;
  double idleAtSeconds = 0;      // when the last sound rendered will have been heard
  double lastRenderSeconds = 0;  // the audio side's last sign of life while playing
};

}  // namespace landline
