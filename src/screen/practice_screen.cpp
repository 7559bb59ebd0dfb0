#include "screen/practice_screen.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/speaker.hpp"
#include "trainer/practice_office.hpp"
#include "trainer/timing.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

// The live keys: each one's legend on the status panel is drawn from here. The speed and tone
// keys stand in pairs under the value they change ("F1", down arrow, ", F2", up arrow, in
// code page 437); the pause key closes the Esc line.
struct LiveKey {
  int number;  // of the function key
  int row;
  int column;  // where its legend starts
  const char* legend;
  void (*handler)(Trainer&);
};

// The values of the status line, and the legends of the keys that change them.
constexpr int kToneColumn = 5;
constexpr int kOverallColumn = 31;
constexpr int kCharColumn = 56;
constexpr int kPairGap = 5;          // from the first key's legend to the second's
constexpr int kPauseKeyColumn = 39;  // right after the Esc line's lead

constexpr LiveKey kLiveKeys[] = {
    {1, ScreenLayout::keyLegendRow, kToneColumn, "F1\x19,", toneDown},
    {2, ScreenLayout::keyLegendRow, kToneColumn + kPairGap, "F2\x18", toneUp},
    {3, ScreenLayout::keyLegendRow, kOverallColumn, "F3\x19,", overallDown},
    {4, ScreenLayout::keyLegendRow, kOverallColumn + kPairGap, "F4\x18", overallUp},
    {5, ScreenLayout::keyLegendRow, kCharColumn, "F5\x19,", charDown},
    {6, ScreenLayout::keyLegendRow, kCharColumn + kPairGap, "F6\x18", charUp},
    {9, ScreenLayout::escLineRow, kPauseKeyColumn, "F9 to pause.", pausePractice},
};

// What a row of the status panel says before its live keys' legends.
std::string rowLead(int row) {
  return row == ScreenLayout::escLineRow ? "    Esc for menu, Ctrl-Break to quit, " : "";
}

// A legend row of the status panel: its lead, then each live key's legend at its column.
std::string legendRow(int row) {
  std::string text = rowLead(row);
  for (const LiveKey& key : kLiveKeys) {
    if (key.row != row) continue;
    text.resize(std::max(text.size(), static_cast<std::size_t>(key.column - 1)), ' ');
    text += key.legend;
  }
  return text;
}

const std::string kKeyLegend = legendRow(ScreenLayout::keyLegendRow);
const std::string kEscLine = legendRow(ScreenLayout::escLineRow);

constexpr float kLowestToneHz = 50;
constexpr float kHighestToneHz = 32767;  // the highest frequency the speaker takes
constexpr double kSecondsPerDay = 86400;

const std::string kRule(ScreenState::kColumns, '-');
const std::string kPauseNotice = " Press any key to continue ";

// Every excursion ends with the text area as the print region and its cursor put back.
void backToTextArea(Trainer& t, const SavedCursor& saved) {
  t.m.setPrintRegion(ScreenLayout::textTop, ScreenLayout::textBottom);
  t.m.restoreCursor(saved);
}

}  // namespace

void setUpPracticeScreen(Trainer& t) {
  Machine& m = t.m;
  m.clearRegion();
  m.printText("", true);
  m.printText(kKeyLegend, true);
  m.printText(kEscLine, true);
  m.printText(kRule, false);
  m.moveCursor(ScreenLayout::keyboardRule, 1);
  m.printText(kRule, false);
  m.moveCursor(ScreenLayout::textTop, 1);
  // A live key acts only while a practice or manual-sending run is on the screen; in the
  // menu and the set-up questions its press is taken and dropped, so those screens stay whole.
  for (const LiveKey& key : kLiveKeys) {
    m.bindFunctionKey(key.number, [&t, handler = key.handler] {
      if (t.liveKeysOn) handler(t);
    });
    m.enableFunctionKey(key.number);
  }
  t.liveKeysOn = true;
  t.silentHz = speaker::kSilentHz;
  recomputeTiming(t);
  drawStatusPanel(t);
}

void drawStatusPanel(Trainer& t) {
  Machine& m = t.m;
  Machine::ServiceHold hold(m);
  SavedCursor saved = m.saveCursor();
  m.setPrintRegion(ScreenLayout::statusTop, ScreenLayout::statusBottom);
  for (int row = ScreenLayout::statusLine; row <= ScreenLayout::escLineRow; ++row) {
    m.moveCursor(row, 1);
    m.printText(std::string(ScreenState::kColumns, ' '), true);
  }
  m.moveCursor(ScreenLayout::statusLine, kToneColumn);
  m.printText("freq: ", false);
  m.printNumber(t.settings.toneHz, true);
  m.moveCursor(ScreenLayout::statusLine, kOverallColumn - 1);
  const PracticeState& p = t.practice;
  m.printText(" wpm: ", false);
  m.printNumber(p.readOverallWpm > 0 ? p.readOverallWpm : t.settings.overallWpm, true);
  m.moveCursor(ScreenLayout::statusLine, kCharColumn - 1);
  m.printText(" cwpm:", false);
  m.printNumber(p.readCharWpm > 0 ? p.readCharWpm : t.settings.charWpm, true);
  m.printText(kKeyLegend, true);
  m.printText(kEscLine, true);
  backToTextArea(t, saved);
}

void showElapsedTime(Trainer& t) {
  Machine& m = t.m;
  Machine::ServiceHold hold(m);
  float elapsed = m.secondsSinceMidnight() - t.practice.startTime;
  // The clock starts again from 0 at midnight: count the day on rather than go negative.
  if (elapsed < 0) elapsed = static_cast<float>(elapsed + kSecondsPerDay);
  float minutes = std::floor(elapsed / 60);
  float seconds = elapsed - minutes * 60;
  SavedCursor saved = m.saveCursor();
  m.setPrintRegion(ScreenLayout::escLineRow, ScreenLayout::escLineRow);
  m.moveCursor(ScreenLayout::escLineRow, ScreenLayout::elapsedColumn);
  m.printFormatted("##:##.#", {minutes, seconds});
  m.printText(" MIN:SEC", false);
  backToTextArea(t, saved);
}

void toneDown(Trainer& t) {
  t.settings.toneHz = t.settings.toneHz - 25;
  if (t.settings.toneHz < kLowestToneHz) t.settings.toneHz = kLowestToneHz;
  drawStatusPanel(t);
}

void toneUp(Trainer& t) {
  float raised = t.settings.toneHz + 25;
  if (raised <= kHighestToneHz) t.settings.toneHz = raised;
  drawStatusPanel(t);
}

namespace {

// A speed moves by one within its bounds: at most the fastest, and never to zero or below,
// which would leave no timing to compute (the key then changes nothing).
void stepSpeed(Trainer& t, float Settings::*wpm, float step) {
  float moved = t.settings.*wpm + step;
  if (moved > kFastestWpm) moved = kFastestWpm;
  if (moved > 0) t.settings.*wpm = moved;
  recomputeTiming(t);
  drawStatusPanel(t);
}

}  // namespace

void overallDown(Trainer& t) {
  stepSpeed(t, &Settings::overallWpm, -1);
}
void overallUp(Trainer& t) {
  stepSpeed(t, &Settings::overallWpm, 1);
}
void charDown(Trainer& t) {
  stepSpeed(t, &Settings::charWpm, -1);
}
void charUp(Trainer& t) {
  stepSpeed(t, &Settings::charWpm, 1);
}

void pausePractice(Trainer& t) {
  Machine& m = t.m;
  Machine::ServiceHold hold(m);
  SavedCursor saved = m.saveCursor();
  m.setPrintRegion(ScreenLayout::statusTop, ScreenLayout::statusBottom);
  m.moveCursor(ScreenLayout::ruleRow, ScreenLayout::pauseColumn);
  m.setColors(16, 7);
  m.printText(kPauseNotice, false);
  m.releaseSounder();
  if (t.practiceOffice != nullptr) t.practiceOffice->waitForKey();  // the wire kept meanwhile
  m.waitKey();  // any key ends the pause and does nothing else, Esc included
  m.moveCursor(ScreenLayout::ruleRow, ScreenLayout::pauseColumn);
  m.setColors(7, 1);
  m.printText(std::string(kPauseNotice.size(), '-'), false);
  backToTextArea(t, saved);
}

std::string fitToRow(std::string text) {
  constexpr std::size_t kWidth = ScreenState::kColumns;
  constexpr std::string_view kCut = "...";
  if (text.size() <= kWidth) return text;
  std::size_t longest = 0, longestAt = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end - at > longest) {
      longest = end - at;
      longestAt = at;
    }
    at = end + 1;
  }
  std::size_t cut = text.size() - kWidth + kCut.size();
  if (longest >= cut + 2 * kCut.size()) {
    // Its beginning and its end tell the most: the folder and the device.
    std::size_t from = longestAt + (longest - cut) / 2;
    return text.replace(from, cut, kCut);
  }
  return text.substr(0, kWidth - kCut.size()) + std::string(kCut);
}

// A sounder that cannot be driven is said at the start of every practice, as a key port that
// cannot be used is in keying.
void showSounderFault(Trainer& t) {
  if (std::string fault = t.m.sounderFault(); !fault.empty()) t.m.printText(fitToRow(fault), true);
}

}  // namespace landline
