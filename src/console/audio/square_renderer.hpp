#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "console/sound_sink.hpp"

namespace landline {

// Turns the speaker's timeline into samples. Every boundary is placed from the whole number of
// speaker periods since the timeline's anchor, never by adding up lengths, so nothing drifts
// and consecutive sounds join to the sample. Knows no device, clock or thread.
class SquareRenderer {
 public:
  static constexpr double kAmplitude = 0.3;    // of full scale: loud enough, never harsh
  static constexpr std::int16_t kPeak = 9830;  // kAmplitude * 32767, rounded
  static constexpr std::uint64_t kPeriodCounts = 2048;
  static constexpr std::uint64_t kTimerHz = 1193182;

  explicit SquareRenderer(std::uint32_t sampleRate);

  // The sample of a boundary `periods` speaker periods after the anchor sample.
  static std::uint64_t boundarySample(std::uint64_t anchorSample, std::uint64_t periods,
                                      std::uint32_t sampleRate);

  // Appends a segment behind the timeline; when the timeline has already run out, it starts
  // at the render position and becomes the new anchor.
  void enqueue(const SoundSegment& segment) { enqueueAt(segment, renderedSamples); }
  // The same, except that a segment that does not join the timeline starts at `sample` (or at
  // the render position, if that is later), after silence: a device that renders in sequence
  // places a sound at a chosen moment.
  void enqueueAt(const SoundSegment& segment, std::uint64_t sample);
  // Drops everything: silence from the next sample rendered on.
  void stop();
  // Ends the timeline at `sample` (at once, if that is already rendered): a stop at a chosen
  // moment.
  void cutAt(std::uint64_t sample);
  // Renders on from `sample`, forward or back; what is queued is dropped unless it ends after
  // it (a device writing at absolute positions skips ahead over a gap, or back over a cut).
  void seek(std::uint64_t sample);
  bool hasTimeline() const { return hasTail; }
  // The next `frames` samples; zeros where nothing is queued.
  void render(std::int16_t* out, std::size_t frames);

  std::uint32_t sampleRate() const { return rate; }
  std::uint64_t position() const { return renderedSamples; }  // samples rendered so far
  bool busy() const { return hasTail && tailEnd > renderedSamples; }
  std::uint64_t endSample() const { return tailEnd; }  // where the last segment queued ends
  std::uint64_t samplesLeft() const { return busy() ? tailEnd - renderedSamples : 0; }
  // What must still be unrendered for the next render request to be covered: two speaker
  // periods, or the largest request the device has made, whichever is more.
  std::uint64_t marginSamples() const;
  bool readyForNext() const { return samplesLeft() <= marginSamples(); }
  std::size_t largestRequest() const { return largestFrames; }
  // The device asked for this many samples at once (it may be served in several renders).
  void noteRequest(std::size_t frames) {
    largestFrames = frames > largestFrames ? frames : largestFrames;
  }

  struct Placed {
    double squareHz;  // 0: silence (also for tones the sample rate cannot carry)
    std::uint64_t startSample, endSample;
    double startPhase;  // in cycles, 0..1
  };
  const std::deque<Placed>& queued() const { return segments; }

 private:
  std::uint32_t rate;
  std::uint64_t renderedSamples = 0;
  std::uint64_t anchorSample = 0;
  std::uint64_t anchorPeriods = 0;  // periods queued since the anchor
  bool hasTail = false;
  std::uint64_t tailEnd = 0;
  double tailHz = 0;
  double tailPhase = 0;  // phase at tailEnd, to carry into a repeated tone
  std::size_t largestFrames = 0;
  std::deque<Placed> segments;
};

}  // namespace landline
