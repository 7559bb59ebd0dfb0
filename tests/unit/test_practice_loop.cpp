/*
 * Runs whole practices from a scripted keyboard and checks what reached the screen against what
 * was sounded. Each test queues menu answers and keys in a TrainerRig, calls pass() until the
 * practice is "back" at the menu, then reads the text area (rows 5 to 14), the keyboard area below
 * row 15 and the sounds. Other tests call pickUserChar and echoKeys directly, without a menu;
 * these need the print region set to the text area first, as the echo has to return there.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "practice/practice_loop.hpp"
#include "tools/trainer_rig.hpp"

namespace landline {
namespace {

using testing::TrainerRig;

// Takes its text by value, so the caller's string stays whole and calls can be nested to strip
// several characters.
std::string without(std::string text, char c) {
  std::erase(text, c);
  return text;
}

// Random groups: five characters and a blank, 13 groups a line, and what is printed is what
// was heard.
TEST(PracticeLoop, RandomGroupsAndLines) {
  struct Case {
    std::string set;
    float setSize;
    double seconds;
  };
  for (const Case& c : {Case{"1", 26, 60}, Case{"4", 53, 400}}) {
    TrainerRig r;
    r.answer({"1", c.set, "50", "50"});
    r.pressAfterAnswers(c.seconds);
    ASSERT_EQ(r.pass(), "back");
    EXPECT_EQ(r.t.practice.setSize, c.setSize);
    std::set<std::string> allowed;
    // The set is the first setSize entries of the code table; with 53 the last one allowed is
    // index 52, the quotation mark looked for below.
    for (int i = 0; i < c.setSize; ++i) allowed.insert(r.t.codes.entries[i].displayChar);
    // Twelve groups with their blank and a thirteenth without: 12 * 6 + 5 = 77 characters. row()
    // leaves off blanks at the end of a row, so the last group's blank is not seen.
    const std::regex fullLine(R"(([^ ]{5} ){12}[^ ]{5})");
    int fullRows = 0;
    std::set<char> seen;
    for (int row = 5; row <= 14; ++row) {
      std::string text = r.h.row(row);
      for (char ch : without(text, ' ')) {
        EXPECT_TRUE(allowed.count(std::string(1, ch))) << ch;
        seen.insert(ch);
      }
      // A row counts as full only once the row below has text, since the last row may have been
      // cut short by the end of the practice.
      if (row < 14 && !r.h.row(row + 1).empty()) {
        EXPECT_TRUE(std::regex_match(text, fullLine)) << row << ": " << text;
        ++fullRows;
      }
    }
    // Keeps the pattern check above from passing merely because no row was ever full.
    EXPECT_GE(fullRows, 2);
    EXPECT_EQ(r.h.row(4), std::string(80, '-'));
    EXPECT_EQ(r.h.row(15), std::string(80, '-'));
    if (c.setSize == 26) {
      EXPECT_EQ(r.sounds(), r.soundsOf(r.textArea()));  // the sound of 53 would not match
    } else {
      EXPECT_TRUE(seen.count('"'));  // index 52
      // Once the area scrolls, rows 5 to 13 are full and row 14 is still being written, which
      // makes nine.
      EXPECT_EQ(fullRows, 9);        // the text area has scrolled
    }
  }
}

// The picks of the user-string source, in a row.
std::string picks(const std::string& userString, bool repeat, int count) {
  TrainerRig r;
  r.h.m.setPrintRegion(5, 14);
  PracticeState& p = r.t.practice;
  p.userString = userString;
  p.userLength = static_cast<float>(userString.size());
  // The two modes are set as opposites: either each pick comes twice, or a pick may not equal the
  // one before it.
  p.repeatTwice = repeat ? 1 : 0;
  p.avoidLastPick = repeat ? 0 : 1;
  // A fixed seed gives the same picks on every run.
  r.h.m.randomize(7);
  std::string out;
  for (int i = 0; i < count; ++i) {
    pickUserChar(r.t);
    out += p.currentChar;
  }
  return out;
}

TEST(PracticeLoop, UserStringPicks) {
  // With two letters and no repeats allowed, the picks can only alternate, as in ABAB.
  std::string plain = picks("AB", false, 40);
  for (std::size_t i = 1; i < plain.size(); ++i) EXPECT_NE(plain[i], plain[i - 1]) << plain;

  std::string twice = picks("AB", true, 40);
  // Steps through pairs: both halves must be equal, and the next pair must start with the other
  // letter, as in AABBAA. The inner check skips the last pair, which has nothing after it.
  for (std::size_t i = 0; i + 1 < twice.size(); i += 2) {
    EXPECT_EQ(twice[i], twice[i + 1]) << twice;
    if (i + 2 < twice.size()) {
      EXPECT_NE(twice[i + 1], twice[i + 2]) << twice;
    }
  }
  // With a single letter there is no other to change to, so the rule against repeats has to give
  // way; otherwise the pick could never be made.
  EXPECT_EQ(picks("E", true, 12), std::string(12, 'E'));
  EXPECT_EQ(picks("E", false, 12), std::string(12, 'E'));
  std::string three = picks("ABC", false, 60);
  for (char c : {'A', 'B', 'C'}) EXPECT_NE(three.find(c), std::string::npos);
}

// A blank drawn from the user string, and a Koch count past the end of its characters.
TEST(PracticeLoop, UserStringThroughTheLoop) {
  TrainerRig spaced;
  spaced.answer({"2", "A B", "", "50", "50"});
  spaced.pressAfterAnswers(20);
  ASSERT_EQ(spaced.pass(), "back");
  std::string text = spaced.textArea();
  EXPECT_NE(text.find("A B"), std::string::npos);
  // Stripping A, B and the blank must leave nothing, so no other character was printed.
  EXPECT_EQ(without(without(without(text, 'A'), 'B'), ' '), "");

  TrainerRig koch;
  // A count of 2.5 gives K and M and, now and then, a pick beyond them, which prints as a bare
  // "\".
  koch.answer({"5", "2.5", "50", "50"});
  koch.pressAfterAnswers(20);
  ASSERT_EQ(koch.pass(), "back");
  text = koch.textArea();
  EXPECT_NE(text.find('\\'), std::string::npos) << text;
  EXPECT_EQ(without(without(without(without(text, 'K'), 'M'), '\\'), ' '), "");
  EXPECT_EQ(koch.sounds(), koch.soundsOf(without(text, '\\')));  // "\" alone sends nothing
}

TEST(PracticeLoop, PracticeFiles) {
  struct Case {
    std::string bytes;
    std::string rows;   // text area rows 5 and 6
    std::string heard;  // a blank is a word gap
  };
  // Rows are joined with "|". Letters print as capitals, CR LF starts a new row but sounds as one
  // word gap, and 0x1A or Esc in the file ends the practice there. A character without a code
  // prints after a "\" and sends nothing. In the tab case E and "\" take columns 1 and 2, so the
  // next E lands in column 9.
  const Case cases[] = {
      {"ab c\r\nD", "AB C|D", "AB C D"},
      {"EE\x1aTT", "EE|", "EE"},
      {"E#E", "E\\#E|", "EE"},
      {"E\x1bT", "E|", "E"},
      {"", "|", ""},
      {"e\te", "E\\      E|", "EE"},  // a tab with no code moves to the next tab stop
  };
  for (const Case& c : cases) {
    TrainerRig r;
    r.dir.write("P.TXT", c.bytes);
    r.answer({"4", "P.TXT", "", ""});
    EXPECT_EQ(r.pass(), "back") << c.rows;
    EXPECT_EQ(r.rows(5, 6), c.rows);
    EXPECT_EQ(r.sounds(), r.soundsOf(c.heard)) << c.rows;
    // Nine bars join ten empty rows: a file practice leaves the keyboard area blank.
    EXPECT_EQ(r.rows(16, 25), "|||||||||") << c.rows;
  }
}

TEST(PracticeLoop, KeyboardSource) {
  TrainerRig r;
  r.answer({"3", "", ""});
  for (const char* k : {"a", "\r", "\b", "b"}) r.h.terminal.type(k);
  r.h.terminal.press(keys::scan(keys::kUp));  // two characters, read one at a time
  for (const char* k : {"\x1b", "c"}) r.h.terminal.type(k);
  EXPECT_EQ(r.pass(), "back");
  EXPECT_EQ(r.h.row(5), "A");
  // Backspace and the NUL that starts the arrow key have no code, so each prints after a "\"; the
  // arrow's second character is an ordinary H. The length is given because the NUL would otherwise
  // end the string early.
  EXPECT_EQ(r.h.row(6), std::string("\\\bB\\\0H", 6));
  EXPECT_EQ(r.sounds(), r.soundsOf("A BH"));
  EXPECT_EQ(r.rows(16, 25), "|||||||||");
  EXPECT_FALSE(r.h.terminal.scriptDone());  // the key after Esc is still to come
}

// Bursts of the keyboard echo, each after the menu's reset.
TEST(EchoKeys, Bursts) {
  struct Case {
    std::vector<std::string> keys;
    std::string row16, row17;
    float kbCol, kbRow, kbCount;
  };
  const std::string k77(77, 'x');
  // kbCount starts at 1, goes up by one a key, tab included, and returns to 1 at Enter. Each
  // backspace takes one off, not below 1, but only one that ends the burst clears a character: a,
  // b, backspace, c leaves "abc" with a count of 3, and a, b and two backspaces leave "a" with a
  // count of 1. The tab moves from column 2 to 9, so the b after it leaves the cursor at 10.
  const Case cases[] = {
      {{"a", "b", "c"}, "abc", "", 4, 16, 4},
      {{"a", "\b"}, "", "", 1, 16, 1},
      {{"a", "b", "\b", "c"}, "abc", "", 4, 16, 3},
      {{"a", "b", "\b", "\b"}, "a", "", 2, 16, 1},
      {{"\b"}, "", "", 1, 16, 1},
      {{"a", "\r", "b"}, "a", "b", 2, 17, 2},
      {{"a", "\t", "b"}, "a       b", "", 10, 16, 4},
  };
  for (const Case& c : cases) {
    TrainerRig r;
    r.h.m.setPrintRegion(5, 14);
    for (const std::string& k : c.keys) r.h.keyboard().buffer.push_back(k);
    echoKeys(r.t);
    const std::string name = c.row16 + "/" + c.row17;
    EXPECT_EQ(r.h.row(16), c.row16) << name;
    EXPECT_EQ(r.h.row(17), c.row17) << name;
    EXPECT_EQ(r.t.practice.kbCol, c.kbCol) << name;
    EXPECT_EQ(r.t.practice.kbRow, c.kbRow) << name;
    EXPECT_EQ(r.t.practice.kbCount, c.kbCount) << name;
    EXPECT_EQ(r.t.practice.keyText, "") << name;
    // The echo prints in its own area but must hand back the text area's region and cursor, or the
    // next practice character would land among the typed keys.
    EXPECT_EQ(r.h.screen().regionTop, 5) << name;
    EXPECT_EQ(r.h.screen().cursorRow, 5) << name;
    EXPECT_EQ(r.h.screen().cursorColumn, 1) << name;
  }
}

struct Echo : ::testing::Test {
  TrainerRig r;
  Echo() { r.h.m.setPrintRegion(5, 14); }
  void burst(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) r.h.keyboard().buffer.push_back(k);
    echoKeys(r.t);
  }
};

TEST_F(Echo, NoKeyChangesNothing) {
  // The cells are counted from 0, so [15][0] is row 16, column 1.
  r.h.screen().cells[15][0].code = 'z';  // a stale character where the next burst starts
  burst({});
  EXPECT_EQ(r.h.row(16), "z");
  EXPECT_EQ(r.t.practice.kbCol, 1);
  burst({"a"});
  EXPECT_EQ(r.h.row(16), "a");
}

TEST_F(Echo, BurstsRunOnAndTheLineHoldsSeventySevenKeys) {
  // Position and count carry over between bursts: the count goes 1 to 3 for "ab", 4 and back to 3
  // for c and its backspace, then 4 with d.
  burst({"a", "b"});
  burst({"c", "\b"});
  burst({"d"});
  EXPECT_EQ(r.h.row(16), "abd");
  EXPECT_EQ(r.t.practice.kbCount, 4);
  TrainerRig full;
  full.h.m.setPrintRegion(5, 14);
  // The 77th key brings the count to 78 and fills the line; the 78th goes to row 17, where the
  // count starts again at 1 and becomes 2.
  for (int i = 0; i < 78; ++i) full.h.keyboard().buffer.push_back(i < 77 ? "x" : "y");
  echoKeys(full.t);
  EXPECT_EQ(full.h.row(16), std::string(77, 'x'));
  EXPECT_EQ(full.h.row(17), "y");
  EXPECT_EQ(full.t.practice.kbCount, 2);
}

TEST_F(Echo, EscEndsTheBurstAndLeavesTheRestWaiting) {
  burst({"a", "\x1b", "b"});
  EXPECT_EQ(r.h.row(16), "a");
  // The Esc is not echoed but left in keyText, where the caller can see why the burst stopped.
  EXPECT_EQ(r.t.practice.keyText, "\x1b");
  ASSERT_EQ(r.h.keyboard().buffer.size(), 1u);
  EXPECT_EQ(r.h.keyboard().buffer.front(), "b");
}

TEST_F(Echo, ScrollsOnlyTheKeyboardArea) {
  r.h.m.printText("sent", false);
  // Eleven lines, each with Enter, put the cursor on a twelfth. The area holds ten rows, 16 to 25,
  // so L1 and L2 scroll off and row 25 is the empty line being typed.
  for (int i = 1; i <= 11; ++i) burst({"L" + std::to_string(i), "\r"});
  EXPECT_EQ(r.h.row(16), "L3");
  EXPECT_EQ(r.h.row(24), "L11");
  EXPECT_EQ(r.h.row(25), "");
  EXPECT_EQ(r.h.row(5), "sent");
  EXPECT_EQ(r.h.screen().cursorColumn, 5);
}

TEST_F(Echo, KeepsThePendingColumnOfTheTextArea) {
  r.h.m.moveCursor(14, 1);
  // Eighty characters fill row 14 without scrolling yet; the move to a new line waits for the next
  // character. Were the echo to put the cursor back on column 80, the X would overwrite the last T
  // instead of scrolling the row up to 13.
  r.h.m.printText(std::string(80, 'T'), false);
  burst({"a"});
  r.h.m.printText("X", false);
  EXPECT_EQ(r.h.row(13), std::string(80, 'T'));
  EXPECT_EQ(r.h.row(14), "X");
  EXPECT_EQ(r.h.row(16), "a");
}

// A live key noted while the echo is on the keyboard area runs once the echo has ended.
TEST_F(Echo, LiveKeyWaitsForTheEndOfTheEcho) {
  std::string seen;
  r.h.m.bindFunctionKey(1, [&] {
    const ScreenState& s = r.h.screen();
    seen = r.h.row(16) + " region " + std::to_string(s.regionTop) + " cursor " +
           std::to_string(s.cursorRow) + "," + std::to_string(s.cursorColumn);
  });
  r.h.m.enableFunctionKey(1);
  r.h.m.playSound(750, 10);                      // the bell waits for the speaker to fall silent
  r.h.terminal.pressAt(0.1, keys::function(1));  // arrives during that wait
  burst({"a", "\a", "b"});
  // The handler must not have run inside the burst, where it would have found the region and
  // cursor of the keyboard area.
  EXPECT_EQ(seen, "");
  r.h.m.serviceKeyEvents();
  EXPECT_EQ(seen, "ab region 5 cursor 5,1");
  EXPECT_EQ(r.h.terminal.bells, 1);
}

TEST(PracticeLoop, ASecondPracticeDrawsAfresh) {
  TrainerRig r;
  r.answer({"2", "AB", "", "50", "50"});
  r.pressAfterAnswers({{1, "q"}, {2, "w"}, {3, keys::kEsc}});
  ASSERT_EQ(r.pass(), "back");
  EXPECT_EQ(r.h.row(16), "qw");
  // Empty answers accept what the first practice was given, so the text is again drawn from "AB".
  r.answer({"", "", "", "", ""});
  r.pressAfterAnswers({{1, "e"}, {2, keys::kEsc}});
  ASSERT_EQ(r.pass(), "back");
  // Only the new key shows: the keyboard area and its column start over with each practice.
  EXPECT_EQ(r.h.row(16), "e");
  EXPECT_EQ(r.h.row(5).substr(0, 1).find_first_of("AB"), 0u);
  EXPECT_EQ(r.sounds().size() > 0, true);
}

}  // namespace
}  // namespace landline
