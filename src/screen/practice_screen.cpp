#include "screen/practice_screen.hpp"

#include <cmath>
#include <string>

#include "trainer/timing.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

constexpr float kLowestToneHz = 50;
constexpr float kHighestToneHz = 32767;  // the highest frequency the speaker takes
constexpr double kSecondsPerDay = 86400;

// "F1", down arrow, ", F2", up arrow over each value of the status line (code page 437).
const std::string kKeyLegend = "    F1\x19, F2\x18" + std::string(18, ' ') + "F3\x19, F4\x18" +
                               std::string(17, ' ') + "F5\x19, F6\x18";
const std::string kEscLine = "    Esc for menu, Ctrl-Break to quit, F9 to pause.";
const std::string kRule(80, '-');
const std::string kPauseNotice = " Press any key to continue ";

// Every excursion ends with the text area as the print region and its cursor put back.
void backToTextArea(Trainer& t, const SavedCursor& saved) {
  t.m.setPrintRegion(ScreenLayout::textTop, ScreenLayout::textBottom);
  t.m.restoreCursor(saved);
}

// A live key acts only while a practice or manual-sending run is on the screen; in the menu
// and the set-up questions its press is taken and dropped, so those screens stay whole.
void bindLiveKey(Trainer& t, int n, void (*handler)(Trainer&)) {
  t.m.bindFunctionKey(n, [&t, handler] {
    if (t.liveKeysOn) handler(t);
  });
  t.m.enableFunctionKey(n);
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
  bindLiveKey(t, 1, toneDown);
  bindLiveKey(t, 2, toneUp);
  bindLiveKey(t, 3, overallDown);
  bindLiveKey(t, 4, overallUp);
  bindLiveKey(t, 5, charDown);
  bindLiveKey(t, 6, charUp);
  bindLiveKey(t, 9, pausePractice);
  t.liveKeysOn = true;
  t.silentHz = 32767;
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
    m.printText(std::string(80, ' '), true);
  }
  m.moveCursor(ScreenLayout::statusLine, 5);
  m.printText("freq: ", false);
  m.printNumber(t.settings.toneHz, true);
  m.moveCursor(ScreenLayout::statusLine, 30);
  m.printText(" wpm: ", false);
  m.printNumber(t.settings.overallWpm, true);
  m.moveCursor(ScreenLayout::statusLine, 55);
  m.printText(" cwpm:", false);
  m.printNumber(t.settings.charWpm, true);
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
  m.waitKey();  // any key ends the pause and does nothing else, Esc included
  m.moveCursor(ScreenLayout::ruleRow, ScreenLayout::pauseColumn);
  m.setColors(7, 1);
  m.printText(std::string(kPauseNotice.size(), '-'), false);
  backToTextArea(t, saved);
}

}  // namespace landline
