#include "app/main_menu.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "console/number_text.hpp"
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
#include "wire/wire_office.hpp"

namespace landline {

namespace {

// Range checks take any real inside the range; a menu choice must also be one of its whole
// numbers, since an answer such as 2.5 matches no choice.
bool isChoice(float value, float first, float last) {
  return value >= first && value <= last && value == std::floor(value);
}

void askMenuChoice(Trainer& t) {
  Machine& m = t.m;
  do {
    m.printText("", true);
    m.printText("  1  Random", true);
    m.printText("  2  User characters", true);
    m.printText("  3  Keyboard", true);
    m.printText("  4  File name", true);
    m.printText("  5  Koch", true);
    m.printText("  6  Manual Key Sending", true);
    m.printText("  7  End program", true);
    m.printText("Enter menu number (1-7)", false);
    promptNumber(t, t.settings.menuChoice);
  } while (!isChoice(t.settings.menuChoice, menu::kRandom, menu::kEndProgram));
}

void askUserString(Trainer& t) {
  Machine& m = t.m;
  PracticeState& p = t.practice;
  m.printText("", true);
  if (t.scoreOn) offerWeakCharacters(t);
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

// The reader of manual keying reads a recording as it is heard.
class RecordingReader : public CodeReader {
 public:
  explicit RecordingReader(const Trainer& t) : reader(readerCodes(t.codes), seedOf(t)) {}
  std::vector<std::string> feed(bool closed, double atSeconds) override {
    return texts(reader.feed(closed, atSeconds));
  }
  std::vector<std::string> advance(double nowSeconds) override {
    return texts(reader.advance(nowSeconds));
  }
  double nextDeadline() const override { return reader.nextDeadline(); }

 private:
  static std::vector<std::string> texts(const std::vector<ReadCharacter>& read) {
    std::vector<std::string> out;
    for (const ReadCharacter& c : read) out.push_back(c.text);
    return out;
  }
  MorseReader reader;
};

// The mode the menu chose, on the practice screen set up for it, until it goes back to the
// menu.
void runChosenMode(Trainer& t) {
  if (t.settings.menuChoice == menu::kManualKeying) {
    runManualKeying(t, wireOfficeMaker());
    return;
  }
  showSounderFault(t);
  if (t.settings.menuChoice == menu::kFile && isRecordingName(t.practice.sourceName)) {
    RecordingReader reader(t);
    recordingPractice(t, reader);
  } else {
    practiceLoop(t);
  }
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
  Machine& m = t.m;
  Settings& s = t.settings;
  PracticeState& p = t.practice;
  if (s.menuChoice == menu::kRandom) p.sourceName = "random";
  if (s.menuChoice == menu::kUserCharacters) {
    p.sourceName = "user";
    seedRandom(t);
  }
  if (s.menuChoice == menu::kKeyboard) p.sourceName = "con";
  if (s.menuChoice == menu::kFile) {
    m.printText("", true);
    m.printText("Enter file name ", false);
    promptText(t, s.practiceFileName);
    p.sourceName = s.practiceFileName;
  }
  if (s.menuChoice == menu::kKoch) {
    p.sourceName = "user";
    seedRandom(t);
  }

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
  if (t.settings.menuChoice == menu::kEndProgram) m.endProgram();
  if (t.settings.menuChoice != menu::kManualKeying) setUpPractice(t);
  setUpPracticeScreen(t);
  runChosenMode(t);
}

void menuLoop(Trainer& t) {
  for (;;) mainMenu(t);
}

}  // namespace landline
