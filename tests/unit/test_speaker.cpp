/*
 * Checks how playSound turns a frequency and a length in ticks into a queued speaker segment, when
 * the call waits and what it refuses. Each test builds its own machine on a virtual clock, so a
 * wait shows as an exact change of clock.now and the queued segments are read from the sink's log.
 * Two tables cover the accepted and the refused arguments. The tests after them issue calls in
 * sequence, because a call's wait and start depend on the sound already playing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>

#include "console/speaker.hpp"
#include "devices/files/posix_files.hpp"
#include "tools/headless_machine.hpp"

namespace landline {
namespace {

using testing::HeadlessMachine;
constexpr double kP = kSpeakerPeriodSeconds;

// The frequency really sounded: the 1193180 Hz timer is divided by a whole number, so 750 gives a
// divisor of 1590 and about 750.43 Hz.
double squareOf(int f) {
  return 1193180.0 / std::floor(1193180.0 / f);
}

struct SoundCase {
  int frequencyHz;
  float durationTicks;
  std::optional<std::uint32_t> periods;  // nullopt: nothing queued
  // Stays 0 for silent rows; rows that queue nothing return before it is compared.
  double squareHz = 0;
};

// GoogleTest finds this overload by argument type and names a failing row with it, so it must stay
// in the struct's namespace.
void PrintTo(const SoundCase& c, std::ostream* os) {
  *os << c.frequencyHz << " Hz for " << c.durationTicks << " ticks";
}

class PlaySoundQueues : public ::testing::TestWithParam<SoundCase> {};

TEST_P(PlaySoundQueues, LengthAndSquareWave) {
  const SoundCase& c = GetParam();
  HeadlessMachine h;
  h.m.playSound(c.frequencyHz, c.durationTicks);
  EXPECT_EQ(h.clock.now, 0.0);  // nothing was playing: no wait
  if (!c.periods) {
    EXPECT_TRUE(h.sound.log.empty());
    return;
  }
  ASSERT_EQ(h.sound.log.size(), 1u);
  const SoundSegment& s = h.sound.log[0].segment;
  EXPECT_EQ(s.periods, *c.periods);
  EXPECT_EQ(s.frequencyHz, c.frequencyHz);
  // The segment keeps the length as it was asked for, unrounded and uncapped, beside the periods
  // worked out from it.
  EXPECT_EQ(s.durationTicks, c.durationTicks);
  EXPECT_DOUBLE_EQ(s.squareHz, c.squareHz);
}

// The length is n + n/2 periods in whole-number division, where n is 22 times the ticks, rounded
// to nearest with ties to even. So 0.5 ticks give 11 + 5 = 16, and 1.25 give 28 + 14 = 42. An n of
// 0 queues nothing, and 44000 + 22000 for 2000 ticks is capped at 65535.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaySoundQueues,
    ::testing::Values(
        SoundCase{750, 1, 33, squareOf(750)},       // n = 22
        SoundCase{750, 0.5f, 16, squareOf(750)},    // n = 11
        SoundCase{750, 0.25f, 9, squareOf(750)},    // 5.5 rounds to 6
        SoundCase{750, 0.75f, 24, squareOf(750)},   // 16.5 rounds to 16
        SoundCase{750, 1.25f, 42, squareOf(750)},   // 27.5 rounds to 28
        SoundCase{750, 0.0625f, 1, squareOf(750)},  // 1.375 -> 1
        SoundCase{750, 0.0228f, 1, squareOf(750)},  // just above 1/44
        SoundCase{750, 0.02272f, std::nullopt},     // just below 1/44
        SoundCase{750, 0.01f, std::nullopt}, SoundCase{750, 1000, 33000, squareOf(750)},
        SoundCase{750, 2000, 65535, squareOf(750)},   // n + n/2 capped
        SoundCase{750, 65535, 65535, squareOf(750)},  // n capped too
        SoundCase{750, 65535.4f, 65535, squareOf(750)}, SoundCase{37, 1, 33, 1193180.0 / 32248},
        SoundCase{1000, 1, 33, 1193180.0 / 1193}, SoundCase{32766, 1, 33, 1193180.0 / 36},
        SoundCase{32767, 1, 33, 0},  // the program's silence
        SoundCase{0, 1, 33, 0}));    // inaudible

struct IllegalCase {
  int frequencyHz;
  float durationTicks;
};

void PrintTo(const IllegalCase& c, std::ostream* os) {
  *os << c.frequencyHz << " Hz for " << c.durationTicks << " ticks";
}

class PlaySoundFails : public ::testing::TestWithParam<IllegalCase> {};

TEST_P(PlaySoundFails, IllegalFunctionCall) {
  HeadlessMachine h;
  // Caught by hand rather than with EXPECT_THROW, since the failure's message and place are
  // compared too.
  try {
    h.m.playSound(GetParam().frequencyHz, GetParam().durationTicks);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.message, "Illegal function call");
    EXPECT_EQ(f.where, "playSound");
  }
  // The arguments are checked before anything reaches the sink, so a refused call leaves no entry.
  EXPECT_TRUE(h.sound.log.empty());
}

// These rows sit just outside the accepted limits: 37 and 32767 pass in the table above while 36
// and 32768 fail here, and 65535.4 ticks pass while 65535.5 fail.
INSTANTIATE_TEST_SUITE_P(Table, PlaySoundFails,
                         ::testing::Values(IllegalCase{750, -1}, IllegalCase{750, -0.01f},
                                           IllegalCase{750, 65535.5f},  // rounds to 65536
                                           IllegalCase{750, 65536}, IllegalCase{750, 1e9f},
                                           IllegalCase{750, std::nanf("")}, IllegalCase{36, 1},
                                           IllegalCase{1, 1}, IllegalCase{-1, 1},
                                           IllegalCase{32768, 1},
                                           IllegalCase{36, 0.01f},  // checked even when too short
                                           IllegalCase{-750, 65535.5f}));

// Except for 750, these frequencies would be refused with a nonzero length.
TEST(PlaySound, ZeroDurationStopsWithoutLookingAtTheFrequency) {
  for (int f : {750, -5, 36, 99999}) {
    HeadlessMachine h;
    h.m.playSound(750, 10);
    h.m.playSound(750, 10);  // waits until the first has all but ended
    double before = h.clock.now;
    h.m.playSound(f, 0);
    EXPECT_EQ(h.clock.now, before) << "no wait";
    ASSERT_EQ(h.sound.log.size(), 3u);
    EXPECT_EQ(h.sound.log[2].kind, ClockedSink::Entry::Kind::Stop);
    EXPECT_TRUE(h.sound.idle());
    h.m.playSound(750, 1);  // starts now, not where the dropped sound would have ended
    EXPECT_EQ(h.clock.now, before);
    EXPECT_NEAR(h.sound.log[3].startSeconds, before, 1e-9);
    EXPECT_FALSE(h.sound.log[3].joined);
  }
}

TEST(PlaySound, TinyDurationLeavesTheSoundInProgress) {
  HeadlessMachine h;
  h.m.playSound(750, 1);
  h.m.playSound(750, 0.01f);
  EXPECT_EQ(h.clock.now, 0.0);
  EXPECT_EQ(h.sound.log.size(), 1u);
  EXPECT_FALSE(h.sound.idle());
}

// A call returns two periods before the sound in progress ends, leaving its own sound queued to
// follow without a gap. The second call thus returns at period 31 and its sound starts at 33. Odd
// steps use the silent 32767, which takes up time like a tone.
TEST(PlaySound, RunsExactlyOneSoundAhead) {
  HeadlessMachine h;
  struct Step {
    float ticks;
    double returnsAt;  // seconds
    double startsAt;
  } steps[] = {
      {1, 0, 0},
      {2, (33 - 2) * kP, 33 * kP},
      {1, (33 + 66 - 2) * kP, (33 + 66) * kP},
      {0.5f, (33 + 66 + 33 - 2) * kP, (33 + 66 + 33) * kP},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    h.m.playSound(i % 2 ? 32767 : 750, steps[i].ticks);
    EXPECT_NEAR(h.clock.now, steps[i].returnsAt, 1e-9) << "call " << i;
    ASSERT_EQ(h.sound.log.size(), i + 1);
    EXPECT_NEAR(h.sound.log[i].startSeconds, steps[i].startsAt, 1e-9) << "sound " << i;
    EXPECT_EQ(h.sound.log[i].joined, i > 0);
  }
}

TEST(PlaySound, KeysAreNotedWhileItWaits) {
  HeadlessMachine h;
  h.m.playSound(750, 10);
  h.terminal.pressAt(0.2, "a");
  h.m.playSound(750, 1);
  EXPECT_EQ(h.keyboard().pollKey(), "a");
}

// A terminal that delivers Ctrl-Break at a moment of virtual time.
class BreakAt : public HeadlessTerminal {
 public:
  BreakAt(VirtualClock& c, double at) : HeadlessTerminal(c), atSeconds(at) { c.addAlarm(at); }
  std::vector<KeyEvent> takeEvents(double nowSeconds) override {
    auto events = HeadlessTerminal::takeEvents(nowSeconds);
    // Sent once only, at the first poll at or after the moment, behind whatever the base terminal
    // delivers.
    if (!sent && nowSeconds >= atSeconds) {
      sent = true;
      events.push_back({KeyEvent::Kind::Break, ""});
    }
    return events;
  }
  double atSeconds;
  bool sent = false;
};

TEST(PlaySound, CtrlBreakEndsTheWait) {
  VirtualClock clock;
  BreakAt terminal(clock, 0.2);
  ClockedSink sound(clock, true);
  PosixFileSystem files;
  Machine m(terminal, sound, clock, files);
  m.playSound(750, 10);
  EXPECT_THROW(m.playSound(750, 1), BreakRequest);
  EXPECT_NEAR(clock.now, 0.2, 1e-9);
  // The interrupted call throws before queuing its sound, so only the first is logged.
  EXPECT_EQ(sound.log.size(), 1u);
}

}  // namespace
}  // namespace landline
