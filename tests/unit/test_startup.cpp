/*
 * Runs the trainer's start-up questions on a headless machine and checks what they leave on the
 * screen, in the settings and in the loaded profile. Answers are scripted before the run; the
 * program then consumes them until it waits for input that was not scripted, which surfaces as
 * HeadlessStall, or until it ends with an exit status. The stall is thus the normal end of a good
 * start-up here. The fixture supplies a readable profile, while the last two tests work without it
 * to reach the error exits.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.hpp"
#include "tools/headless_machine.hpp"
#include "tools/scratch_dir.hpp"
#include "tools/trainer_setup.hpp"
#include "trainer/trainer.hpp"

namespace landline {
namespace {

using testing::HeadlessMachine;
using testing::ScratchDir;

// Thirteen numbers, one to a line; with only twelve the read runs past the end of the file. The
// single 8 is what wordGapUnits is checked against.
const char* kProfile = "1\r\n3\r\n6\r\n9\r\n1\r\n3\r\n4\r\n8\r\n2500\r\n.12\r\n800\r\n.08\r\n1\r\n";
const float kStandard = kStandardSpeedFactor;

// Scripts the answers to the three start-up questions, each typed when it is asked.
void answer(HeadlessMachine& h, const std::string& speed, const std::string& tone,
            const std::string& colour) {
  // One type() call per answer matters: keys sent together in one call count as typed ahead of the
  // next question and do not answer it.
  h.terminal.type(speed + "\r");
  h.terminal.type(tone + "\r");
  h.terminal.type(colour + "\r");
}

// The trainer holds on to the machine, so h must be declared before t. The profile is written in
// the constructor, before a test can start the program. Tests that loop over cases build a fresh
// machine and trainer each time, so that no screen, script or setting carries over.
struct Startup : ::testing::Test {
  ScratchDir dir;
  HeadlessMachine h;
  Trainer t{h.m};
  Startup() { dir.write("A-ELE.DTA", kProfile); }

  // Runs the start-up with the given answers until it waits for more.
  void runUntilStall() {
    // A start-up that returned normally or threw something else would fail here, so this also
    // proves that the program is still waiting for a key.
    EXPECT_THROW(h.m.runProgram([&] { runStartup(t); }), HeadlessStall);
  }
};

TEST_F(Startup, ScreenWhileTheColourQuestionWaits) {
  h.terminal.type("\r");
  h.terminal.type("\r");
  runUntilStall();
  EXPECT_EQ(h.screenText(), testing::screenOf({
      "",
      "   landline: American Morse code trainer for the landline telegraph",
      "",  // the sound in use, when the machine names one
      "",
      "   Press 'ENTER' key to enter [ ] bracketed defaults",
      "   Press 'Esc' key to go back to main menu",
      "",
      "   ( 1.00 = MORSE speed standard )",
      "   ( 0.84 = 16% faster )",
      "Cw speed adjust [ 1 ] ?",
      "",
      "CW tone / sounder clicks (T/C) [ T ] ?",
      "",
      "Do you have a color monitor (y/N) [ Y ] ?",
  }));
  // Rows and columns count from 1: the question is the 14th line and 41 characters long, so after
  // it and one blank the cursor stands in column 43.
  EXPECT_EQ(h.screen().cursorRow, 14);
  EXPECT_EQ(h.screen().cursorColumn, 43);
}

// The sound in use is named where a learner looks first, under the banner; a silent
// practice is never a riddle.
TEST_F(Startup, TheSoundInUseIsNamedUnderTheBanner) {
  const char* names[] = {"PulseAudio", "ALSA", "ALSA device hw:1", "none (--audio null)",
                         "none found, playing silently (see landline --help, --audio)"};
  for (const char* name : names) {
    HeadlessMachine hm;
    Trainer tr{hm.m};
    tr.choices.soundInUse = name;
    EXPECT_THROW(hm.m.runProgram([&] { runStartup(tr); }), HeadlessStall);
    EXPECT_EQ(hm.row(2), "   landline: American Morse code trainer for the landline telegraph");
    EXPECT_EQ(hm.row(3), std::string("   sound: ") + name);
    // The longest name has 59 characters, 69 with its label, so it still fits one row. The line
    // takes the place of a blank one, which is why the text on row 5 does not move.
    EXPECT_LE(hm.row(3).size(), 80u);
    EXPECT_EQ(hm.row(5), "   Press 'ENTER' key to enter [ ] bracketed defaults");
  }
}

TEST_F(Startup, EnterEverywhereGivesTheStandardAndTheColours) {
  answer(h, "", "", "");
  runUntilStall();  // at the first main menu
  EXPECT_EQ(t.settings.speedFactor, kStandard);
  EXPECT_EQ(t.settings.clickMode, 0);
  EXPECT_EQ(t.settings.toneClickAnswer, "T");
  EXPECT_EQ(h.screen().foreground, 7);
  EXPECT_EQ(h.screen().background, 1);
  EXPECT_EQ(h.screen().cell(20, 40).background, 1);
  EXPECT_EQ(h.screen().cell(25, 1).background, 1);
  EXPECT_EQ(t.profile.wordGapUnits, 8);
  EXPECT_EQ(t.codes.entries[2].codeString, ".. .");
}

TEST_F(Startup, ToneOrClicksAnswers) {
  struct Case {
    const char* answer;
    float clickMode;
  };
  // Only a lone C in either case, with blanks around it ignored, chooses clicks; "cc" and "click"
  // fall back to the tone.
  const Case cases[] = {{"C", 1},     {"c", 1}, {"  c  ", 1}, {"cc", 0},
                        {"click", 0}, {"T", 0}, {"x", 0},     {"", 0}};
  for (const auto& c : cases) {
    HeadlessMachine hm;
    Trainer tr{hm.m};
    // Two answers are enough: the run stalls at the colour question, and the click mode is already
    // set by then.
    hm.terminal.type("\r");
    hm.terminal.type(std::string(c.answer) + "\r");
    EXPECT_THROW(hm.m.runProgram([&] { runStartup(tr); }), HeadlessStall);
    EXPECT_EQ(tr.settings.clickMode, c.clickMode) << c.answer;
  }
}

TEST_F(Startup, ColourAnswers) {
  struct Case {
    const char* answer;
    bool colours;
  };
  // Unlike the tone question, this one accepts longer words: "yellow" counts as yes.
  const Case cases[] = {{"y", true},  {"Y", true},  {"yes", true}, {"yellow", true},
                        {"n", false}, {"N", false}, {"no", false}};
  for (const auto& c : cases) {
    HeadlessMachine hm;
    Trainer tr{hm.m};
    answer(hm, "", "", c.answer);
    EXPECT_THROW(hm.m.runProgram([&] { runStartup(tr); }), HeadlessStall);
    EXPECT_EQ(hm.screen().background, c.colours ? 1 : 0) << c.answer;
    EXPECT_EQ(hm.screen().cell(5, 1).background, c.colours ? 1 : 0) << c.answer;
    // Without colours, the menu too is in the console's own colours (the terminal's).
    EXPECT_EQ(hm.screen().cell(9, 1).consoleColours, !c.colours) << c.answer;
  }
}

TEST_F(Startup, SpeedAdjustAnswers) {
  struct Case {
    const char* answer;
    float factor;
  };
  // The expected factors are multiplied in single precision because the comparison is exact. "1 .
  // 5" shows that blanks inside a number are skipped.
  const Case cases[] = {
      {"0.84", 0.84f * kStandard}, {"2", 2 * kStandard}, {"1 . 5", 1.5f * kStandard}};
  for (const auto& c : cases) {
    HeadlessMachine hm;
    Trainer tr{hm.m};
    answer(hm, c.answer, "", "");
    EXPECT_THROW(hm.m.runProgram([&] { runStartup(tr); }), HeadlessStall);
    EXPECT_EQ(tr.settings.speedFactor, c.factor) << c.answer;
  }
}

// A refused speed adjust is asked again: below or at zero, or endless once scaled to the
// standard, with the question; a number beyond a single ("Overflow") or more than one item
// ("Redo from start") with a bare "?".
TEST_F(Startup, RefusedSpeedAdjustsAreAskedAgain) {
  struct Case {
    std::vector<std::string> typed;
    float factor;
    std::vector<std::pair<int, std::string>> rows;
  };
  // In the first case four answers are refused before 0.84 is taken, and the two empty ones then
  // answer the tone and colour questions. In the others the script ends with the accepted speed,
  // so the tone question is the last thing shown. Each bare "?" comes three rows below the refused
  // entry: 10, 13, 16. "1,5" is two items, not one and a half.
  const Case cases[] = {
      // 3e38 is a single, but no longer one once scaled to the standard.
      {{"0", "abc", "-1", "3e38", "0.84", "", ""}, 0.84f * kStandard, {}},
      {{"1e39", "-1e39", "2"},
       2 * kStandard,
       {{10, "Cw speed adjust [ 1 ] ? 1e39"},
        {12, "Overflow"},
        {13, "? -1e39"},
        {15, "Overflow"},
        {16, "? 2"},
        {18, "CW tone / sounder clicks (T/C) [ T ] ?"}}},
      {{"1,5", "2"},
       2 * kStandard,
       {{10, "Cw speed adjust [ 1 ] ? 1,5"},
        {12, "Redo from start"},
        {13, "? 2"},
        {15, "CW tone / sounder clicks (T/C) [ T ] ?"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed[0]);
    HeadlessMachine hm;
    Trainer tr{hm.m};
    for (const std::string& answer : c.typed) hm.terminal.type(answer + "\r");
    EXPECT_THROW(hm.m.runProgram([&] { runStartup(tr); }), HeadlessStall);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(hm.row(row), text) << "row " << row;
    EXPECT_EQ(tr.settings.speedFactor, c.factor);
  }
}

TEST_F(Startup, KeysTypedBeforeAQuestionDoNotAnswerIt) {
  h.terminal.type("\rC");  // the C is typed ahead, before the tone question is shown
  // Answers the tone question with its default. Had the early C been kept, the answer would read
  // "C" and the click mode would be 1.
  h.terminal.type("\r");
  runUntilStall();
  EXPECT_EQ(t.settings.clickMode, 0);
}

TEST_F(Startup, MenuSettingsHaveTheirInitialValuesWhateverTheAnswers) {
  // Each answer differs from its default, so a menu setting that depended on one of them would
  // show up below.
  answer(h, "2", "c", "n");
  runUntilStall();
  const Settings& s = t.settings;
  EXPECT_EQ(s.overallWpm, 5);
  EXPECT_EQ(s.charWpm, 15);
  EXPECT_EQ(s.toneHz, 750);
  EXPECT_EQ(s.userStringAnswer, "UV4DB6");
  EXPECT_EQ(s.repeatAnswer, "N");
  EXPECT_EQ(s.practiceFileName, "MORSE.TXT");
  EXPECT_EQ(s.menuChoice, 1);
  EXPECT_EQ(s.kochCount, 2);
  EXPECT_EQ(s.charSetChoice, 4);
  EXPECT_EQ(s.sendFileName, "SEND1.TXT");
}

// Uses no fixture, since the fixture would write the profile. The third answer on row 14, above
// the error on row 16, shows that the file is opened only after all the questions.
TEST(StartupProfile, MissingProfileStopsOnlyAfterTheThirdQuestion) {
  ScratchDir dir;
  HeadlessMachine h;
  Trainer t{h.m};
  answer(h, "", "", "n");
  // The key for "Hit any key"; without it the run would stall instead of returning its status.
  h.terminal.type("x");
  int status = h.m.runProgram([&] { runStartup(t); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(h.row(14), "Do you have a color monitor (y/N) [ Y ] ? n");
  EXPECT_EQ(h.row(16), "File not found in module landline at openTextFile");
  EXPECT_EQ(h.row(18), "Hit any key to return to system");
}

TEST(StartupProfile, AProfileThatCannotBeReadStopsTheProgram) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* report;
    bool readError = false;
  };
  // The first file lacks its thirteenth number, the second has 1e39 as its fifth, above the
  // single-precision limit of about 3.4e38. The third is valid, so only the failing read can stop
  // it.
  const Case cases[] = {
      {"twelve numbers", "1,3,6,9,1,3,4,8,2500,.12,800,.08\r\n",
       "Input past end of file in module landline at readFileNumber"},
      {"a number beyond a single", "1,3,6,9,1e39,3,4,8,2500,.12,800,.08,1\r\n",
       "Overflow in module landline at readFileNumber"},
      {"a read error", kProfile, "Device I/O error in module landline at readFileNumber", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("A-ELE.DTA", c.bytes);
    HeadlessMachine h;
    if (c.readError) {
      // Replaces the read call alone, so opening still succeeds and the error is reported from
      // readFileNumber, not from openTextFile.
      h.files.systemRead = [](int, void*, std::size_t) -> ssize_t {
        errno = EIO;
        return -1;
      };
    }
    Trainer t{h.m};
    answer(h, "", "", "n");
    h.terminal.type("x");
    EXPECT_EQ(h.m.runProgram([&] { runStartup(t); }), 1);
    EXPECT_EQ(h.row(16), c.report);
    EXPECT_EQ(h.row(18), "Hit any key to return to system");
  }
}

}  // namespace
}  // namespace landline
