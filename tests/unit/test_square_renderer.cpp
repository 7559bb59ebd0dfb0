#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/sound_devices.hpp"
#include "devices/square_renderer.hpp"
#include "devices/stream_timeline.hpp"

namespace landline {
namespace {

constexpr std::int16_t P = SquareRenderer::kPeak;

SoundSegment tone(double squareHz, std::uint32_t periods) {
  SoundSegment s;
  s.frequencyHz = 1;
  s.periods = periods;
  s.squareHz = squareHz;
  return s;
}

std::vector<std::int16_t> renderAll(SquareRenderer& r, std::size_t frames, std::size_t chunk) {
  std::vector<std::int16_t> out(frames);
  for (std::size_t i = 0; i < frames; i += chunk)
    r.render(out.data() + i, std::min(chunk, frames - i));
  return out;
}

struct BoundaryCase {
  std::uint64_t anchor, periods;
  std::uint32_t rate;
  std::uint64_t sample;
};

TEST(SquareRenderer, BoundarySamples) {
  const BoundaryCase cases[] = {
      {0, 1, 48000, 82},
      {0, 33, 48000, 2718},
      {0, 1193182, 48000, 98304000},  // exactly 2048 s
      {7, 1000000, 44100, 75694075},
      {0, 597, 8000, 8197},
      {0, 6553500000ull, 48000, 539930424696ull},
      {123, 1ull << 40, 48000, 90586675844119ull},  // no overflow
  };
  for (const auto& c : cases)
    EXPECT_EQ(SquareRenderer::boundarySample(c.anchor, c.periods, c.rate), c.sample)
        << c.anchor << " + " << c.periods << " periods at " << c.rate;
}

// Thousands of tones and silences of awkward lengths, rendered in awkward chunks: every
// boundary is where the total of periods puts it, and the samples agree.
TEST(SquareRenderer, LongSequenceHasNoDrift) {
  SquareRenderer r(48000);
  std::uint32_t seed = 12345;
  std::uint64_t totalPeriods = 0;
  std::vector<std::uint64_t> ends;
  for (int i = 0; i < 1000; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::uint32_t periods = 1 + (seed >> 16) % 300;
    r.enqueue(tone(i % 2 ? 0 : 37.0004, periods));
    totalPeriods += periods;
    ends.push_back(SquareRenderer::boundarySample(0, totalPeriods, 48000));
  }
  ASSERT_EQ(r.queued().size(), ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) {
    ASSERT_EQ(r.queued()[i].endSample, ends[i]) << i;
    ASSERT_EQ(r.queued()[i].startSample, i ? ends[i - 1] : 0) << i;
  }
  std::vector<std::int16_t> out = renderAll(r, ends.back() + 100, 997);
  for (std::size_t i = 0; i < ends.size(); ++i) {
    std::uint64_t start = i ? ends[i - 1] : 0, end = ends[i];
    if (i % 2 == 0) {
      ASSERT_EQ(out[start], P) << "tone " << i << " starts at phase 0";
      ASSERT_NE(out[end - 1], 0) << "tone " << i << " lasts to its end";
    } else {
      for (std::uint64_t k = start; k < end; ++k) ASSERT_EQ(out[k], 0) << "silence " << i;
    }
  }
  for (std::size_t k = ends.back(); k < out.size(); ++k) ASSERT_EQ(out[k], 0);
  EXPECT_FALSE(r.busy());
}

struct AverageCase {
  double squareHz;
  std::vector<std::int16_t> first;
};

TEST(SquareRenderer, SamplesAreTheMeanOfTheSquareWave) {
  const std::int16_t third = 3277;  // P / 3, rounded
  const AverageCase cases[] = {
      {12000, {P, P, -P, -P, P, P, -P, -P}},
      {16000, {P, 0, -P, P, 0, -P}},
      {18000, {P, -third, -third, P, -P, third, third, -P, P}},
      {1000, std::vector<std::int16_t>(24, P)},
      {24000, {0, 0, 0, 0}},  // half the sample rate and above: silence
      {1193180.0 / 36, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SquareRenderer r(48000);
    r.enqueue(tone(c.squareHz, 100));
    std::vector<std::int16_t> out = renderAll(r, c.first.size(), 5);
    EXPECT_EQ(out, c.first) << c.squareHz << " Hz";
  }
  SquareRenderer r(48000);
  r.enqueue(tone(1193180.0 / 50, 1000));  // a high tone: no offset builds up
  std::vector<std::int16_t> out = renderAll(r, 48000, 480);
  long sum = 0;
  for (auto v : out) sum += v;
  EXPECT_LT(std::abs(sum / 48000.0), P / 100.0);
}

TEST(SquareRenderer, RepeatedToneContinuesItsPhase) {
  SquareRenderer split(48000), whole(48000), changed(48000);
  split.enqueue(tone(600.3, 100));
  split.enqueue(tone(600.3, 57));
  whole.enqueue(tone(600.3, 157));
  EXPECT_EQ(renderAll(split, 13000, 333), renderAll(whole, 13000, 512));

  changed.enqueue(tone(600.3, 100));
  changed.enqueue(tone(700.1, 57));
  std::vector<std::int16_t> out = renderAll(changed, 13000, 333);
  EXPECT_EQ(out[SquareRenderer::boundarySample(0, 100, 48000)], P)
      << "a new tone starts at phase 0";
}

TEST(SquareRenderer, IdleTimelineReanchorsAtTheRenderPosition) {
  SquareRenderer r(48000);
  r.enqueue(tone(1000, 10));  // 823 samples
  renderAll(r, 823, 823);
  EXPECT_FALSE(r.busy());
  r.enqueue(tone(1000, 10));  // ends exactly where rendering stands: joins
  EXPECT_EQ(r.queued().back().startSample, 823u);
  EXPECT_EQ(r.queued().back().endSample, SquareRenderer::boundarySample(0, 20, 48000));
  renderAll(r, 1000, 100);  // runs out and renders silence past its end
  r.enqueue(tone(1000, 10));
  EXPECT_EQ(r.queued().back().startSample, 1823u);
  EXPECT_EQ(r.queued().back().endSample, SquareRenderer::boundarySample(1823, 10, 48000));
  std::int16_t first;
  r.render(&first, 1);
  EXPECT_EQ(first, P);
}

TEST(SquareRenderer, StopSilencesAtOnce) {
  SquareRenderer r(48000);
  r.enqueue(tone(1000, 1000));
  renderAll(r, 100, 100);
  r.stop();
  EXPECT_FALSE(r.busy());
  EXPECT_EQ(r.samplesLeft(), 0u);
  std::vector<std::int16_t> out = renderAll(r, 500, 100);
  EXPECT_EQ(out, std::vector<std::int16_t>(500, 0));
  r.enqueue(tone(1000, 10));
  EXPECT_EQ(r.queued().back().startSample, 600u);
}

TEST(SquareRenderer, ReadyOnceWhatIsLeftFitsTheMargin) {
  SquareRenderer r(48000);
  EXPECT_EQ(r.marginSamples(), 165u);  // two speaker periods, rounded up
  r.enqueue(tone(1000, 100));          // 8238 samples
  EXPECT_FALSE(r.readyForNext());
  renderAll(r, 8238 - 165, 8238 - 165);
  EXPECT_EQ(r.marginSamples(), 8238u - 165);  // the largest request counts
  EXPECT_TRUE(r.readyForNext());

  SquareRenderer s(48000);
  s.enqueue(tone(1000, 100));
  renderAll(s, 8238 - 166, 480);
  EXPECT_EQ(s.samplesLeft(), 166u);
  EXPECT_TRUE(s.readyForNext());  // 166 <= 480
  SquareRenderer t(48000);
  t.enqueue(tone(1000, 100));
  renderAll(t, 8238 - 166, 1);
  EXPECT_FALSE(t.readyForNext());  // 166 > two periods
  renderAll(t, 1, 1);
  EXPECT_TRUE(t.readyForNext());
}

}  // namespace
}  // namespace landline

namespace landline {
namespace {

TEST(SoundDevices, ExplicitChoicesFailLoudlyAutoFallsBackToSilence) {
  SystemClock clock;
  // A server address where nothing answers, whatever runs on this machine.
  const char* saved = std::getenv("PULSE_SERVER");
  std::string savedValue = saved ? saved : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/landline-test/native", 1);
  EXPECT_THROW(makeSoundSink("pulse", clock), std::runtime_error);
  EXPECT_THROW(makeSoundSink("alsa:landline_no_such_device", clock), std::runtime_error);
  EXPECT_THROW(makeSoundSink("beeper", clock), std::runtime_error);
  EXPECT_NE(dynamic_cast<ClockedSink*>(makeSoundSink("null", clock).get()), nullptr);
  EXPECT_NE(makeSoundSink("auto", clock), nullptr);
  if (saved)
    setenv("PULSE_SERVER", savedValue.c_str(), 1);
  else
    unsetenv("PULSE_SERVER");
}

// The hand-over between the trainer and an audio thread, driven by hand.
TEST(SoundDevices, StreamTimelinePausesResumesAndFlushes) {
  SystemClock clock;
  StreamTimeline t(clock, 48000);
  std::vector<std::int16_t> chunk(480);
  EXPECT_TRUE(t.idle());
  EXPECT_TRUE(t.enqueue(tone(1000, 100))) << "a paused device is resumed";
  EXPECT_FALSE(t.enqueue(tone(1000, 100))) << "a running one is not";
  EXPECT_FALSE(t.readyForNext());
  EXPECT_FALSE(t.idle());
  t.noteRequest(chunk.size());
  for (int i = 0; i < 34; ++i) t.render(chunk.data(), chunk.size(), 0.01);  // 16320 of 16476
  EXPECT_TRUE(t.readyForNext()) << "what is left fits in one request";
  EXPECT_FALSE(t.idle());
  EXPECT_TRUE(t.stop()) << "the running device must drop what it holds";
  EXPECT_TRUE(t.idle());

  t.enqueue(tone(1000, 1));
  t.render(chunk.data(), chunk.size(), -1);  // heard a second ago: the hold is over too
  EXPECT_TRUE(t.idle());
  EXPECT_TRUE(t.mayPause());
  EXPECT_FALSE(t.stop()) << "a paused device holds nothing";
  EXPECT_TRUE(t.enqueue(tone(1000, 1)));

  EXPECT_EQ(t.lossReport(), "");
  t.fail("PulseAudio: Connection terminated");  // from now on the clock keeps the pace
  EXPECT_TRUE(t.stats().failed);
  EXPECT_EQ(t.lossReport(),
            "the sound was lost (PulseAudio: Connection terminated); the program went on "
            "silently at the same pace");
  t.enqueue(tone(1000, 1000));
  EXPECT_FALSE(t.readyForNext());
  EXPECT_GT(t.readyDeadline(), clock.nowSeconds() + 1.0);
  t.stop();
  EXPECT_TRUE(t.readyForNext());
}

// A device that failed and was opened again takes the next sound, behind the silence of what
// the clock still had to run, and the pace comes from the device again.
TEST(SoundDevices, StreamTimelineGoesBackToTheDeviceWhenItIsOpenedAgain) {
  SystemClock clock;
  StreamTimeline t(clock, 48000);
  std::vector<std::int16_t> chunk(48000);
  t.enqueue(tone(1000, 10));
  t.fail("ALSA: Input/output error");
  t.recover();
  t.fail("ALSA: No such device");  // the new stream failed before it was used: still on the clock
  EXPECT_FALSE(t.enqueue(tone(1000, 100)));
  EXPECT_TRUE(t.stats().failed);

  t.recover();
  EXPECT_TRUE(t.enqueue(tone(1000, 50))) << "the new stream starts paused and is resumed";
  EXPECT_FALSE(t.stats().failed);
  EXPECT_EQ(t.lossReport(),
            "the sound was lost (ALSA: Input/output error); the program went on silently at the "
            "same pace until the sound device could be opened again");
  t.noteRequest(480);
  t.render(chunk.data(), chunk.size(), 0.01);
  // Silence first, for what the clock had left at the hand-over: the 10 periods the device
  // had not played when it failed and the 100 played on the clock; then the 50 of tone.
  std::size_t firstSound = 0, lastSound = 0;
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    if (chunk[i] == 0) continue;
    if (firstSound == 0) firstSound = i;
    lastSound = i;
  }
  const double restSeconds = 110 * kSpeakerPeriodSeconds;
  EXPECT_LE(firstSound, static_cast<std::size_t>(restSeconds * 48000) + 2);
  EXPECT_GE(firstSound, static_cast<std::size_t>((restSeconds - 0.05) * 48000));
  EXPECT_NEAR(static_cast<double>(lastSound - firstSound), 50 * kSpeakerPeriodSeconds * 48000, 40);
}

}  // namespace
}  // namespace landline
