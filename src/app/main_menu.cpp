#include "app/main_menu.hpp"

#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console/number_text.hpp"
#include "console/scope_exit.hpp"
#include "console/text_ops.hpp"
#include "keying/manual_keying.hpp"
#include "keying/read_back.hpp"
#include "practice/practice_loop.hpp"
#include "practice/recording_practice.hpp"
#include "practice/score_practice.hpp"
#include "screen/practice_screen.hpp"
#include "screen/prompt.hpp"
#include "trainer/timing.hpp"
#include "trainer/trainer.hpp"
#include "wire/practice_wire.hpp"
#include "wire/wire_office.hpp"

namespace landline {

namespace {

// Range checks take any real inside the range; a menu choice must also be one of its whole
// numbers, since an answer such as 2.5 matches no choice.
bool isChoice(float value, float first, float last) {
  return value >= first && value <= last && value == std::floor(value);
}

void askUserString(Trainer& t) {
  Machine& m = t.m;
  PracticeState& p = t.practice;
  m.printText("", true);
  if (t.choices.scoreOn) offerWeakCharacters(t);
  m.printText("Enter user string", false);
  promptText(t, t.settings.userStringAnswer);
  p.userString = t.settings.userStringAnswer;
  p.userSource = 1;
  p.userLength = static_cast<float>(p.userString.size());
  m.printText("", true);
  m.printText("Repeat characters twice (y/N)", false);
  promptText(t, t.settings.repeatAnswer);
  p.repeatTwice = 0;
  p.avoidLastPick = 1;
  if (t.settings.repeatAnswer == "Y" || t.settings.repeatAnswer == "y") {
    p.repeatTwice = 1;
    p.avoidLastPick = 0;
  }
}

void askKochCount(Trainer& t) {
  Machine& m = t.m;
  PracticeState& p = t.practice;
  m.printText("", true);
  for (;;) {
    m.printText(std::string("Koch = ") + kochOrder, true);
    m.printText("        000000001111111111222222222233333333334444", true);
    m.printText("        234567890123456789012345678901234567890123", true);
    m.printText("", true);
    m.printText("Enter number of Koch characters (2-43)", false);
    promptNumber(t, t.settings.kochCount);
    if (t.settings.kochCount >= 2 && t.settings.kochCount <= 43) break;
  }
  p.userString = leftText(kochOrder, static_cast<float>(roundToInteger(t.settings.kochCount)));
  m.printText("Characters = " + p.userString, true);
  p.userSource = 1;
  p.userLength = t.settings.kochCount;
}

void askCharacterSet(Trainer& t) {
  Machine& m = t.m;
  m.printText("", true);
  m.printText("  1  Letters  A-Z only", true);
  m.printText("  2  Numbers  0-9 added", true);
  m.printText("  3  Punctuations added", true);
  m.printText("  4  Prosigns  AR, SK, Quotes added", true);
  do {
    m.printText("Enter menu number (1-4)", false);
    promptNumber(t, t.settings.charSetChoice);
  } while (!isChoice(t.settings.charSetChoice, 1, 4));
  static constexpr float kSetSizes[] = {26, 36, 49, 53};
  t.practice.setSize = kSetSizes[roundToInteger(t.settings.charSetChoice) - 1];
}

// A speed must be above zero, or no timing can be computed from it: asked again, with the
// last accepted speed as the default, so that Enter takes it.
void askSpeed(Trainer& t, const char* question, float& wpm) {
  const float accepted = wpm;
  for (;;) {
    t.m.printText(question, false);
    promptNumber(t, wpm);
    if (wpm > 0) break;
    wpm = accepted;
  }
  if (wpm > kFastestWpm) wpm = kFastestWpm;
}

// Where each practice takes its text from.
void nameRandom(Trainer& t) {
  t.practice.sourceName = "random";
}
void nameUserCharacters(Trainer& t) {
  t.practice.sourceName = "user";
  seedRandom(t);
}
void nameKeyboard(Trainer& t) {
  t.practice.sourceName = "con";
}
void askFileName(Trainer& t) {
  t.m.printText("", true);
  t.m.printText("Enter file name ", false);
  promptText(t, t.settings.practiceFileName);
  t.practice.sourceName = t.settings.practiceFileName;
}
void nameKoch(Trainer& t) {
  t.practice.sourceName = "user";
  seedRandom(t);
}

// A file practice plays a recording as recorded.
void runFile(Trainer& t) {
  if (isRecordingName(t.practice.sourceName)) {
    recordingPractice(t);
  } else {
    practiceLoop(t);
  }
}
// A practice, told first of a sounder that cannot be driven (as keying tells of its key); on
// a wire, what it sounds goes onto the wire.
template <void (*run)(Trainer&)>
void practice(Trainer& t) {
  showSounderFault(t);
  std::unique_ptr<PracticeOffice> office = practiceWireMaker()(t);
  t.practiceOffice = office.get();
  ScopeExit forget{[&t] { t.practiceOffice = nullptr; }};
  run(t);
}
void runManualKeyingMode(Trainer& t) {
  runManualKeying(t, wireOfficeMaker());
}
void endProgram(Trainer& t) {
  t.m.endProgram();
}

// The questions every practice asks once it knows its source.
void askPracticeQuestions(Trainer& t) {
  Machine& m = t.m;
  Settings& s = t.settings;
  PracticeState& p = t.practice;
  p.randomSource = p.sourceName == "random" ? 1 : 0;
  if (p.randomSource == 1) {
    seedRandom(t);
    p.groupCount = 0;
    p.lineGroups = 0;
  }
  p.avoidLastPick = 1;
  p.repeatTwice = 0;
  p.userSource = 0;
  if (p.sourceName == "user" && s.menuChoice == menu::kUserCharacters) askUserString(t);
  if (p.sourceName == "user" && s.menuChoice == menu::kKoch) askKochCount(t);
  if (p.randomSource == 1) askCharacterSet(t);
  if (p.randomSource == 0 && p.userSource == 0) m.openTextFile(p.sourceName);
  askSpeeds(t);
}

// A practice's set-up: where it takes its text from, then the questions every practice asks.
template <void (*nameSource)(Trainer&)>
void setUpFrom(Trainer& t) {
  nameSource(t);
  askPracticeQuestions(t);
}

// One choice of the menu: its number and legend, its set-up (null: none) and the mode, run on
// the practice screen until it goes back to the menu. The end is its own set-up: it comes
// before any screen.
struct MenuRow {
  int number;
  const char* legend;
  void (*setUp)(Trainer&);
  void (*run)(Trainer&);
};

constexpr MenuRow kMenu[] = {
    {menu::kRandom, "Random", setUpFrom<nameRandom>, practice<practiceLoop>},
    {menu::kUserCharacters, "User characters", setUpFrom<nameUserCharacters>,
     practice<practiceLoop>},
    {menu::kKeyboard, "Keyboard", setUpFrom<nameKeyboard>, practice<practiceLoop>},
    {menu::kFile, "File name", setUpFrom<askFileName>, practice<runFile>},
    {menu::kKoch, "Koch", setUpFrom<nameKoch>, practice<practiceLoop>},
    {menu::kManualKeying, "Manual Key Sending", nullptr, runManualKeyingMode},
    {menu::kEndProgram, "End program", endProgram, endProgram},
};

const MenuRow& chosenRow(const Trainer& t) {
  for (const MenuRow& row : kMenu) {
    if (row.number == t.settings.menuChoice) return row;
  }
  return kMenu[0];
}

void askMenuChoice(Trainer& t) {
  Machine& m = t.m;
  const int last = std::size(kMenu);
  do {
    m.printText("", true);
    for (const MenuRow& row : kMenu) {
      m.printText("  " + std::to_string(row.number) + "  " + row.legend, true);
    }
    m.printText("Enter menu number (1-" + std::to_string(last) + ")", false);
    promptNumber(t, t.settings.menuChoice);
  } while (!isChoice(t.settings.menuChoice, 1, static_cast<float>(last)));
}

}  // namespace

void seedRandom(Trainer& t) {
  std::string time = t.m.timeOfDayText();
  t.m.randomize(static_cast<float>(textToNumber(rightText(time, 2))));
}

void askSpeeds(Trainer& t) {
  Machine& m = t.m;
  Settings& s = t.settings;
  m.printText("", true);
  m.printText(" (50 wpm maximum)", true);
  m.printText("", true);
  askSpeed(t, "Overall wpm ", s.overallWpm);
  m.printText("", true);
  askSpeed(t, "Character wpm ", s.charWpm);
  if (s.charWpm < s.overallWpm) s.charWpm = s.overallWpm;
}

void setUpPractice(Trainer& t) {
  if (const MenuRow& row = chosenRow(t); row.setUp) row.setUp(t);
}


void mainMenu(Trainer& t) {
  Machine& m = t.m;
  PracticeState& p = t.practice;
  t.liveKeysOn = false;
  m.releaseSounder();
  m.resetPrintRegion();
  m.clearRegion();
  p.kbRow = 16;
  p.kbCol = 1;
  p.kbCount = 1;
  p.groupCount = 0;
  p.lineGroups = 0;
  m.closeTextFile();
  askMenuChoice(t);
  const MenuRow& row = chosenRow(t);
  if (row.setUp) row.setUp(t);
  setUpPracticeScreen(t);
  row.run(t);
}

void menuLoop(Trainer& t) {
  for (;;) mainMenu(t);
}

}  // namespace landline
