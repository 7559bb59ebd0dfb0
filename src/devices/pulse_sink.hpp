#pragma once

#include <cstdint>
#include <string>

#include "devices/sound_devices.hpp"

struct pa_threaded_mainloop;
struct pa_mainloop_api;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_buffer_attr;
struct pa_sample_spec;

namespace landline {

// The speaker through a PulseAudio playback stream (asynchronous API, its own mainloop
// thread). The stream asks for a small buffer and is corked while nothing sounds. When the
// stream or the server is lost (a restart, a suspend), the clock keeps the pace and the
// stream is opened again, at most once a second while sounds are played, until it works.
class PulseSink : public SoundSink {
 public:
  struct Options {
    std::uint32_t sampleRate = 48000;
    std::uint32_t latencyMs = 40;     // target length of the server-side buffer
    std::uint32_t requestMs = 20;     // the least the server asks for at a time
    std::uint32_t maxLatencyMs = 80;  // how far it may grow when the machine cannot keep up
    double connectTimeoutSeconds = 2.0;
  };
  // Throws std::runtime_error when no server answers in time; never starts one.
  PulseSink(SystemClock& clock, Options options);
  explicit PulseSink(SystemClock& clock) : PulseSink(clock, Options{}) {}
  ~PulseSink() override;
  PulseSink(const PulseSink&) = delete;
  PulseSink& operator=(const PulseSink&) = delete;

  void enqueue(const SoundSegment& segment) override;
  void stop() override;
  bool readyForNext() override { return timeline.readyForNext(); }
  bool idle() override { return timeline.idle(); }
  double readyDeadline() override { return timeline.readyDeadline(); }
  double idleDeadline() override { return timeline.idleDeadline(); }
  std::string lossReport() override { return timeline.lossReport(); }

  struct Stats {
    std::uint32_t tlengthBytes = 0, minreqBytes = 0, prebufBytes = 0;
    std::size_t largestRequest = 0;
    std::uint64_t marginSamples = 0;
    unsigned underflows = 0;
    bool failed = false;
  };
  Stats stats();

 private:
  static void onContextState(pa_context* c, void* self);
  static void onStreamState(pa_stream* s, void* self);
  static void onWrite(pa_stream* s, std::size_t bytes, void* self);
  static void onUnderflow(pa_stream* s, void* self);
  static void onRetry(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);
  void close();
  static pa_buffer_attr bufferFor(std::uint32_t latencyMs, std::uint32_t minreqMs,
                                  const pa_sample_spec& format);
  // aheadSeconds: how long until the first of these frames is heard; below 0, the server's
  // timing says.
  void fill(pa_stream* s, std::size_t bytes, double aheadSeconds = -1);
  void startNow();
  // These run with the mainloop lock held.
  std::string startStream();
  void dropStream();
  void dropContext();
  void lost(pa_context* c);
  void scheduleReopen(double afterSeconds);
  void reopen();

  Options options;
  StreamTimeline timeline;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  pa_mainloop_api* api = nullptr;
  pa_time_event* retryTimer = nullptr;
  unsigned underflows = 0;
  bool corked = true;
  bool opened = false;     // the first stream worked: losing one is recovered from
  bool reopening = false;  // a new context or stream is on its way
  std::uint64_t lastAttemptMicros = 0;
};

}  // namespace landline
