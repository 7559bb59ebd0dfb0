#pragma once

#include "console/failure.hpp"
#include "console/screen.hpp"
#include "fuzz_check.hpp"

namespace landline {

// What holds of the screen after every operation: a valid region, the cursor in it or on
// row 25, in columns 1..81, colours in range, and a cursor position that reads back as one
// moveCursor takes.
inline void checkScreenInvariants(const ScreenState& s) {
  FUZZ_CHECK(1 <= s.regionTop && s.regionTop <= s.regionBottom &&
             s.regionBottom <= ScreenState::kRows);
  FUZZ_CHECK((s.cursorRow >= s.regionTop && s.cursorRow <= s.regionBottom) ||
             s.cursorRow == ScreenState::kRows);
  FUZZ_CHECK(s.cursorColumn >= 1 && s.cursorColumn <= ScreenState::kPendingColumn);
  FUZZ_CHECK(s.foreground >= 0 && s.foreground <= 31 && s.background >= 0 && s.background <= 15);
  ScreenState copy = s;
  try {
    copy.moveCursor(s.readCursorRow(), s.readCursorColumn());
  } catch (const Failure&) {
    FUZZ_CHECK(!"the cursor position read back is refused by moveCursor");
  }
}

// Every cell was written in colours setColors accepts.
inline void checkCellColours(const ScreenState& s) {
  for (const auto& row : s.cells) {
    for (const Cell& c : row) FUZZ_CHECK(c.foreground <= 31 && c.background <= 15);
  }
}

// Printing never touches a row outside the region other than row 25.
inline void checkOutsideRegionKept(const ScreenState& before, const ScreenState& after) {
  for (int r = 1; r < ScreenState::kRows; ++r) {
    if (r >= after.regionTop && r <= after.regionBottom) continue;
    FUZZ_CHECK(before.cells[r - 1] == after.cells[r - 1]);
  }
}

}  // namespace landline
