#include <string>

#include "console/keyboard.hpp"
#include "practice/practice_loop.hpp"
#include "screen/practice_screen.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {
constexpr float kLineKeys = ScreenState::kColumns - 3;  // counted keys on one typed line
}

void echoKeys(Trainer& t) {
  Machine& m = t.m;
  PracticeState& p = t.practice;
  p.keyText = m.pollKey();
  if (p.keyText.empty()) return;
  // The keyboard area is an excursion: no live key may redraw the screen inside it.
  Machine::ServiceHold hold(m);
  p.textCursor = m.saveCursor();
  m.setPrintRegion(ScreenLayout::keyboardTop, ScreenLayout::keyboardBottom);
  m.moveCursor(p.kbRow, p.kbCol);
  while (!p.keyText.empty() && p.keyText != keys::kEsc) {
    if (t.choices.scoreOn) noteCopyKey(p.copyRecord, p.keyText);
    if (p.keyText == keys::kBackspace) {
      p.backspaceLast = 1;
      p.kbCount = p.kbCount - 1;
      if (p.kbCount < 1) p.kbCount = 1;
    } else {
      p.backspaceLast = 0;
      m.printText(p.keyText, false);
      p.kbCount = p.kbCount + 1;
    }
    if (p.keyText == keys::kEnter) p.kbCount = 1;
    if (p.kbCount > kLineKeys) {
      p.kbCount = 1;
      m.printText("", true);
    }
    p.keyText = m.pollKey();
  }
  if (t.choices.scoreOn) noteCopyKey(p.copyRecord, p.keyText);  // an Esc closes the copy
  // A burst that ends on a backspace erases the character before the cursor, with the space
  // that also marks where the next burst starts.
  p.kbCol = static_cast<float>(m.readCursorColumn()) - (p.backspaceLast == 1 ? 1 : 0);
  if (p.kbCol < 1) p.kbCol = 1;
  p.kbRow = static_cast<float>(m.readCursorRow());
  m.moveCursor(p.kbRow, p.kbCol);
  m.printText(" ", false);
  m.setPrintRegion(ScreenLayout::textTop, ScreenLayout::textBottom);
  m.restoreCursor(p.textCursor);
}

}  // namespace landline
