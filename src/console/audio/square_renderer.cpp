#include "console/audio/square_renderer.hpp"

#include <algorithm>
#include <cmath>

namespace landline {

namespace {

// Integral of the unit square wave (+1 for the first half cycle, -1 for the second) from
// phase 0 to phase x, in cycles: a triangle wave.
double squareIntegral(double x) {
  double f = x - std::floor(x);
  return f < 0.5 ? f : 1.0 - f;
}

double fraction(double x) {
  return x - std::floor(x);
}

}  // namespace

SquareRenderer::SquareRenderer(std::uint32_t sampleRate) : rate(sampleRate) {}

std::uint64_t SquareRenderer::boundarySample(std::uint64_t anchor, std::uint64_t periods,
                                             std::uint32_t sampleRate) {
  // Whole seconds of the timer first, so that the product never overflows.
  std::uint64_t seconds = periods / kTimerHz, rest = periods % kTimerHz;
  return anchor + seconds * kPeriodCounts * sampleRate +
         rest * kPeriodCounts * sampleRate / kTimerHz;
}

std::uint64_t SquareRenderer::marginSamples() const {
  std::uint64_t twoPeriods = (2 * kPeriodCounts * rate + kTimerHz - 1) / kTimerHz;
  return std::max<std::uint64_t>(twoPeriods, largestFrames);
}

void SquareRenderer::enqueueAt(const SoundSegment& segment, std::uint64_t sample) {
  sample = std::max(sample, renderedSamples);
  bool joined = hasTail && tailEnd >= sample;
  if (!joined) {
    anchorSample = sample;
    anchorPeriods = 0;
    tailEnd = sample;
  }
  // Above half the sample rate a tone cannot be carried: it is played as silence.
  double hz = segment.squareHz > 0 && segment.squareHz < rate / 2.0 ? segment.squareHz : 0;
  anchorPeriods += segment.periods;
  Placed p;
  p.squareHz = hz;
  p.startSample = tailEnd;
  p.endSample = boundarySample(anchorSample, anchorPeriods, rate);
  // A repeated tone goes on in phase, so that it does not click at the join.
  p.startPhase = joined && hz > 0 && hz == tailHz ? tailPhase : 0;
  segments.push_back(p);
  hasTail = true;
  tailEnd = p.endSample;
  tailHz = hz;
  tailPhase = fraction(p.startPhase + static_cast<double>(p.endSample - p.startSample) * hz / rate);
}

void SquareRenderer::stop() {
  segments.clear();
  hasTail = false;
  tailHz = 0;
}

void SquareRenderer::cutAt(std::uint64_t sample) {
  if (sample <= renderedSamples) {
    stop();
    return;
  }
  if (!hasTail || tailEnd <= sample) return;
  while (!segments.empty() && segments.back().startSample >= sample) segments.pop_back();
  if (!segments.empty()) segments.back().endSample = std::min(segments.back().endSample, sample);
  // What joins the cut timeline is counted from the cut.
  tailEnd = anchorSample = sample;
  anchorPeriods = 0;
  tailHz = 0;
}

void SquareRenderer::seek(std::uint64_t sample) {
  if (sample < renderedSamples || !hasTail || tailEnd <= sample) stop();
  renderedSamples = sample;
}

void SquareRenderer::render(std::int16_t* out, std::size_t frames) {
  largestFrames = std::max(largestFrames, frames);
  std::size_t i = 0;
  while (i < frames) {
    while (!segments.empty() && segments.front().endSample <= renderedSamples) segments.pop_front();
    if (segments.empty()) {
      std::fill(out + i, out + frames, std::int16_t{0});
      renderedSamples += frames - i;
      return;
    }
    const Placed& s = segments.front();
    if (s.startSample > renderedSamples) {  // silence until a sound placed later
      std::size_t gap = static_cast<std::size_t>(
          std::min<std::uint64_t>(frames - i, s.startSample - renderedSamples));
      std::fill(out + i, out + i + gap, std::int16_t{0});
      i += gap;
      renderedSamples += gap;
      continue;
    }
    std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(frames - i, s.endSample - renderedSamples));
    if (s.squareHz == 0) {
      std::fill(out + i, out + i + n, std::int16_t{0});
    } else {
      // Each sample is the exact mean of the ideal square wave over the sample's interval,
      // which keeps high tones from folding back as whistles.
      double cyclesPerSample = s.squareHz / rate;
      double a =
          s.startPhase + static_cast<double>(renderedSamples - s.startSample) * cyclesPerSample;
      double fa = squareIntegral(a);
      for (std::size_t k = 0; k < n; ++k) {
        double b = s.startPhase +
                   static_cast<double>(renderedSamples + k + 1 - s.startSample) * cyclesPerSample;
        double fb = squareIntegral(b);
        // Rounded half away from zero, as lround does, without its call per sample.
        double v = (fb - fa) / cyclesPerSample * kPeak;
        out[i + k] = static_cast<std::int16_t>(v + (v < 0 ? -0.5 : 0.5));
        fa = fb;
      }
    }
    i += n;
    renderedSamples += n;
  }
}

}  // namespace landline
