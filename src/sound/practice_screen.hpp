#pragma once

namespace landline {

struct Trainer;

// Draws the practice screen, arms the live keys, computes the timing and runs the mode the
// menu chose; returns when that mode goes back to the menu.
void setUpPracticeScreen(Trainer& t);
// Redraws rows 1 to 3 (status line, key legend, Esc line); the text area keeps its cursor.
void drawStatusPanel(Trainer& t);
// Shows the time since the practice began in the status panel.
void showElapsedTime(Trainer& t);

}  // namespace landline
