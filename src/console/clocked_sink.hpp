#pragma once

#include <cstdint>
#include <vector>

#include "console/sound_sink.hpp"
#include "console/time_source.hpp"

namespace landline {

// A sink that plays nothing and keeps the speaker's pace with a clock: over the system clock
// it is the NullSink of machines without sound, over a VirtualClock the VirtualSink of tests.
class ClockedSink : public SoundSink {
 public:
  struct Entry {
    enum class Kind { Sound, Stop } kind = Kind::Sound;
    SoundSegment segment;
    double startSeconds = 0;         // when it starts (Stop: when everything was cut)
    std::uint64_t startPeriods = 0;  // periods since the sink's stream began, when joined
    bool joined = false;             // started exactly at the end of the previous sound
  };

  ClockedSink(TimeSource& source, bool withLog) : clock(source), keepLog(withLog) {}

  void enqueue(const SoundSegment& segment) override;
  void stop() override;
  bool readyForNext() override;
  bool idle() override;
  double readyDeadline() override;
  double idleDeadline() override;

  double endSeconds() const;
  std::vector<Entry> log;

 private:
  TimeSource& clock;
  bool keepLog;
  double anchorSeconds = 0;         // start of the current run of joined sounds
  std::uint64_t anchorPeriods = 0;  // periods since the stream began, at the anchor
  std::uint64_t runPeriods = 0;     // periods queued since the anchor
};

}  // namespace landline
