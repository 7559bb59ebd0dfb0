/*
 * Checks the practice screen around the text: status line, key legend, elapsed time, pause notice
 * and the live function keys. Most tests start a keyboard practice and let its script run dry, so
 * that pass() returns "stall" with the practice still open. The handlers and drawing routines can
 * then be called directly on that screen. Each must leave the region and cursor in the text area,
 * where the practice goes on printing. The last test covers the same keys in the menu, where they
 * have no effect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/number_text.hpp"
#include "tools/trainer_rig.hpp"

namespace landline {
namespace {

using testing::TrainerRig;

const std::string kRule(80, '-');
// 0x19 and 0x18 are codes 25 and 24, which the screen shows as the down and up arrows.
const std::string kLegend =
    "    F1\x19, F2\x18                  F3\x19, F4\x18                 F5\x19, F6\x18";
const std::string kEscLine = "    Esc for menu, Ctrl-Break to quit, F9 to pause.";

// The keyboard practice waits for its first key with the practice screen drawn.
struct OnPracticeScreen : ::testing::Test {
  TrainerRig r;
  // Empty speeds accept the defaults, 5 wpm overall and 15 for the characters. No key follows
  // them, so the practice stalls at its first read.
  void start(std::initializer_list<std::string> speeds = {"", ""}) {
    r.answer({"3"});
    r.answer(speeds);
  }
};

TEST_F(OnPracticeScreen, RowsWithTheInitialSettings) {
  start();
  EXPECT_EQ(r.pass(), "stall");
  const ScreenState& s = r.h.screen();
  std::string status(80, ' ');
  // Positions here count from 0, so 4 is column 5. The number text brings its own leading blank,
  // hence two blanks before 750.
  status.replace(4, 11, "freq:  750 ");
  status.replace(29, 9, " wpm:  5 ");
  status.replace(54, 10, " cwpm: 15 ");
  EXPECT_EQ(s.rowText(1), status);
  EXPECT_EQ(s.rowText(2), kLegend + std::string(80 - kLegend.size(), ' '));
  EXPECT_EQ(s.rowText(3), kEscLine + std::string(80 - kEscLine.size(), ' '));
  EXPECT_EQ(s.rowText(4), kRule);
  EXPECT_EQ(s.rowText(15), kRule);
  // row() drops blanks at the end, so an empty string means a blank row, while rowText() gives all
  // 80 columns.
  for (int row : {5, 14, 16, 25}) EXPECT_EQ(r.h.row(row), "") << row;
  EXPECT_EQ(s.regionTop, 5);
  EXPECT_EQ(s.regionBottom, 14);
  EXPECT_EQ(s.cursorRow, 5);
  EXPECT_EQ(s.cursorColumn, 1);
  EXPECT_EQ(s.cell(2, 7).code, 25);   // down arrow
  EXPECT_EQ(s.cell(2, 12).code, 24);  // up arrow
  EXPECT_EQ(r.t.silentHz, 32767);
  EXPECT_GT(r.t.timing.unit, 0);
  EXPECT_TRUE(r.t.liveKeysOn);
}

// The status line as the settings should show it.
std::string statusLine(const Settings& s) {
  std::string row(80, ' ');
  // Takes columns counted from 1, as the screen does, and overwrites in place so the row stays 80
  // wide.
  auto put = [&](int column, const std::string& text) {
    row.replace(column - 1, text.size(), text);
  };
  put(5, "freq: " + numberText(s.toneHz) + " ");
  put(30, " wpm: " + numberText(s.overallWpm) + " ");
  put(55, " cwpm:" + numberText(s.charWpm) + " ");
  return row;
}

// Each live key's change and bound, and the status line it leaves.
TEST_F(OnPracticeScreen, LiveKeysChangeAndBound) {
  struct Case {
    void (*handler)(Trainer&);
    const char* name;
    float tone, overall, character;  // before
    float toneAfter, overallAfter, characterAfter;
  };
  // The tone moves by 25. Downwards it stops at 50, so 60 gives 50 and not 35; upwards a step past
  // 32767 is not taken, so 32742 reaches 32767 but 32760 stays. Speeds move by 1 between 1 and 50,
  // and the character speed may not fall below the overall speed: at 20 and 20, F4 raises both to
  // 21 and F5 does nothing.
  const Case cases[] = {
      {toneDown, "F1 at 75", 75, 5, 15, 50, 5, 15},
      {toneDown, "F1 at 60", 60, 5, 15, 50, 5, 15},
      {toneDown, "F1 at 50", 50, 5, 15, 50, 5, 15},
      {toneDown, "F1 at 750", 750, 5, 15, 725, 5, 15},
      {toneUp, "F2 at 750", 750, 5, 15, 775, 5, 15},
      {toneUp, "F2 at 32760", 32760, 5, 15, 32760, 5, 15},
      {toneUp, "F2 at 32742", 32742, 5, 15, 32767, 5, 15},
      {overallDown, "F3 at 5", 750, 5, 15, 750, 4, 15},
      {overallDown, "F3 at 1", 750, 1, 15, 750, 1, 15},
      {overallUp, "F4 at 50", 750, 50, 50, 750, 50, 50},
      {overallUp, "F4 at equal speeds", 750, 20, 20, 750, 21, 21},
      {overallUp, "F4 below the character speed", 750, 5, 15, 750, 6, 15},
      {charDown, "F5 at equal speeds", 750, 20, 20, 750, 20, 20},
      {charDown, "F5 at 15", 750, 5, 15, 750, 5, 14},
      {charDown, "F5 at 1", 750, 1, 1, 750, 1, 1},
      {charUp, "F6 at 50", 750, 5, 50, 750, 5, 50},
      {charUp, "F6 at 15", 750, 5, 15, 750, 5, 16},
  };
  start();
  ASSERT_EQ(r.pass(), "stall");
  for (const Case& c : cases) {
    Settings& s = r.t.settings;
    s.toneHz = c.tone;
    s.overallWpm = c.overall;
    s.charWpm = c.character;
    // The settings were written in directly, so the timing has to be brought in line with them
    // before the handler runs.
    recomputeTiming(r.t);
    c.handler(r.t);
    EXPECT_EQ(s.toneHz, c.toneAfter) << c.name;
    EXPECT_EQ(s.overallWpm, c.overallAfter) << c.name;
    EXPECT_EQ(s.charWpm, c.characterAfter) << c.name;
    EXPECT_EQ(r.h.screen().rowText(1), statusLine(s)) << c.name;
    EXPECT_EQ(r.h.screen().regionTop, 5) << c.name;
    EXPECT_EQ(r.h.screen().cursorRow, 5) << c.name;
  }
}

TEST_F(OnPracticeScreen, ToneKeysLeaveTheTimingAlone) {
  start({"13", "20"});
  ASSERT_EQ(r.pass(), "stall");
  // A copy, so the handlers cannot change the values compared against.
  const Timing before = r.t.timing;
  toneDown(r.t);
  toneUp(r.t);
  // The tone goes 750, 725, 750, 775: it ends on a new value, so the equal timings below are not
  // just the result of undoing a change.
  toneUp(r.t);
  EXPECT_EQ(r.t.timing.unit, before.unit);
  EXPECT_EQ(r.t.timing.spacingUnit, before.spacingUnit);
  EXPECT_EQ(r.t.timing.dashLength, before.dashLength);
  overallUp(r.t);
  EXPECT_NE(r.t.timing.spacingUnit, before.spacingUnit);
}

TEST_F(OnPracticeScreen, ElapsedTime) {
  struct Case {
    double startSeconds, nowSeconds;  // times of day
    std::string shown;                // from column 55
  };
  // 754.3 s is 12 * 60 + 34.3. Seconds are rounded after the minutes are split off, so 59.97 shows
  // as 60.0 and not as 1:00. 6000 s is 100 minutes, one digit too wide for the field, which is
  // marked with "%". Across midnight, 10 - 86395 + 86400 = 15.
  const Case cases[] = {
      {1000, 1754.3, "12:34.3 MIN:SEC"},  {1000, 1005, " 0: 5.0 MIN:SEC"},
      {1000, 1059.97, " 0:60.0 MIN:SEC"}, {1000, 7000, "%100: 0.0 MIN:SEC"},
      {86395, 10, " 0:15.0 MIN:SEC"},  // across midnight: a day is added
  };
  start();
  ASSERT_EQ(r.pass(), "stall");
  for (const Case& c : cases) {
    r.t.practice.startTime = static_cast<float>(c.startSeconds);
    // Shifts the time of day to the wanted value without moving the running clock itself.
    r.h.clock.midnightOffsetSeconds = c.nowSeconds - r.h.clock.now;
    // Clears the time left by the case before, so each case is read from a fresh row 3.
    drawStatusPanel(r.t);
    showElapsedTime(r.t);
    EXPECT_EQ(r.h.screen().rowText(3).substr(54, c.shown.size()), c.shown) << c.shown;
    EXPECT_EQ(r.h.screen().rowText(3).substr(0, kEscLine.size()), kEscLine);
    EXPECT_EQ(r.h.screen().regionTop, 5);
    EXPECT_EQ(r.h.screen().cursorRow, 5);
  }
  // A redraw of the panel blanks it until the next character.
  toneUp(r.t);
  EXPECT_EQ(r.h.row(3), kEscLine);
}

TEST_F(OnPracticeScreen, ElapsedTimeShowsFromTheFirstCharacter) {
  start();
  r.h.terminal.type("e");
  EXPECT_EQ(r.pass(), "stall");
  // The line is 50 characters long; four blanks bring the time to column 55, and the fifth is the
  // leading blank of its minutes.
  EXPECT_EQ(r.h.row(3), kEscLine + "     0: 0.0 MIN:SEC");
  EXPECT_EQ(r.h.row(5), "E");
}

TEST_F(OnPracticeScreen, PauseNoticeAndItsColours) {
  start();
  r.h.terminal.press(keys::function(9));
  r.h.terminal.type("a");  // the keyboard read returns; the pause follows
  EXPECT_EQ(r.pass(), "stall");
  const ScreenState& s = r.h.screen();
  // 22 dashes, a notice of 27 characters and 31 dashes make the 80 columns, so the notice covers
  // 23 to 49 and column 50 is rule again.
  EXPECT_EQ(s.rowText(4),
            std::string(22, '-') + " Press any key to continue " + std::string(31, '-'));
  EXPECT_EQ(s.cell(4, 23).foreground, 16);
  EXPECT_EQ(s.cell(4, 23).background, 7);
  EXPECT_EQ(s.cell(4, 49).foreground, 16);
  EXPECT_EQ(s.cell(4, 50).background, 0);
  EXPECT_EQ(r.h.row(5), "");  // nothing sent while paused

  TrainerRig after;
  after.answer({"3", "", ""});
  after.h.terminal.press(keys::function(9));
  after.h.terminal.type("a");
  after.h.terminal.type("z");  // ends the pause and does nothing else
  after.h.terminal.type(keys::kEsc);
  EXPECT_EQ(after.pass(), "back");
  const ScreenState& a = after.h.screen();
  EXPECT_EQ(a.rowText(4), kRule);
  EXPECT_EQ(a.cell(4, 23).foreground, 7);
  // The pause does not bring back the background of 0 from before it: it leaves 7 on 1 as the
  // current colours, which the redrawn rule and all later text take on.
  EXPECT_EQ(a.cell(4, 23).background, 1);
  EXPECT_EQ(a.foreground, 7);
  EXPECT_EQ(a.background, 1);
  EXPECT_EQ(after.h.row(5), "A");
  EXPECT_EQ(a.cell(5, 1).background, 1);  // printed after the pause
}

// Keys noted while the pause waits take effect when it ends; F9 pauses again.
TEST_F(OnPracticeScreen, LiveKeysDuringThePauseWaitForItsEnd) {
  struct Case {
    std::string during;
    std::vector<std::string> keys;  // typed after it, one burst each
    float overall;
    std::string row5;
  };
  // F4 is only noted during the pause; z ends the pause, then the speed goes from 5 to 6. A second
  // F9 starts another pause once z has ended the first, so it takes q to go on. Neither z nor q
  // may reach the text, which is why row 5 holds just the A.
  const Case cases[] = {
      {keys::function(4), {"z"}, 6, "A"},
      {keys::function(9), {"z", "q"}, 5, "A"},  // q ends the second pause
  };
  for (const Case& c : cases) {
    TrainerRig rig;
    rig.answer({"3", "", ""});
    rig.h.terminal.press(keys::function(9));
    rig.h.terminal.type("a");
    rig.h.terminal.press(c.during);
    for (const std::string& k : c.keys) rig.h.terminal.type(k);
    rig.h.terminal.type(keys::kEsc);
    EXPECT_EQ(rig.pass(), "back");
    EXPECT_EQ(rig.t.settings.overallWpm, c.overall);
    EXPECT_EQ(rig.h.screen().rowText(1), statusLine(rig.t.settings));
    EXPECT_EQ(rig.h.row(5), c.row5);
    EXPECT_EQ(rig.h.screen().rowText(4), kRule);
  }
}

// Outside a run a live key is taken and dropped: the menu stays as drawn.
TEST(LiveKeys, DroppedInTheMenu) {
  TrainerRig r;
  r.answer({"3", "", ""});
  r.h.terminal.type(keys::kEsc);
  ASSERT_EQ(r.pass(), "back");  // the keys are bound from here on
  for (int n : {1, 2, 4, 6, 9}) r.h.terminal.press(keys::function(n));
  // 9 is outside 1 to 7, so the menu asks again, now offering 9 as its default. With no answer
  // left the pass stalls there, leaving the menu to be read.
  r.answer({"9"});
  EXPECT_EQ(r.pass(), "stall");
  EXPECT_EQ(r.t.settings.toneHz, 750);
  EXPECT_EQ(r.t.settings.overallWpm, 5);
  EXPECT_EQ(r.t.settings.charWpm, 15);
  EXPECT_EQ(r.h.row(2), "  1  Random");
  EXPECT_EQ(r.h.row(4), "  3  Keyboard");
  EXPECT_EQ(r.h.row(18), "Enter menu number (1-7) [ 9 ] ?");
  EXPECT_EQ(r.h.screen().regionTop, 1);
  EXPECT_EQ(r.h.screen().regionBottom, 25);
  // The function keys were taken out of the buffer, not left to answer a later prompt.
  EXPECT_FALSE(r.h.keyboard().hasKey());
}

}  // namespace
}  // namespace landline
