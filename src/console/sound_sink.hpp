#pragma once

#include <cstdint>
#include <string>

#include "console/event_log.hpp"

namespace landline {

// Length of one speaker period: the PC timer's 65536/32 counts at 1193182 Hz.
inline constexpr double kSpeakerPeriodSeconds = 2048.0 / 1193182.0;

// What a sounder makes of a sound: nothing, a mark (closed from its start to its end), a
// click-down (closed from its start on) or a click-up (open from its start on).
enum class SounderCue : std::uint8_t { None, Mark, Close, Open };

// One sound as the speaker plays it.
struct SoundSegment {
  int frequencyHz = 0;        // as handed to playSound
  float durationTicks = 0;    // as handed to playSound
  std::uint32_t periods = 0;  // length in speaker periods
  double squareHz = 0;        // frequency of the square wave; 0 = silence
  SounderCue cue = SounderCue::None;
};

// The moment a sound reaches the ear: a segment's start, or (stop) the moment the silence after
// a cut is heard. Monotonic seconds.
struct HeardSound {
  SoundSegment segment;  // none for a stop
  double startSeconds = 0;
  bool stop = false;
};
using HeardLog = EventLog<HeardSound>;
using HeardListener = EventListener<HeardSound>;

// Plays a timeline of segments back to back. Implementations keep the timeline in whole
// speaker periods from the start of the stream, so boundaries never drift.
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  // Appends a segment: it starts the moment the timeline's last one ends, or now when idle.
  virtual void enqueue(const SoundSegment& segment) = 0;
  // Silence at once; everything queued is dropped.
  virtual void stop() = 0;
  // True when what is left of the timeline, beyond what the device already holds, is within
  // two speaker periods (the speaker's "all but ended").
  virtual bool readyForNext() = 0;
  // True when nothing sounds any more.
  virtual bool idle() = 0;
  // Monotonic time at which readyForNext (or idle) will hold if nothing changes, when the
  // sink can tell; +inf when it wakes the waiter through a descriptor instead.
  virtual double readyDeadline() = 0;
  virtual double idleDeadline() = 0;
  // Once the device was lost while the program ran: a sentence saying so and why, for the
  // user after the terminal is given back. Empty while nothing was lost.
  virtual std::string lossReport() { return {}; }
  // While on, sounds come at moments nobody can know ahead (a hand key) and each must be heard
  // at once, with the same small delay for its start and for a stop. Off, the timeline is
  // known a sound ahead and a longer delay costs nothing. A device may ask for a low latency
  // only while this is on.
  virtual void keying(bool) {}

  // When each segment enqueued is heard, in their order, each noted as soon as the sink knows
  // it (ahead of the moment where its stream clock allows), from its stream clock where it has
  // one. What must move with the sound (a sounder, text read as it is heard) listens here, not
  // to the hand-over. A stop is noted with the moment its silence is heard, which may come
  // before starts noted already: those are not heard. While the device is lost, the sounds
  // are noted where the clock that keeps the pace gets to them.
  const HeardLog& heardLog() const { return heard; }

 protected:
  void noteHeard(const SoundSegment& segment, double startSeconds) {
    heard.note({segment, startSeconds, false});
  }
  void noteSilenceHeard(double atSeconds) { heard.note({SoundSegment{}, atSeconds, true}); }
  void noteHeard(const HeardSound& sound) { heard.note(sound); }

 private:
  HeardLog heard;
};

}  // namespace landline
