/*
 * Checks how copy reaches the screen and when. CopyArea lays out characters in screen rows with a
 * tag at each change of sender, and HeardFollower holds items back until a log reports their
 * sounds as heard. The layout cases feed an area one write after another and compare whole rows.
 * The follower tests hand over items, note sounds in the log and then call take with a time of
 * their own choosing, so nothing really waits.
 */
#include "screen/copy_area.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

#include "tools/headless_machine.hpp"
#include "sound/heard_follower.hpp"

namespace landline {
namespace {

struct Written {
  std::string sender, text;
};

// All rows asked for are returned, empty ones too, so text that spills into a later row fails the
// comparison.
std::vector<std::string> areaAfter(const std::vector<Written>& writes, int rows = 4) {
  testing::HeadlessMachine h;
  CopyArea area(16, 25);
  for (const Written& w : writes) area.write(h.m, w.text, w.sender);
  std::vector<std::string> out;
  for (int r = 16; r < 16 + rows; ++r) out.push_back(h.row(r));
  return out;
}

// Each character becomes a write of its own, so the area has to find word ends and full rows
// without seeing a whole word at once.
std::vector<Written> wordsOf(const std::string& text, const std::string& sender = {}) {
  std::vector<Written> out;
  for (char c : text) out.push_back({sender, std::string(1, c)});
  return out;
}

TEST(CopyArea, WrapsWordsAndFullRowsAsTheCopyDoes) {
  struct Case {
    std::string name;
    std::vector<Written> writes;
    std::vector<std::string> rows;
  };
  const std::string word69(69, 'A'), word70(70, 'B'), word80(80, 'C');
  // A blank that would fall at a wrap is dropped, so T starts its row. An unbroken run fills 77
  // columns, so 80 letters split into 77 and 3. In the last case "<KB> " and 60 letters take 65
  // columns, and the 22 of the next tag no longer fit.
  const Case cases[] = {
      {"a space first is dropped", wordsOf(" EE  T"), {"EE  T", "", "", ""}},
      {"a word ending before 70 goes on", wordsOf(word69 + " T"), {word69 + " T", "", "", ""}},
      {"a word ending at 70 wraps the next", wordsOf(word70 + " T"), {word70, "T", "", ""}},
      {"a full row goes on on the next", wordsOf(word80),
       {std::string(77, 'C'), "CCC", "", ""}},
      {"each change of sender is tagged in the same row",
       [] {
         std::vector<Written> w = wordsOf("CQ CQ ", "KB");
         for (const Written& x : wordsOf("DE", "PA")) w.push_back(x);
         for (const Written& x : wordsOf(" N", "KB")) w.push_back(x);
         return w;
       }(),
       {"<KB> CQ CQ <PA> DE <KB> N", "", "", ""}},
      {"a space of a sender not yet tagged is dropped",
       {{"KB", "E"}, {"PA", " "}, {"PA", "T"}},
       {"<KB> E <PA> T", "", "", ""}},
      {"a tag that would not fit starts the next row",
       [] {
         std::vector<Written> w = wordsOf(std::string(60, 'E'), "KB");
         w.push_back({std::string(20, 'P'), "T"});
         return w;
       }(),
       {"<KB> " + std::string(60, 'E'), "<" + std::string(20, 'P') + "> T", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(areaAfter(c.writes), c.rows) << c.name;
}

TEST(CopyArea, KeepsItsOwnCursorBetweenOtherOutput) {
  testing::HeadlessMachine h;
  CopyArea area(16, 25);
  area.write(h.m, "E");
  // Moves the machine's region and cursor away; an area that relied on them would put the T after
  // "text" in row 5 and not after the E in row 16.
  h.m.setPrintRegion(5, 14);
  h.m.moveCursor(5, 1);
  h.m.printText("text", false);
  area.write(h.m, "T");
  area.newLine(h.m);
  area.write(h.m, "A");
  EXPECT_EQ(h.row(16), "ET");
  EXPECT_EQ(h.row(17), "A");
  EXPECT_EQ(h.row(5), "text");
}

HeardSound heardAt(double seconds, bool stop = false) {
  HeardSound h;
  h.startSeconds = seconds;
  h.stop = stop;
  return h;
}

TEST(HeardFollower, ReleasesWhatASoundCarriesOnceItIsHeard) {
  HeardLog log;
  HeardFollower<std::string> f{HeardListener(log)};
  f.handOver(10.0, "A");
  f.handOver(10.1, "B");
  EXPECT_TRUE(f.take(10.2).empty());
  log.note(heardAt(10.5, true));  // a cut is no sound
  // One sound releases one item, the oldest: A leaves with the time 10.6 and B stays behind,
  // although it was handed over before that sound too.
  log.note(heardAt(10.6));
  auto heard = f.take(10.6);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].carried, "A");
  EXPECT_EQ(heard[0].heardSeconds, 10.6);
  // The sink says: it is waited for, however long.
  EXPECT_EQ(f.nextDeadline(), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(f.take(30.0).empty());
  log.note(heardAt(30.1));
  log.note(heardAt(30.2));  // nothing handed over is waiting: another's sound
  heard = f.take(30.3);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].carried, "B");
  EXPECT_FALSE(f.waiting());
  EXPECT_FALSE(f.handOverOnly());
}

TEST(HeardFollower, ASinkThatNeverSaysIsFollowedAtTheHandOver) {
  HeardLog log;
  HeardFollower<int> f{HeardListener(log)};
  f.handOver(5.0, 1);
  f.handOver(5.5, 2);
  // The deadline counts from the oldest item still waiting, here the one handed over at 5.0.
  EXPECT_EQ(f.nextDeadline(), 5.0 + HeardTimes::kSilentSinkSeconds);
  EXPECT_TRUE(f.take(5.9).empty());
  auto heard = f.take(6.0);
  // Once the sink counts as silent, the second item goes as well, though only half a second old,
  // and both carry their hand-over times as the time heard.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].heardSeconds, 5.0);
  EXPECT_EQ(heard[1].heardSeconds, 5.5);
  EXPECT_TRUE(f.handOverOnly());
  f.handOver(7.0, 3);
  // From then on an item is released at its hand-over time, with no further wait.
  heard = f.take(7.0);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].carried, 3);
}

}  // namespace
}  // namespace landline
