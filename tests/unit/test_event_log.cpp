#include <gtest/gtest.h>

#include <vector>

#include "console/clocked_sink.hpp"
#include "console/modem_lines.hpp"
#include "console/standins/virtual_clock.hpp"

namespace landline {
namespace {

std::vector<bool> downs(const std::vector<KeyEdge>& edges) {
  std::vector<bool> out;
  for (const KeyEdge& e : edges) out.push_back(e.down);
  return out;
}

// Listeners read the same edges, each at its own pace, and one that comes late hears only
// what comes after it.
TEST(EventLog, ListenersTakeNothingFromEachOther) {
  KeyLog log;
  KeyListener first(log);
  log.note({true, 1});
  KeyListener late(log);
  log.note({false, 2});
  KeyListener second(log);
  EXPECT_TRUE(first.pending());
  EXPECT_EQ(downs(first.take(1)), (std::vector<bool>{true}));
  EXPECT_EQ(downs(first.take()), (std::vector<bool>{false}));
  EXPECT_FALSE(first.pending());
  EXPECT_EQ(downs(late.take()), (std::vector<bool>{false}));
  EXPECT_TRUE(second.take().empty());
  KeyListener none;
  EXPECT_FALSE(none.pending());
  EXPECT_TRUE(none.take().empty());
}

// A listener that falls too far behind skips the oldest and keeps the newest.
TEST(EventLog, AListenerFarBehindSkipsTheOldest) {
  KeyLog log;
  KeyListener slow(log);
  const std::size_t total = KeyLog::kKeptEvents + 10;
  for (std::size_t i = 0; i < total; ++i) log.note({i % 2 == 0, static_cast<double>(i)});
  std::vector<KeyEdge> got = slow.take();
  ASSERT_EQ(got.size(), KeyLog::kKeptEvents);
  EXPECT_EQ(got.front().atSeconds, 10);
  EXPECT_EQ(got.back().atSeconds, static_cast<double>(total - 1));
}

// The clocked sinks say when each segment starts to be heard: at once from quiet, at the end
// of the one before when joined, and a stop is heard the moment it is made.
TEST(HeardLog, TheClockedSinkTellsEachSegmentsStart) {
  VirtualClock clock;
  ClockedSink sink(clock, false);
  HeardListener ear(sink.heardLog());
  auto segment = [](std::uint32_t periods) {
    SoundSegment s;
    s.periods = periods;
    s.squareHz = 750;
    return s;
  };
  clock.now = 5;
  sink.enqueue(segment(100));
  sink.enqueue(segment(50));
  clock.now = 20;  // long after both ended: quiet
  sink.enqueue(segment(10));
  clock.now = 20.001;
  sink.stop();
  struct Row {
    double startSeconds;
    bool stop;
  };
  const Row rows[] = {
      {5, false},
      {5 + 100 * kSpeakerPeriodSeconds, false},
      {20, false},
      {20.001, true},
  };
  std::vector<HeardSound> heard = ear.take();
  ASSERT_EQ(heard.size(), std::size(rows));
  for (std::size_t i = 0; i < heard.size(); ++i) {
    EXPECT_NEAR(heard[i].startSeconds, rows[i].startSeconds, 1e-9) << i;
    EXPECT_EQ(heard[i].stop, rows[i].stop) << i;
  }
  EXPECT_EQ(heard[1].segment.periods, 50u);
}

}  // namespace
}  // namespace landline
