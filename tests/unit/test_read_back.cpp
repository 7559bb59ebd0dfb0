#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/standins/fake_modem_lines.hpp"
#include "tools/hand_sending.hpp"
#include "tools/trainer_rig.hpp"

namespace landline {
namespace {

using testing::TrainerRig;

// Manual keying from the menu (choice 6, the default send text, the tone) with a fake key
// that sends a text by the timing model from the moment the port is opened; Esc follows a
// few seconds after the last edge.
struct ReadBackRun {
  TrainerRig r;
  double openedAt = 0;

  ReadBackRun(bool readBack, const std::string& text, const testing::Fist& fist) {
    r.dir.write("SEND1.TXT", "PARIS CQ\r\n");
    r.t.choices.readBack = readBack;
    r.keyOnOpen(testing::keyText(text, fist), 3, &openedAt);
    r.answer({"6", "", ""});
    EXPECT_EQ(r.pass(), "back");
  }
};

testing::Fist evenAt(double wpm) {
  testing::Fist f;
  f.wpm = [wpm](double) { return wpm; };
  return f;
}

// What the screen showed when Esc came: rows 1 to 25, and the sounds.
struct Shown {
  std::vector<std::string> rows;
  std::vector<testing::Heard> sounds;
};
Shown keyed(bool readBack, const std::string& text, const testing::Fist& fist) {
  ReadBackRun run(readBack, text, fist);
  Shown s;
  s.rows = run.r.h.rows();  // as keying left them: the menu clears them only when entered
  s.sounds = run.r.sounds();
  return s;
}

TEST(ReadBack, ShowsTheKeyedTextBelowTheRuleAndALineOnTheLastCharacter) {
  Shown s = keyed(true, "PARIS CQ 0L", evenAt(15));
  ASSERT_EQ(s.rows.size(), 25u);
  EXPECT_EQ(s.rows[15], "PARIS CQ 0L");
  EXPECT_EQ(s.rows[14], "-- L  read as =: long dash 6.0 dots " + std::string(44, '-'));
  for (int row = 17; row <= 25; ++row) EXPECT_EQ(s.rows[row - 1], "") << row;
}

TEST(ReadBack, LeavesRowsOneToFourteenAndTheSoundAsWithout) {
  testing::Fist fist = evenAt(18);
  fist.jitter = 0.1;
  Shown with = keyed(true, "CQ CQ DE W1AW", fist);
  Shown without = keyed(false, "CQ CQ DE W1AW", fist);
  ASSERT_EQ(with.rows.size(), 25u);
  ASSERT_EQ(without.rows.size(), 25u);
  for (int row = 1; row <= 14; ++row) EXPECT_EQ(with.rows[row - 1], without.rows[row - 1]) << row;
  EXPECT_EQ(with.sounds, without.sounds);
  EXPECT_EQ(without.rows[14], std::string(80, '-'));
  EXPECT_EQ(without.rows[15], "");
  EXPECT_EQ(with.rows[15], "CQ CQ DE W1AW");
}

TEST(ReadBack, TheCopyAreaWrapsAtWordsAndScrolls) {
  std::string text;
  for (int word = 0; word < 130; ++word) text += word ? " PARIS" : "PARIS";
  Shown s = keyed(true, text, evenAt(25));
  std::string line = "PARIS";
  for (int word = 1; word < 12; ++word) line += " PARIS";  // 71 characters: a word space
  // that far along starts a new row. 130 words make 11 rows and one has scrolled away.
  for (int row = 16; row <= 24; ++row) EXPECT_EQ(s.rows[row - 1], line) << row;
  EXPECT_EQ(s.rows[24], "PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS");
}

}  // namespace
}  // namespace landline

namespace landline {
namespace {

// A flood of key edges at one moment (a keyboard key mashed, edges read at once) before the
// text: keying still ends on Esc, the flood shows as one character of no code at most, and
// what is keyed after it is read.
TEST(ReadBack, AFloodOfEdgesLeavesTheTextAfterItRead) {
  TrainerRig r;
  r.dir.write("SEND1.TXT", "PARIS CQ\r\n");
  r.t.choices.readBack = true;
  std::vector<testing::KeyedEdge> edges = testing::keyText("PARIS CQ", evenAt(18));
  r.h.openPort = [&r, edges](int) -> std::unique_ptr<ModemLines> {
    auto key = std::make_unique<FakeModemLines>(r.h.clock);
    double at = r.h.clock.now + 1;
    for (int i = 0; i < 100000; ++i) {
      key->closeAt(at);
      key->openAt(at);
    }
    for (const testing::KeyedEdge& e : edges) {
      if (e.down) {
        key->closeAt(at + 2 + e.atSeconds);
      } else {
        key->openAt(at + 2 + e.atSeconds);
      }
    }
    r.h.terminal.pressAt(at + 2 + edges.back().atSeconds + 3, keys::kEsc);
    return key;
  };
  r.answer({"6", "", ""});
  EXPECT_EQ(r.pass(), "back");
  std::vector<std::string> rows = r.h.rows();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_TRUE(rows[15] == "PARIS CQ" || rows[15] == "# PARIS CQ") << rows[15];
}

// Keyed at the trainer's own lengths, the first word reads as the rest: the few marks held
// back at the start are read from the lengths they were keyed at, spaced letters and all.
TEST(ReadBack, TheFirstWordAtTheTrainersLengthsReadsRight) {
  for (const char* text : {"CQ DE LL", "CQ CQ", "OR", "CO", "ROC", "YZ", "C", "PARIS"}) {
    for (double wpm : {15.0, 18.0}) {
      ReadBackRun run(true, text, evenAt(wpm));
      EXPECT_EQ(run.r.h.row(16), text) << wpm << " wpm";
    }
  }
}

}  // namespace
}  // namespace landline

