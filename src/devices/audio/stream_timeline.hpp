#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "console/clocked_sink.hpp"
#include "console/sound_sink.hpp"
#include "devices/audio/sink_support.hpp"
#include "console/audio/square_renderer.hpp"
#include "devices/clock/system_clock.hpp"

namespace landline {

// What the trainer and an audio thread share about one stream: the timeline, when its end
// will have been heard, whether the device may pause, and the eventfd that wakes the
// trainer's poll() when readyForNext or idle comes true. A device that fails or stalls hands
// the pace over to the clock, so the program goes on silently until it is opened again.
class StreamTimeline {
 public:
  // Told, under the timeline's lock, when each segment's start and each stop will be heard:
  // a segment when its first sample is rendered (the device's delay before it is heard), a
  // stop when it is made. A device that plays out what it has taken when stopped (its stop
  // drops only what it holds beyond) says so with keepsRendered.
  using Hear = std::function<void(const HeardSound&)>;
  StreamTimeline(SystemClock& clock, std::uint32_t sampleRate, Hear hear = {},
                 bool keepsRendered = false);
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

  // Audio side. While keying, a sound that does not join the timeline starts, and a stop
  // cuts, `leadSeconds` after it comes (no sooner than the device can play it): both edges of
  // a key with the same delay, behind what the device already holds, and the device keeps
  // running meanwhile. 0 turns it off. The device is taken as set up anew, unless it goes on
  // as it was (the lead only refined).
  void placeAhead(double leadSeconds, bool setUpAnew = true);
  // A new stream is being set up for the device: its first render is awaited from now, so
  // that the quiet since the last stream went is not taken for a stall.
  void streamStarting();
  // Samples of the timeline not yet rendered.
  std::uint64_t samplesLeft();
  // heardAfterSeconds: how long until the last of these frames is heard, as the placement of
  // key edges reckons it; hearLaterSeconds: how much later than that they truly reach the
  // device, for what the heard log tells.
  void render(std::int16_t* out, std::size_t frames, double heardAfterSeconds,
              double hearLaterSeconds = 0);
  void noteRequest(std::size_t frames);
  // Whether the device may pause now (nothing queued and all of it heard a while ago); if so,
  // the timeline counts it as paused until the next enqueue.
  bool mayPause();
  // While keying: whether the device may rest, the last sound heard `quietSeconds` ago; if
  // so it counts as paused until the next enqueue, which says to resume it. The edges that
  // come before it renders again are placed the lead after they came, as if it had kept
  // running; its first render lines them up with silence before them, or, when it starts
  // later than the lead allows, puts them all that much later, each tone its length.
  bool mayRest(double quietSeconds);
  // The device is gone (why, in a few words): from now on the clock keeps the pace.
  void fail(const std::string& reason);
  // The device failed or stalled and has not been opened again since.
  bool deviceLost();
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
  bool lateLocked(double now) const;
  double renderedByLocked(double now) const;
  double heardEndLocked(double now) const;
  std::uint64_t sampleAheadLocked(double now) const;
  double heardAtLocked(std::uint64_t sample) const;
  void hearLocked(const SoundSegment& segment, double atSeconds);
  void hearSilenceLocked(double atSeconds);

  SystemClock& clock;
  std::mutex mutex;
  SquareRenderer renderer;
  ClockedSink fallback;
  EventFd wakeEvent{"the audio thread"};
  bool paused = true;
  bool failed = false;
  bool recovered = false;   // failed, and a new stream waits for the next sound
  bool cameBack = false;    // a device lost was opened again
  std::string lostBecause;  // the first loss, once there was one
  bool readySignaled = true, idleSignaled = true;
  double idleAtSeconds = 0;      // when the last sound rendered will have been heard
  double lastRenderSeconds = 0;  // the audio side's last sign of life while playing
  double aheadSeconds = 0;       // placeAhead's lead; 0: at once
  bool mapped = false;           // the last render told when a sample is heard:
  double mapSeconds = 0;         //   sample mapSample at mapSeconds
  std::uint64_t mapSample = 0;
  double hearLater = 0;
  bool rested = false;        // paused by mayRest, not yet woken
  bool waking = false;        // woken from a rest, on the mapping it was given then
  std::uint64_t silentLead = 0;  // samples of silence the device plays before the timeline
  double wokeLateSeconds = 0;  // how much later than the lead the edges go since a late start
  Hear hear;
  bool keepsRendered;
  // Segments queued and not yet rendered, by their first sample: told as heard once rendered.
  std::deque<std::pair<std::uint64_t, SoundSegment>> toHear;
};

}  // namespace landline
