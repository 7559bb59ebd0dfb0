#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devices/audio/sound_devices.hpp"
#include "devices/audio/stream_timeline.hpp"

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_source;
struct spa_hook;

namespace landline {

// The speaker through PipeWire's own protocol: a playback stream whose real-time callback
// renders each graph cycle from the timeline, in sequence. Cheaper for the whole machine than
// the same stream through PipeWire's PulseAudio server, which wakes twice more each cycle.
// The stream exists only while sounds are played (and a moment after); practice asks for the
// graph's longest cycle, keying for a short one, with both key edges placed the same way
// ahead; a key still for a second rests the keying stream, where the graph then stops, and
// its next edge wakes it in time. A server lost leaves the clock keeping the pace, and is
// looked for again, at most once a second, while sounds are played.
class PipeWireSink : public SoundSink {
 public:
  struct Options {
    double connectTimeoutSeconds = 2.0;
    double holdSeconds = 1.5;  // the stream is kept this long after the last sound
    OpenWait wait;
  };
  // Throws std::runtime_error when no PipeWire server answers in time; never starts one.
  PipeWireSink(SystemClock& clock, Options options);
  ~PipeWireSink() override;
  PipeWireSink(const PipeWireSink&) = delete;
  PipeWireSink& operator=(const PipeWireSink&) = delete;

  void enqueue(const SoundSegment& segment) override;
  void stop() override;
  bool readyForNext() override { return timeline->readyForNext(); }
  bool idle() override { return timeline->idle(); }
  double readyDeadline() override { return timeline->readyDeadline(); }
  double idleDeadline() override { return timeline->idleDeadline(); }
  std::string lossReport() override { return timeline->lossReport(); }
  void keying(bool on) override;

  // Where a PipeWire server's socket is looked for; empty when there is none to try.
  static std::string socketPath();

  struct Impl;

 private:
  SystemClock& clock;
  Options options;
  std::unique_ptr<StreamTimeline> timeline;
  std::unique_ptr<Impl> impl;
};

}  // namespace landline
