/*
 * Gives the three screen calls empty bodies, so calling them draws nothing.
 */
#include "sound/practice_screen.hpp"

#include "trainer.hpp"

namespace landline {

void setUpPracticeScreen(Trainer&) {}
void drawStatusPanel(Trainer&) {}
void showElapsedTime(Trainer&) {}

}  // namespace landline
