/*
 * Drives the main menu with scripted answers and checks the rows it prints, the practice and speed
 * settings it stores, and how the pass ends. A rig queues answers, and pass() runs the menu and
 * the practice chosen from it, returning "stall" when the script runs out at a wait, "back" on
 * return to the menu, "end" for the end of the program, or the text of a failure. Settings live in
 * the rig's trainer, so a second pass on the same rig starts from what the first left. Row numbers
 * count from 1 and depend on what the earlier questions printed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/trainer_rig.hpp"

namespace landline {
namespace {

using testing::TrainerRig;

// The choice lines as printed, so kMenu[i] is choice i + 1. On a fresh screen they fill rows 2 to
// 8, under an empty row 1 and above the question on row 9.
const std::string kMenu[] = {
    "  1  Random", "  2  User characters",    "  3  Keyboard",    "  4  File name",
    "  5  Koch",   "  6  Manual Key Sending", "  7  End program",
};

TEST(MainMenu, FreshScreenShowsTheMenuOnRowsTwoToNine) {
  TrainerRig r;
  EXPECT_EQ(r.pass(), "stall");
  std::vector<std::string> expected = {""};
  expected.insert(expected.end(), std::begin(kMenu), std::end(kMenu));
  expected.push_back("Enter menu number (1-7) [ 1 ] ?");
  EXPECT_EQ(r.h.screenText(), testing::screenOf(expected));
  EXPECT_EQ(r.h.screen().regionTop, 1);
  EXPECT_EQ(r.h.screen().regionBottom, 25);
}

TEST(MainMenu, KochSetUpRows) {
  TrainerRig shown;
  // The empty last answer takes the overall speed's default, which leaves the character speed
  // question as the one waiting. In the two digit rows below, the number under a character is the
  // count that ends with it: 3 stands under R, hence KMR.
  shown.answer({"5", "3", ""});
  EXPECT_EQ(shown.pass(), "stall");  // at the character speed question
  std::vector<std::string> expected = {""};
  expected.insert(expected.end(), std::begin(kMenu), std::end(kMenu));
  expected.insert(expected.end(), {
      "Enter menu number (1-7) [ 1 ] ? 5",
      "",
      "Koch = KMRSUAPTLOWI.NJEF0Y,VG5/Q9ZH38B?427C1D6X=*+",
      "        000000001111111111222222222233333333334444",
      "        234567890123456789012345678901234567890123",
      "",
      "Enter number of Koch characters (2-43) [ 2 ] ? 3",
      "Characters = KMR",
      "",
      " (50 wpm maximum)",
      "",
      "Overall wpm  [ 5 ] ?",
      "",
      "Character wpm  [ 15 ] ?",
  });
  EXPECT_EQ(shown.h.screenText(), testing::screenOf(expected));
  EXPECT_EQ(shown.t.practice.userString, "KMR");
  // A Koch lesson is stored as a user string, just as if its characters had been typed under
  // choice 2.
  EXPECT_EQ(shown.t.practice.sourceName, "user");
  EXPECT_EQ(shown.t.practice.userSource, 1);
  EXPECT_EQ(shown.t.practice.randomSource, 0);
}

// The answers of one pass are the defaults of the next.
TEST(MainMenu, ASecondPassOffersTheLastAnswers) {
  TrainerRig r;
  r.answer({"2", "AB", "y", "20", "25"});
  r.pressAfterAnswers(1);  // Esc leaves the practice
  EXPECT_EQ(r.pass(), "back");
  // Four Enters accept the menu number, string, repeat and overall speed, so the pass stops at the
  // fifth question with all five defaults on the screen.
  r.answer({"", "", "", ""});
  EXPECT_EQ(r.pass(), "stall");
  EXPECT_EQ(r.h.row(9), "Enter menu number (1-7) [ 2 ] ?");
  EXPECT_EQ(r.h.row(11), "Enter user string [ AB ] ?");
  EXPECT_EQ(r.h.row(13), "Repeat characters twice (y/N) [ y ] ?");
  EXPECT_EQ(r.h.row(17), "Overall wpm  [ 20 ] ?");
  EXPECT_EQ(r.h.row(19), "Character wpm  [ 25 ] ?");
}

TEST(MainMenu, FirstPassDefaultsOfEveryQuestion) {
  struct Case {
    std::string choice;
    int row;
    std::string question;
  };
  const Case cases[] = {
      {"4", 11, "Enter file name  [ MORSE.TXT ] ?"},
      {"2", 11, "Enter user string [ UV4DB6 ] ?"},
      {"5", 15, "Enter number of Koch characters (2-43) [ 2 ] ?"},
      {"1", 15, "Enter menu number (1-4) [ 4 ] ?"},
      {"3", 13, "Overall wpm  [ 5 ] ?"},
  };
  for (const Case& c : cases) {
    TrainerRig r;
    r.answer({c.choice});
    EXPECT_EQ(r.pass(), "stall") << c.choice;
    EXPECT_EQ(r.h.row(c.row), c.question) << c.choice;
  }
  // The remaining two defaults belong to second questions, so an Enter has to get past the first
  // one.
  TrainerRig r;
  r.answer({"2", ""});
  r.pass();
  EXPECT_EQ(r.h.row(13), "Repeat characters twice (y/N) [ N ] ?");
  TrainerRig speeds;
  speeds.answer({"3", ""});
  speeds.pass();
  EXPECT_EQ(speeds.h.row(15), "Character wpm  [ 15 ] ?");
}

TEST(MainMenu, RefusedChoicesPrintTheMenuAgainWithTheRefusedDefault) {
  struct Case {
    std::string typed, shown;
  };
  // A refused number becomes the next default even when it is no valid choice: 2.5 is within 1 to
  // 7 but not whole, and is still offered. Text that is no number reads as 0.
  const Case cases[] = {{"0", "0"}, {"8", "8"}, {"2.5", "2.5"}, {"abc", "0"}};
  for (const Case& c : cases) {
    TrainerRig r;
    r.answer({c.typed});
    EXPECT_EQ(r.pass(), "stall") << c.typed;
    EXPECT_EQ(r.h.row(9), "Enter menu number (1-7) [ 1 ] ? " + c.typed) << c.typed;
    EXPECT_EQ(r.h.row(10), "") << c.typed;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(r.h.row(11 + i), kMenu[i]) << c.typed;
    EXPECT_EQ(r.h.row(18), "Enter menu number (1-7) [ " + c.shown + " ] ?") << c.typed;
  }
}

TEST(MainMenu, RefusedMenusScrollTheScreen) {
  TrainerRig r;
  r.answer({"9", "9", "9"});
  EXPECT_EQ(r.pass(), "stall");
  // Each refusal adds nine rows, the empty one, seven choices and the question, so the fourth
  // question would fall on row 9 + 3 * 9 = 36. The screen scrolls to keep it on row 25, with
  // choice 1 seven rows above it.
  EXPECT_EQ(r.h.row(25), "Enter menu number (1-7) [ 9 ] ?");
  EXPECT_EQ(r.h.row(18), "  1  Random");
}

TEST(MainMenu, KochCounts) {
  struct Case {
    std::vector<std::string> typed;
    std::string characters;
    float userLength;
    int askedTimes;
  };
  // Halves go to the even neighbour when characters are taken, so 2.5 gives two and 3.5 gives
  // four, while userLength keeps the number as typed. The counts 1 and 44 lie just outside 2 to 43
  // and are asked again.
  const Case cases[] = {
      {{"1", "44", "43"}, "KMRSUAPTLOWI.NJEF0Y,VG5/Q9ZH38B?427C1D6X=*+", 43, 3},
      {{"2"}, "KM", 2, 1},
      {{"2.5"}, "KM", 2.5f, 1},
      {{"3.5"}, "KMRS", 3.5f, 1},
  };
  for (const Case& c : cases) {
    TrainerRig r;
    r.answer({"5"});
    for (const std::string& k : c.typed) r.answer({k});
    EXPECT_EQ(r.pass(), "stall");
    EXPECT_EQ(r.t.practice.userString, c.characters) << c.typed.back();
    EXPECT_EQ(r.t.practice.userLength, c.userLength) << c.typed.back();
    int asked = 0;
    // The Koch row is printed anew with each asking, so counting it counts the askings.
    for (const std::string& row : r.h.rows()) asked += row.starts_with("Koch = ") ? 1 : 0;
    EXPECT_EQ(asked, c.askedTimes) << c.typed.back();
  }
}

TEST(MainMenu, RepeatTwiceOnlyForAWholeY) {
  struct Case {
    std::string answer;
    float repeatTwice;
  };
  const Case cases[] = {{"Y", 1}, {"y", 1}, {"yes", 0}, {"N", 0}, {"", 0}, {"n", 0}};
  for (const Case& c : cases) {
    TrainerRig r;
    r.answer({"2", "AB", c.answer});
    EXPECT_EQ(r.pass(), "stall");
    EXPECT_EQ(r.t.practice.repeatTwice, c.repeatTwice) << c.answer;
    // The two flags are opposites: avoiding the last pick is switched off exactly when characters
    // are sent twice.
    EXPECT_EQ(r.t.practice.avoidLastPick, 1 - c.repeatTwice) << c.answer;
    EXPECT_EQ(r.t.practice.userLength, 2);
  }
}

TEST(MainMenu, CharacterSetsAndRefusals) {
  struct Case {
    std::vector<std::string> typed;
    float setSize;
    int asked;
  };
  const Case cases[] = {
      {{"1"}, 26, 1},
      {{"2"}, 36, 1},
      {{"3"}, 49, 1},
      {{"4"}, 53, 1},
      {{"0", "5", "2.5", "2"}, 36, 4},
  };
  for (const Case& c : cases) {
    TrainerRig r;
    r.answer({"1"});
    for (const std::string& k : c.typed) r.answer({k});
    EXPECT_EQ(r.pass(), "stall");
    EXPECT_EQ(r.t.practice.setSize, c.setSize) << c.typed.back();
    int asked = 0;
    for (const std::string& row : r.h.rows()) asked += row.starts_with("Enter menu number (1-4)");
    EXPECT_EQ(asked, c.asked) << c.typed.back();
    EXPECT_EQ(r.h.row(11), "  1  Letters  A-Z only");
    EXPECT_EQ(r.h.row(14), "  4  Prosigns  AR, SK, Quotes added");
  }
}

TEST(MainMenu, SpeedsCappedRaisedAndAskedAgainWhenNotAboveZero) {
  struct Case {
    std::vector<std::string> typed;
    float overall, character;
  };
  // The limits act in turn. An overall 60 is cut to 50, and the character speed is then raised to
  // match it; a typed 10 under an overall 20 becomes 20, and 60 becomes 50. In the last two cases
  // the values not above zero are skipped, and the next answer goes to the same question.
  const Case cases[] = {
      {{"60", ""}, 50, 50},          {{"20", "10"}, 20, 20},      {{"20", "60"}, 20, 50},
      {{"0", "-3", "7", "9"}, 7, 9}, {{"12", "0", "13"}, 12, 13},
  };
  for (const Case& c : cases) {
    TrainerRig r;
    r.answer({"3"});
    for (const std::string& k : c.typed) r.answer({k});
    r.pass();
    EXPECT_EQ(r.t.settings.overallWpm, c.overall) << c.typed[0];
    EXPECT_EQ(r.t.settings.charWpm, c.character) << c.typed[0];
  }
  // Asked again with the last accepted speed as the default, which Enter then takes: 0, a
  // negative speed and text that reads as 0 alike.
  for (const std::string refused : {"0", "-3", "q"}) {
    TrainerRig again;
    again.answer({"3", "20", "30"});
    again.h.terminal.type(keys::kEsc);  // the keyboard practice back to the menu
    EXPECT_EQ(again.pass(), "back");
    again.answer({"3", refused});
    EXPECT_EQ(again.pass(), "stall");
    EXPECT_EQ(again.h.row(13), "Overall wpm  [ 20 ] ? " + refused);
    // Unlike the menu question, a refused speed does not become the default, and only the question
    // itself is printed again, on the very next row.
    EXPECT_EQ(again.h.row(14), "Overall wpm  [ 20 ] ?");

    TrainerRig enter;
    enter.answer({"3", refused, "", refused, ""});
    EXPECT_EQ(enter.pass(), "stall");  // in the keyboard practice, not at a question
    EXPECT_EQ(enter.t.settings.overallWpm, 5) << refused;
    EXPECT_EQ(enter.t.settings.charWpm, 15) << refused;
  }
}

TEST(MainMenu, FileChoice) {
  TrainerRig missing;
  missing.answer({"4", "NOSUCH.TXT"});
  // No speeds were scripted, yet the pass fails instead of stalling: the file is opened before the
  // speed questions are asked.
  EXPECT_EQ(missing.pass(), "File not found");
  EXPECT_EQ(missing.h.row(11), "Enter file name  [ MORSE.TXT ] ? NOSUCH.TXT");

  TrainerRig random;
  // The word random in place of a file name selects the random source, so the 1 answers the
  // character set question and no file is opened.
  random.answer({"4", "random", "1"});
  EXPECT_EQ(random.pass(), "stall");
  EXPECT_EQ(random.t.practice.sourceName, "random");
  EXPECT_EQ(random.t.practice.randomSource, 1);
  EXPECT_EQ(random.t.practice.setSize, 26);
  EXPECT_FALSE(random.h.file().isOpen());
}

TEST(MainMenu, ChoiceSixAsksNothingAndKeepsTheLastPractice) {
  TrainerRig r;
  r.dir.write("MORSE.TXT", "");
  r.answer({"4", "", "20", "30"});
  EXPECT_EQ(r.pass(), "back");  // an empty file ends the practice at once
  // A copy, because the next pass works on the same practice state.
  PracticeState before = r.t.practice;
  r.answer({"6"});
  EXPECT_EQ(r.pass(), "stall");  // in manual key sending
  EXPECT_EQ(r.t.practice.sourceName, before.sourceName);
  EXPECT_EQ(r.t.settings.overallWpm, 20);
  EXPECT_EQ(r.t.settings.charWpm, 30);
  EXPECT_EQ(r.h.row(15), std::string(80, '-'));  // straight to the practice screen
}

TEST(MainMenu, ChoiceSevenEndsAtOnce) {
  TrainerRig r;
  r.answer({"7"});
  EXPECT_EQ(r.pass(), "end");
  EXPECT_EQ(r.h.row(9), "Enter menu number (1-7) [ 1 ] ? 7");
  EXPECT_EQ(r.h.row(10), "");
}

TEST(MainMenu, EachEntryResetsTheCountersAndClosesTheFile) {
  TrainerRig r;
  r.dir.write("MORSE.TXT", "EE\x1b");
  r.answer({"4", "", "", ""});
  EXPECT_EQ(r.pass(), "back");
  // Values that differ from the starting ones, so that the checks below can tell a reset from
  // fields left alone.
  r.t.practice.kbRow = 20;
  r.t.practice.kbCol = 9;
  r.t.practice.kbCount = 9;
  r.t.practice.groupCount = 3;
  r.t.practice.lineGroups = 4;
  EXPECT_TRUE(r.h.file().isOpen());
  // With no answers queued this pass stops at the menu question, so the file is closed and the
  // counters are reset before any choice is made.
  EXPECT_EQ(r.pass(), "stall");
  EXPECT_FALSE(r.h.file().isOpen());
  EXPECT_EQ(r.t.practice.kbRow, 16);
  EXPECT_EQ(r.t.practice.kbCol, 1);
  EXPECT_EQ(r.t.practice.kbCount, 1);
  EXPECT_EQ(r.t.practice.groupCount, 0);
  EXPECT_EQ(r.t.practice.lineGroups, 0);
}

// A thousand passes of menu and practice: the menu is a loop, so each pass waits at its
// menu question as deep in the stack as the first.
TEST(MainMenu, ManyPassesRunInALoop) {
  TrainerRig r;
  r.dir.write("MORSE.TXT", "");
  constexpr int kPasses = 1000;
  for (int i = 0; i < kPasses; ++i) r.answer({"4", "", "", ""});
  r.answer({"7"});
  std::vector<std::uintptr_t> depths;
  // The address of a local variable stands for the stack depth at each wait. If passes nested
  // instead of looping, later addresses would differ from the first.
  r.h.alsoOnIdle([&](bool) {
    volatile int here = 0;
    depths.push_back(reinterpret_cast<std::uintptr_t>(&here));
  });
  EXPECT_THROW(menuLoop(r.t), ProgramEnd);
  EXPECT_TRUE(r.h.terminal.scriptDone());
  // Each practice pass waits four times, for the choice, the file name and two speeds, and the
  // final 7 adds one: 4 * 1000 + 1 = 4001. The indexes below are multiples of 4, so they compare
  // menu questions only.
  ASSERT_EQ(depths.size(), 4u * kPasses + 1);
  EXPECT_EQ(depths[0], depths[4 * (kPasses - 1)]);
  EXPECT_EQ(depths[0], depths[4 * kPasses]);
}

// A sounder whose line cannot be driven is named on the first row of the text area at the
// start of every practice, whatever the source; the practice follows on the next row. A
// working sounder shows nothing.
TEST(MainMenu, ASounderThatCannotBeDrivenIsSaidAtTheStartOfEveryPractice) {
  // An output that drives nothing and reports whatever text it is given; an empty text stands for
  // a working line.
  struct FaultyLine : SounderOutput {
    std::string text;
    void set(bool, double) override {}
    std::string fault() override { return text; }
  };
  const std::string kFault = "Sounder: cannot open /dev/ttyUSB7: No such file or directory";
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // each pass's, the same twice
    std::string fault;
    std::string row5, row6;
  };
  const Case cases[] = {
      {"file", {"4", "", "20", "20"}, kFault, kFault, "EE"},
      {"user characters", {"2", "E", "", "20", "20"}, kFault, kFault, "E"},
      {"a working sounder", {"4", "", "20", "20"}, "", "EE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrainerRig r;
    FaultyLine line;
    line.text = c.fault;
    Sounder sounder{r.h.sound.heardLog(), line, Sounder::Mode::Pumped};
    r.h.m.setSounder(&sounder);
    r.dir.write("MORSE.TXT", "EE\r\n");
    // The second pass shows that the fault is named again at each start, not just once per run.
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string& a : c.answers) r.h.terminal.type(a + "\r");
      r.pressAfterAnswers(3);
      EXPECT_EQ(r.pass(), "back");
      EXPECT_EQ(r.h.row(5), c.row5) << "pass " << pass;
      // Only the beginning of row 6 is compared, since a practice may go on along the row; an
      // empty row6 therefore checks nothing.
      EXPECT_EQ(r.h.row(6).substr(0, c.row6.size()), c.row6) << "pass " << pass;
    }
    // The sounder is destroyed before the rig, which was declared first, so the machine must let
    // go of the pointer here.
    r.h.m.setSounder(nullptr);
  }
}

}  // namespace
}  // namespace landline
