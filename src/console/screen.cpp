/*
 * Keeps a text screen as a grid of cells with a cursor, a scrolling region and current colours.
 * Printed text reaches the cells through putChar, which obeys control codes and wraps; printText
 * and printTab first decide whether to start a new line. A filled row leaves the cursor in the
 * pending column, and the wrap happens only when another character comes. advanceLine and blankRow
 * do not touch revision, so the operations that use them must raise it.
 */
#include "console/screen.hpp"

#include "console/failure.hpp"

namespace landline {

ScreenState::ScreenState() {
  for (auto& row : cells) row.fill(cellOf(' '));
}

void ScreenState::blankRow(int row) {
  for (auto& c : cells[row - 1]) {
    c = cellOf(' ');
  }
}

void ScreenState::clearRegion() {
  for (int r = regionTop; r <= regionBottom; ++r) blankRow(r);
  // The bottom row is blanked even when it lies outside the region.
  blankRow(kRows);
  cursorRow = regionTop;
  cursorColumn = 1;
  ++revision;
}

void ScreenState::setPrintRegion(int top, int bottom) {
  if (top < 1 || top > bottom || bottom > kRows) fail(kIllegalFunctionCall, "setPrintRegion");
  regionTop = top;
  regionBottom = bottom;
  cursorRow = top;
  cursorColumn = 1;
  ++revision;
}

void ScreenState::resetPrintRegion() {
  setPrintRegion(1, kRows);
}

void ScreenState::moveCursor(int row, int column) {
  // The bottom row can be reached whatever the region is.
  bool rowOk = (row >= regionTop && row <= regionBottom) || row == kRows;
  if (!rowOk || column < 1 || column > kColumns) fail(kIllegalFunctionCall, "moveCursor");
  cursorRow = row;
  cursorColumn = column;
  ++revision;
}

int ScreenState::readCursorRow() const {
  // The row the next character will go to: row 25 below the region stays where it is.
  if (cursorColumn == kPendingColumn && cursorRow != regionBottom && cursorRow < kRows) {
    return cursorRow + 1;
  }
  return cursorRow;
}

int ScreenState::readCursorColumn() const {
  return cursorColumn == kPendingColumn ? 1 : cursorColumn;
}

void ScreenState::restoreCursor(const SavedCursor& saved) {
  bool rowOk = (saved.row >= regionTop && saved.row <= regionBottom) || saved.row == kRows;
  // Unlike moveCursor this accepts the pending column, so a cursor saved after a full row comes
  // back with its wrap still due.
  if (!rowOk || saved.column < 1 || saved.column > kPendingColumn) {
    fail(kIllegalFunctionCall, "restoreCursor");
  }
  cursorRow = saved.row;
  cursorColumn = saved.column;
  ++revision;
}

void ScreenState::advanceLine() {
  cursorColumn = 1;
  // At the region's bottom the text moves up and the cursor stays on its row. On row 25 below the
  // region nothing scrolls, and the cursor only returns to column 1.
  if (cursorRow == regionBottom) {
    if (regionTop == regionBottom) {
      blankRow(regionTop);
    } else {
      // Rows count from 1 and the array from 0, so cells[r] is the row below row r.
      for (int r = regionTop; r < regionBottom; ++r) cells[r - 1] = cells[r];
      blankRow(regionBottom);
    }
    ++scrollCount;
  } else if (cursorRow < kRows) {
    ++cursorRow;
  }
}

void ScreenState::lineEnd() {
  advanceLine();
  ++revision;
}

void ScreenState::putChar(std::uint8_t code) {
  switch (code) {
    case 13:
    case 10:
      // Carriage return and line feed each advance, so the pair moves two lines.
      advanceLine();
      return;
    case 9:
      // Blanks up to the next column 8k+1, at least one.
      do {
        // From column 3 this writes blanks until the cursor is at 9; near the right edge it stops
        // at the pending column instead of wrapping.
        putChar(' ');
      } while (cursorColumn != kPendingColumn && (cursorColumn - 1) % 8 != 0);
      return;
    case 7:
      ++bellRequests;
      return;
    case 11:
      cursorRow = regionTop;
      cursorColumn = 1;
      return;
    case 12:
      clearRegion();
      return;
    case 28:
      if (cursorColumn < kColumns) ++cursorColumn;
      return;
    case 29:
      if (cursorColumn == kPendingColumn) {
        cursorColumn = kColumns;
      } else if (cursorColumn > 1) {
        --cursorColumn;
      }
      return;
    case 30:
      // Row 25 lies outside the region: up from there must land in the region or not move.
      if (cursorRow - 1 >= regionTop && cursorRow - 1 <= regionBottom) --cursorRow;
      return;
    case 31:
      if (cursorRow < regionBottom) ++cursorRow;
      return;
    default:
      break;
  }
  // The wrap put off by the last character of a full row happens here, just before the next one is
  // stored.
  if (cursorColumn == kPendingColumn) advanceLine();
  cells[cursorRow - 1][cursorColumn - 1] = cellOf(code);
  ++cursorColumn;
}

void ScreenState::writeRaw(std::string_view text) {
  for (char c : text) putChar(static_cast<std::uint8_t>(c));
  ++revision;
}

void ScreenState::takeBack(int row, int column) {
  cells[row - 1][column - 1] = cellOf(' ');
  cursorRow = row;
  cursorColumn = column;
  ++revision;
}

void ScreenState::printText(std::string_view text, bool withLineEnd) {
  int left = kColumns - (cursorColumn - 1);  // 0 at the pending column
  // Text that does not fit in the rest of the row starts on a new one: ten characters at column 76
  // find five places left. At column 1 a new line would gain nothing, so longer text simply wraps.
  if (static_cast<int>(text.size()) > left && cursorColumn != 1) advanceLine();
  writeRaw(text);
  // After exactly 80 characters the cursor is still on the same row, so the line end moves down
  // one row, not two.
  if (withLineEnd) advanceLine();
  ++revision;
}

void ScreenState::printTab(int column) {
  if (column < 1) column = 1;
  // Columns past the edge wrap round: 85 becomes 5.
  int target = ((column - 1) % kColumns) + 1;
  // Already past the target, the tab goes to that column on the next line.
  if (cursorColumn == kPendingColumn || cursorColumn > target) advanceLine();
  while (cursorColumn < target) putChar(' ');
  ++revision;
}

void ScreenState::setColors(int fg, int bg) {
  if (fg < 0 || fg > 31 || bg < 0 || bg > 15) fail(kIllegalFunctionCall, "setColors");
  foreground = fg;
  background = bg;
  // Cells already written keep their colours; only those made from now on, blanks included, take
  // the new ones.
  coloursSet = true;
}

Cell ScreenState::cellOf(std::uint8_t code) const {
  return Cell{code, static_cast<std::uint8_t>(foreground), static_cast<std::uint8_t>(background),
              !coloursSet};
}

std::string ScreenState::rowText(int row) const {
  std::string s;
  for (const auto& c : cells[row - 1]) s.push_back(static_cast<char>(c.code));
  return s;
}

std::string ScreenState::rowTrimmed(int row) const {
  std::string s = rowText(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace landline
