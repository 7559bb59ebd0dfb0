#include "app/startup.hpp"

#include <cmath>

#include "app/profile_file.hpp"
#include "app/main_menu.hpp"
#include "screen/prompt.hpp"
#include "trainer/trainer.hpp"

namespace landline {

void setDefaults(Trainer& t) {
  Settings& s = t.settings;
  s.overallWpm = 5;
  s.charWpm = 15;
  s.toneHz = 750;
  s.userStringAnswer = "UV4DB6";
  s.repeatAnswer = "N";
  s.practiceFileName = "MORSE.TXT";
  s.menuChoice = menu::kRandom;
  s.kochCount = 2;
  s.charSetChoice = 4;
  s.sendFileName = "SEND1.TXT";
}

void runStartup(Trainer& t) {
  Machine& m = t.m;
  Settings& s = t.settings;

  m.clearRegion();
  m.keyLineOff();

  m.printText("", true);
  m.printText("   landline: American Morse code trainer for the landline telegraph", true);
  // Where a learner looks first: silent practice must not be a riddle.
  m.printText(t.choices.soundInUse.empty() ? "" : "   sound: " + t.choices.soundInUse, true);
  m.printText("", true);
  m.printText("   Press 'ENTER' key to enter [ ] bracketed defaults", true);
  m.printText("   Press 'Esc' key to go back to main menu", true);
  m.printText("", true);

  m.printText("   ( 1.00 = MORSE speed standard )", true);
  m.printText("   ( 0.84 = 16% faster )", true);
  // A factor of zero or below (or text, which reads as 0) would make every element
  // zero or negative in length, and one that overflows once scaled endless: ask again,
  // from the standard default. The check is on the factor as stored.
  do {
    s.speedFactor = 1;
    m.printText("Cw speed adjust", false);
    promptNumber(t, s.speedFactor);
    s.speedFactor = s.speedFactor * kStandardSpeedFactor;
  } while (!(s.speedFactor > 0) || !std::isfinite(s.speedFactor));

  m.printText("", true);
  s.toneClickAnswer = "T";
  m.printText("CW tone / sounder clicks (T/C)", false);
  promptText(t, s.toneClickAnswer);
  s.clickMode = 0;
  if (s.toneClickAnswer == "C" || s.toneClickAnswer == "c") s.clickMode = 1;

  std::string colorAnswer = "Y";
  m.printText("", true);
  m.printText("Do you have a color monitor (y/N)", false);
  promptText(t, colorAnswer);
  if (!colorAnswer.empty() && (colorAnswer[0] == 'Y' || colorAnswer[0] == 'y')) {
    m.setColors(7, 1);
    m.clearRegion();
  }

  readElementProfile(t);
  loadCodeTable(t);
  setDefaults(t);
  menuLoop(t);
}

}  // namespace landline
