#pragma once

#include <array>
#include <string>

#include "console/screen.hpp"

namespace landline {

// Draws the screen model as ECMA-48 / xterm output. Pure: it returns the bytes to write and
// keeps the frame it last produced, so that the next frame sends only the cells that changed.
// Every cell is drawn as its code page 437 glyph in UTF-8; no code reaches the terminal as
// a control. Expects autowrap off, so that writing column 80 never scrolls.
class AnsiWriter {
 public:
  // The bytes that bring the terminal from the last frame to this one ("" when nothing
  // changed). The first frame, and the first after invalidate(), clears and draws it all.
  std::string frame(const ScreenState& screen);
  // The terminal no longer shows the last frame (resized, overwritten): redraw in full.
  void invalidate() { full = true; }

  // SGR of a PC colour pair: foreground 0..31 (16..31 blinking), background 0..15 (8..15
  // show as background - 8), reset first so that nothing else carries over.
  static std::string sgr(int foreground, int background);
  // Cursor position, rows and columns from 1.
  static std::string moveTo(int row, int column);

 private:
  std::array<std::array<Cell, ScreenState::kColumns>, ScreenState::kRows> shown{};
  int shownCursorRow = 0, shownCursorColumn = 0;
  bool full = true;
};

// What a terminal smaller than the screen shows instead of it, word-wrapped to its width.
std::string sizeNotice(int columns, int rows);

}  // namespace landline
