#include "practice/practice_loop.hpp"

#include <cmath>
#include <string>

#include "console/keyboard.hpp"
#include "console/number_text.hpp"
#include "console/text_ops.hpp"
#include "practice/score_practice.hpp"
#include "sound/sender.hpp"
#include "trainer/code_table.hpp"
#include "trainer/practice_office.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

constexpr int kGroupLength = 5;
constexpr int kGroupsPerLine = 13;

// One step of the loop; false when the practice goes back to the menu.
bool practiceStep(Trainer& t) {
  Machine& m = t.m;
  PracticeState& p = t.practice;
  const float choice = t.settings.menuChoice;
  const std::size_t sentBefore = p.copyRecord.sent.size();
  const std::size_t countBefore = p.copyRecord.sentCount;
  bool echo = true;
  // A break from another office on the wire holds the practice between characters; an Esc
  // ends it, the keys before it taken as they would have been.
  if (t.practiceOffice != nullptr && !t.practiceOffice->waitForFreeWire()) {
    if (choice == menu::kKeyboard) {
      while (m.pollKey() != keys::kEsc) {
      }
    } else {
      echoKeys(t);
    }
    p.keyText.clear();
    return false;
  }
  if (p.randomSource != 0) {
    pickRandom(t);
    sendCode(t);
    const std::string& shown = t.codes.entries[roundToInteger(p.currentIndex)].displayChar;
    m.printText(shown, false);
    if (t.choices.scoreOn) noteSent(p.copyRecord, shown);
  } else {
    const bool afterReturn = p.currentChar == "\r";
    if (p.userSource == 1) pickUserChar(t);
    if (p.userSource == 0 && choice == menu::kFile && m.atEndOfFile()) return false;
    if (p.userSource == 0 && choice == menu::kKeyboard && t.practiceOffice != nullptr) {
      t.practiceOffice->waitForKey();  // the wire is served while the keyboard is waited for
    }
    if (p.userSource == 0) readSourceChar(t);
    // A line feed alone is a Linux line end and ends the line as a carriage return does;
    // the one right after a carriage return belongs to it.
    const bool lineEnd = p.currentChar == "\r" || (p.currentChar == "\n" && !afterReturn);
    if (p.currentChar == " ") {
      wordGap(t);
      m.printText(p.currentChar, false);
    } else if (lineEnd) {
      wordGap(t);
      m.printText("", true);
      return true;
    } else if (p.currentChar == "\n") {
      return true;
    } else if (LookupResult found = lookupChar(p.currentChar); found.codeIndex != noCode) {
      p.currentIndex = static_cast<float>(found.codeIndex);
      p.currentChar = found.printed;
      sendCode(t);
      m.printText(p.currentChar, false);
      if (t.choices.scoreOn) noteSent(p.copyRecord, p.currentChar);
    } else if (p.currentChar == keys::kEsc) {
      return false;
    } else {
      m.printText("\\", false);
      m.printText(p.currentChar, false);
    }
    echo = choice != menu::kKeyboard;
  }
  if (echo) echoKeys(t);
  if (p.keyText == keys::kEsc) {
    // The character of this step went out just now: the Esc cuts its sound, and the screen
    // gives way to the result before it is drawn. Only what was shown is scored.
    p.copyRecord.sent.resize(sentBefore);
    p.copyRecord.sentCount = countBefore;
    p.keyText.clear();
    return false;
  }
  return true;
}

}  // namespace

void practiceLoop(Trainer& t) {
  PracticeState& p = t.practice;
  p.startTime = t.m.secondsSinceMidnight();
  p.lastPick = 0;
  p.repeatedPick = 0;
  p.currentChar.clear();  // nothing read yet: a first line feed follows no carriage return
  p.copyRecord = CopyRecord{};
  while (practiceStep(t)) {
  }
  if (t.practiceOffice != nullptr) t.practiceOffice->finish();
  if (t.choices.scoreOn) showPracticeResult(t);
}

void closeGroup(Trainer& t) {
  PracticeState& p = t.practice;
  if (p.groupCount == kGroupLength) {
    t.m.printText(" ", false);
    wordGap(t);
    p.groupCount = 0;
    p.lineGroups = p.lineGroups + 1;
  }
  if (p.groupCount == 0 && p.lineGroups == kGroupsPerLine) {
    t.m.printText("", true);
    p.lineGroups = 0;
  }
}

void pickRandom(Trainer& t) {
  PracticeState& p = t.practice;
  closeGroup(t);
  p.currentIndex = std::floor(t.m.nextRandom() * p.setSize);
  p.groupCount = p.groupCount + 1;
}

void pickUserChar(Trainer& t) {
  PracticeState& p = t.practice;
  closeGroup(t);
  auto draw = [&] { return std::floor(t.m.nextRandom() * p.userLength) + 1; };
  float candidate = (p.repeatTwice == 1 && p.lastPick != 0) ? p.lastPick : draw();
  if (p.userLength > 1) {
    while (candidate == p.repeatedPick || (p.avoidLastPick == 1 && candidate == p.lastPick)) {
      candidate = draw();
    }
  }
  p.currentChar = midText(p.userString, candidate, 1);
  p.groupCount = p.groupCount + 1;
  if (candidate == p.lastPick) p.repeatedPick = candidate;
  p.lastPick = candidate;
}

void readSourceChar(Trainer& t) {
  PracticeState& p = t.practice;
  do {
    p.currentChar = t.m.readFileChar();
  } while (p.currentChar.empty());
}

}  // namespace landline
