#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "devices/audio/sound_devices.hpp"
#include "console/audio/square_renderer.hpp"
#include "devices/audio/stream_timeline.hpp"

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

// Where the first and last non-zero samples of a rendering lie.
std::pair<std::size_t, std::size_t> soundSpan(const std::vector<std::int16_t>& out) {
  std::size_t first = out.size(), last = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == 0) continue;
    first = std::min(first, i);
    last = i;
  }
  return {first, last + 1};
}

// A device that renders in sequence places a sound at a chosen sample and cuts it at another;
// what joins the timeline joins, and what is already rendered is not taken back.
TEST(SquareRenderer, PlacesAndCutsAtChosenSamples) {
  struct Case {
    const char* what;
    std::uint64_t rendered, startAt, cutAt;  // cutAt 0: no cut
    std::size_t first, end;
  };
  const Case cases[] = {
      {"a start ahead comes after silence", 100, 600, 0, 600, 600 + 8238},
      {"a start already passed comes at once", 100, 50, 0, 100, 100 + 8238},
      {"a cut ahead ends the tone there", 0, 200, 1200, 200, 1200},
      {"without a cut the whole tone", 0, 0, 0, 0, 8238},
  };
  for (const Case& c : cases) {
    SquareRenderer r(48000);
    renderAll(r, c.rendered, 50);
    r.enqueueAt(tone(1000, 100), c.startAt);  // 8238 samples
    if (c.cutAt) r.cutAt(c.cutAt);
    std::vector<std::int16_t> out = renderAll(r, 12000, 480);
    out.insert(out.begin(), c.rendered, std::int16_t{0});
    auto [first, end] = soundSpan(out);
    EXPECT_EQ(first, c.first) << c.what;
    EXPECT_EQ(end, c.end) << c.what;
  }

  SquareRenderer r(48000);
  r.enqueueAt(tone(1000, 100), 500);
  r.enqueueAt(tone(0, 10), 1000);  // the first still sounds there: joins behind it
  EXPECT_EQ(r.queued().back().startSample, 500u + 8238);
  r.cutAt(300);
  EXPECT_TRUE(r.queued().empty()) << "a cut before a sound starts leaves nothing of it";
  r.enqueueAt(tone(1000, 10), 300);  // at the cut: counted from the cut, not the old anchor
  EXPECT_EQ(r.queued().back().startSample, 300u);
  EXPECT_EQ(r.queued().back().endSample, SquareRenderer::boundarySample(300, 10, 48000));
  renderAll(r, 400, 400);
  r.cutAt(350);  // already rendered up to here: silence from the next sample
  EXPECT_FALSE(r.hasTimeline());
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

// While keying, a key-down and a key-up both land the lead ahead of what the device holds,
// and the device is neither dropped nor paused.
TEST(SoundDevices, StreamTimelinePlacesKeyEdgesTheLeadAhead) {
  SystemClock clock;
  StreamTimeline t(clock, 48000);
  std::vector<std::int16_t> chunk(480);
  t.placeAhead(0.5);
  double r0 = clock.nowSeconds();
  t.render(chunk.data(), chunk.size(), 0.01);  // the device holds 10 ms, the first heard now
  double r1 = clock.nowSeconds();
  double a = clock.nowSeconds();
  t.enqueue(tone(1000, 20000));  // key-down
  double b = clock.nowSeconds();
  while (clock.nowSeconds() < b + 0.005) {
  }
  double c = clock.nowSeconds();
  EXPECT_FALSE(t.stop()) << "the key-up is a cut ahead, not a drop";
  double d = clock.nowSeconds();
  EXPECT_FALSE(t.mayPause()) << "keying keeps the device running";
  std::vector<std::int16_t> out(48000);
  for (std::size_t i = 0; i < out.size(); i += chunk.size()) t.render(out.data() + i, 480, 0.01);
  auto [first, end] = soundSpan(out);
  // Both edges half a second after they came: the tone starts there and lasts as long as the
  // key was down, to the sample.
  double start = static_cast<double>(first + chunk.size()) / 48000;
  EXPECT_GE(start, a - r1 + 0.5 - 1.0 / 48000);
  EXPECT_LE(start, b - r0 + 0.5 + 1.0 / 48000);
  double held = static_cast<double>(end - first) / 48000;
  EXPECT_GE(held, c - b - 1.0 / 48000);
  EXPECT_LE(held, d - a + 1.0 / 48000);
  EXPECT_FALSE(t.idle()) << "idle once the cut is heard, half a second on";
}

// A keying device that rests while the key is still: the edges that wake it land the lead
// after they came, as on a device that kept running, whether its first render comes soon
// (silence first) or late (every edge that much later), and each tone lasts its hold.
TEST(SoundDevices, StreamTimelineWakesFromARestWithTheEdgesInPlace) {
  for (double wakeSeconds : {0.002, 0.08}) {
    SCOPED_TRACE(wakeSeconds);
    SystemClock clock;
    StreamTimeline t(clock, 48000);
    std::vector<std::int16_t> chunk(480);
    const double lead = 0.05, holds = 0.01;  // the device holds 10 ms
    t.placeAhead(lead);
    t.render(chunk.data(), chunk.size(), holds);
    t.enqueue(tone(1000, 2));  // a tap, heard within the next renders
    for (int i = 0; i < 10; ++i) t.render(chunk.data(), chunk.size(), holds);
    EXPECT_FALSE(t.mayRest(0.5)) << "not before the key has been still that long";
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_TRUE(t.mayRest(0.05));
    t.render(chunk.data(), chunk.size(), holds);  // its last cycle, before it stops
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double a = clock.nowSeconds();
    EXPECT_TRUE(t.enqueue(tone(1000, 20000))) << "the key-down wakes it";
    double b = clock.nowSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double c = clock.nowSeconds();
    t.stop();
    double d = clock.nowSeconds();
    while (clock.nowSeconds() < a + wakeSeconds) {
    }
    // Each render's first frame is heard the device's hold after it, less its own length.
    std::vector<std::int16_t> out(48000);
    double r0 = clock.nowSeconds();
    t.render(out.data(), chunk.size(), holds);
    double r1 = clock.nowSeconds();
    for (std::size_t i = chunk.size(); i < out.size(); i += chunk.size())
      t.render(out.data() + i, chunk.size(), holds);
    auto [first, end] = soundSpan(out);
    const double frame = 1.0 / 48000, cycle = 0.01;
    double heardFrom = static_cast<double>(first) * frame;  // after the first render's first frame
    if (wakeSeconds < lead - holds) {
      EXPECT_GE(r0 + holds - cycle + heardFrom, a + lead - frame);
      EXPECT_LE(r1 + holds - cycle + heardFrom, b + lead + frame);
    } else {
      EXPECT_EQ(first, 0u) << "a device that starts late plays the key-down at once";
    }
    double held = static_cast<double>(end - first) * frame;
    EXPECT_GE(held, c - b - frame);
    EXPECT_LE(held, d - a + frame);
  }
}

// A device that failed and was opened again takes the next sound, behind the silence of what
// the clock still had to run, and the pace comes from the device again.
// A device held up while it played (its server stopped for a while): the trainer went on at
// the device's pace meanwhile, so when the device renders again what it would have played is
// over and it goes on from there, not from where it stopped.
TEST(SoundDevices, StreamTimelineHeldUpGoesOnFromWhereThePaceGot) {
  SystemClock clock;
  StreamTimeline t(clock, 48000);
  std::vector<std::int16_t> chunk(480);
  t.enqueue(tone(1000, 1000));  // 1.7 s
  const std::uint64_t total = t.samplesLeft();
  t.noteRequest(chunk.size());
  t.render(chunk.data(), chunk.size(), 0.01);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  t.render(chunk.data(), chunk.size(), 0.01);
  EXPECT_LE(t.samplesLeft(), total - 2 * chunk.size() - static_cast<std::uint64_t>(0.65 * 48000));
  EXPECT_GE(t.samplesLeft(), total - 2 * chunk.size() - static_cast<std::uint64_t>(0.9 * 48000));
}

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

namespace landline {
namespace {

// An audio thread's timeline tells each segment's start as heard when it renders it: the
// render's own mapping of samples to time, a cycle later where the device takes it so, and a
// stop at the end of what a device that keeps its rendering still plays.
TEST(SoundDevices, StreamTimelineTellsWhenEachStartIsHeard) {
  SystemClock clock;
  struct Row {
    bool keepsRendered;
    double hearLater;
  };
  for (const Row& row : {Row{false, 0.0}, Row{true, 0.0}, Row{true, 0.02}}) {
    std::vector<HeardSound> heard;
    StreamTimeline t(clock, 48000, [&](const HeardSound& h) { heard.push_back(h); },
                     row.keepsRendered);
    std::vector<std::int16_t> chunk(480);  // 10 ms
    t.enqueue(tone(1000, 10));
    t.enqueue(tone(800, 3));
    EXPECT_TRUE(heard.empty()) << "nothing is told before it is rendered";
    double before = clock.nowSeconds();
    t.render(chunk.data(), chunk.size(), 0.05, row.hearLater);  // the first heard 40 ms on
    double after = clock.nowSeconds();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_GE(heard[0].startSeconds, before + 0.04 + row.hearLater - 1e-9);
    EXPECT_LE(heard[0].startSeconds, after + 0.04 + row.hearLater + 1e-9);
    EXPECT_EQ(heard[0].segment.squareHz, 1000);
    t.render(chunk.data(), chunk.size(), 0.06, row.hearLater);  // the device holds 10 ms more
    ASSERT_EQ(heard.size(), 2u);
    // Sample 823 (10 periods at 48 kHz, rounded down) after the first, on the next render's map.
    EXPECT_NEAR(heard[1].startSeconds - heard[0].startSeconds, 823.0 / 48000, 0.002);
    EXPECT_EQ(heard[1].segment.squareHz, 800);
    t.enqueue(tone(1000, 1000));
    double stopAt = clock.nowSeconds();
    t.stop();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_TRUE(heard[2].stop);
    if (row.keepsRendered)  // the 960 samples rendered play out
      EXPECT_GT(heard[2].startSeconds, heard[0].startSeconds + 0.015);
    else
      EXPECT_NEAR(heard[2].startSeconds, stopAt, 0.01);
    t.render(chunk.data(), chunk.size(), 0.07, row.hearLater);
    EXPECT_EQ(heard.size(), 3u) << "what a stop dropped is never heard";
  }
}

}  // namespace
}  // namespace landline
