#pragma once

#include <string>

namespace landline {

struct Trainer;

// The fixed layout of the practice screen.
struct ScreenLayout {
  static constexpr int statusTop = 1;
  static constexpr int statusLine = 1;
  static constexpr int keyLegendRow = 2;
  static constexpr int escLineRow = 3;
  static constexpr int ruleRow = 4;
  static constexpr int statusBottom = 4;
  static constexpr int textTop = 5;
  static constexpr int textBottom = 14;
  static constexpr int keyboardRule = 15;
  static constexpr int keyboardTop = 16;
  static constexpr int keyboardBottom = 25;
  static constexpr int elapsedColumn = 55;
  static constexpr int pauseColumn = 23;
};

// Draws the practice screen, arms the live keys and computes the timing, ready for the mode
// the menu chose.
void setUpPracticeScreen(Trainer& t);
// Redraws rows 1 to 3 (status line, key legend, Esc line); the text area keeps its cursor.
void drawStatusPanel(Trainer& t);
// Shows the time since the practice began in the status panel.
void showElapsedTime(Trainer& t);

// The live keys' handlers, run by the keyboard's event servicing.
void toneDown(Trainer& t);
void toneUp(Trainer& t);
void overallDown(Trainer& t);
void overallUp(Trainer& t);
void charDown(Trainer& t);
void charUp(Trainer& t);
void pausePractice(Trainer& t);

// A message in one row of the text area: a device path too long for it loses its middle.
std::string fitToRow(std::string text);
// Names the sounder in the text area, on a row of its own, when its line cannot be driven.
void showSounderFault(Trainer& t);

}  // namespace landline
