#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "devices/audio/sink_support.hpp"
#include "devices/audio/sound_devices.hpp"
#include "devices/audio/stream_timeline.hpp"

struct pa_threaded_mainloop;
struct pa_mainloop_api;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_server_info;
struct pa_sink_info;

namespace landline {

// The speaker through a PulseAudio playback stream (asynchronous API, its own mainloop
// thread). Every sound is written at an absolute position of the stream, whose play position
// moves with real time (no prebuffering): a sound that finds the speaker idle is placed a
// fixed lead after the moment it comes, a stop is written over what follows the same lead
// after it, and consecutive sounds join to the sample. The trainer is woken by deadlines of
// the stream's clock, not by the server's requests.
//
// The stream exists only while sounds are played (and a moment after): a connected stream,
// even corked, keeps the server waking at its latency. For practice it asks for a buffer of
// about a second (the server runs the sink some 200 ms ahead and seldom asks for more), which
// costs the server little; only while keying does it ask for the small one a hand key needs.
// When the stream or the server is lost, the clock keeps the pace and the stream is opened
// again, at most once a second while sounds are played or a key is worked; at most one of
// its streams is on the server at any moment.
class PulseSink : public SoundSink {
 public:
  struct Options {
    std::uint32_t sampleRate = 48000;
    double connectTimeoutSeconds = 2.0;
    double holdSeconds = 1.5;  // the stream is kept this long after the last sound
    OpenWait wait;             // how the opening waits for the server; empty: a plain poll
    // For tests: a null sink taken for one that rewinds, to see the rewind path's edges on
    // the stream's own timing (its monitor still records the first rendering).
    bool takeSinkAsRewinding = false;
  };
  // Throws std::runtime_error when no server answers in time; never starts one.
  PulseSink(SystemClock& systemClock, Options options);
  explicit PulseSink(SystemClock& systemClock) : PulseSink(systemClock, Options{}) {}
  ~PulseSink() override;
  PulseSink(const PulseSink&) = delete;
  PulseSink& operator=(const PulseSink&) = delete;

  void enqueue(const SoundSegment& segment) override;
  void stop() override;
  bool readyForNext() override;
  bool idle() override;
  double readyDeadline() override;
  double idleDeadline() override;
  std::string lossReport() override;
  void keying(bool on) override;

  // Recorded: a key edge is written a sink latency and a few ms ahead of the play position,
  // where no sample already rendered needs taking back (what a null sink's monitor and
  // PipeWire, which never rewinds, play). Rewind: PulseAudio on a hardware sink with timer
  // scheduling takes back what it rendered, so edges go 5 ms ahead behind a large buffer.
  enum class Path { Recorded, Rewind };
  struct Stats {
    std::uint32_t tlengthBytes = 0, minreqBytes = 0, prebufBytes = 0;
    unsigned underflows = 0;  // the stream ran dry other than at a silence left unwritten
    unsigned streamsOpened = 0;
    bool failed = false;
    bool connected = false;
    bool pipewire = false;
    Path path = Path::Recorded;
    double leadSeconds = 0;        // a sound from idle is heard this long after it came
    double sinkLatencySeconds = 0; // what the server renders ahead of the play position
    double heardAfterDrawnSeconds = 0;  // PipeWire: two graph cycles
    // For each key edge or stop written while keying: how far its first frame lay ahead of
    // the play position the server reported just after the write.
    std::vector<double> edgeAheadSeconds;
  };
  Stats stats();

  struct Buffer {
    std::uint32_t tlengthMs, minreqMs;
    double horizonSeconds;  // how far ahead of the play position sound is written
  };

 private:
  bool rewinds() const;
  const Buffer& buffer() const;
  double refillSeconds() const;
  bool skipsSilence(std::uint64_t frame) const;
  static void onContextState(pa_context* c, void* self);
  static void onServerInfo(pa_context* c, const pa_server_info* info, void* self);
  static void onSinkInfo(pa_context* c, const pa_sink_info* info, int eol, void* self);
  static void onStreamState(pa_stream* s, void* self);
  static void onLeavingState(pa_stream* s, void* self);
  static void onWrite(pa_stream* s, std::size_t bytes, void* self);
  static void onUnderflow(pa_stream* s, void* self);
  static void onTiming(pa_stream* s, int success, void* self);
  static void onTimingRetry(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                            void* self);
  static void onEdgeTiming(pa_stream* s, int success, void* self);
  static void onTimer(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                      void* self);

  // All of these run with the mainloop lock held.
  void openContext();
  void openStream();
  void dropStream();
  void dropContext();
  void failNow(const std::string& reason);
  void tryAgain(double now);
  void placePending(double now);
  void writeAhead(double now);
  void writeFrames(std::uint64_t frame, const std::int16_t* samples, std::size_t frames);
  void noteEdge(std::uint64_t frame);
  void armTimer(double atSeconds);
  void service(double now);
  void signal();
  double frameAt(double seconds) const { return (seconds - originSeconds) * rate; }
  double timeAt(double frame) const { return originSeconds + frame / rate; }
  double heardAt(double frame) const { return timeAt(frame) + heardAfterDrawnSeconds; }
  double marginSeconds() const;
  double joinLeadSeconds() const;
  double stopLeadSeconds() const;
  bool positioned() const { return streamReady && originKnown; }

  SystemClock& clock;
  Options options;
  double rate;
  SquareRenderer renderer;
  ClockedSink fallback;
  std::vector<SoundSegment> pending;  // sounds waiting for the stream to be placed
  // The pace of the pending sounds, as if each had started when it came: the trainer is not
  // held by a stream that is slow to start.
  std::vector<double> pendingStarts;
  double pendingEnd = 0;
  std::vector<std::int16_t> scratch;
  EventFd wake{"PulseAudio"};

  pa_threaded_mainloop* loop = nullptr;
  pa_mainloop_api* api = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  // A stream given up before the server answered its creation: the server makes it once it
  // answers, and it is taken down then. No other is opened meanwhile.
  pa_stream* leaving = nullptr;
  pa_time_event* timer = nullptr;
  double timerAt = 0;

  bool contextReady = false;
  bool serverKnown = false, sinkKnown = false;
  bool pipewire = false, hardwareSink = false, dynamicLatency = false;
  bool keyingMode = false;
  bool streamForKeying = false;  // what the connected stream was made for
  bool streamReady = false;
  double streamDeadline = 0;  // a stream not ready by then has failed
  bool originKnown = false;
  double originSeconds = 0;  // when frame 0 of the stream is heard
  unsigned timingReplies = 0;
  std::int64_t firstReadIndex = -1;  // PipeWire: the read index before the stream runs
  // PipeWire: how much later a frame is heard than the clock above (by which sounds are
  // placed) gives. Its server takes a graph cycle's frames at the cycle's start and the graph
  // plays them in the cycle after, so the frame the read index has just reached is heard two
  // cycles later.
  double heardAfterDrawnSeconds = 0;
  double sinkLatencySeconds = 0;
  double leadSeconds = 0;
  std::uint64_t writtenEnd = 0;  // frames written so far reach this far
  // Where silences were left unwritten at writtenEnd: the server may run dry there by
  // design, which is told apart from the stream running out of sound.
  std::deque<std::uint64_t> holeStarts;
  double lastSoundEnd = 0;       // when the last sound ends (for letting the stream go)

  bool failed = false;
  bool cameBack = false;
  std::string lostBecause;
  double nextAttemptSeconds = 0;
  bool opening = true;  // the constructor waits: losses are its business
  unsigned underflows = 0;
  unsigned streamsOpened = 0;
  std::vector<double> edgeAhead;
  std::vector<std::uint64_t> edgesAwaitingTiming;
};

}  // namespace landline
