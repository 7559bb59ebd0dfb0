#include "app/main_menu.hpp"

#include "trainer.hpp"

namespace landline {

// The practice modes are not built yet: say so and end after a key.
void mainMenu(Trainer& t) {
  Machine& m = t.m;
  m.resetPrintRegion();
  m.clearRegion();
  m.printText("", true);
  m.printText("   The main menu and the practice modes are not available in this version.", true);
  m.printText("", true);
  m.printText("Hit any key to return to system", false);
  m.waitKey();
  m.endProgram();
}

}  // namespace landline
