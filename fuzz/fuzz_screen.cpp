// printText over any bytes, with the region, the cursor, colours and the other screen
// operations mixed in any order; the screen's rules are checked after every call.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "console/failure.hpp"
#include "console/number_text.hpp"
#include "console/screen.hpp"
#include "fuzz_check.hpp"
#include "screen_invariants.hpp"

using namespace landline;

namespace {

// These codes make the cursor act instead of putting a character in a cell, so checkFitRule can't
// predict the cells of a text that holds one. Other control codes, such as 1 or 27, count as shown
// characters.
bool actsInsteadOfShown(unsigned char c) {
  return c == 7 || c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || (c >= 28 && c <= 31);
}

// Compares cells, cursor, region and colours, so that a refused call which had already changed one
// of them is caught.
bool sameState(const ScreenState& a, const ScreenState& b) {
  return a.cells == b.cells && a.cursorRow == b.cursorRow && a.cursorColumn == b.cursorColumn &&
         a.regionTop == b.regionTop && a.regionBottom == b.regionBottom &&
         a.foreground == b.foreground && a.background == b.background;
}

// Rows count from 1 but cells from 0, hence row - 1. A cell must equal the whole of cellOf(' '),
// not just hold the code of a space.
bool isBlank(const ScreenState& s, int row) {
  for (const Cell& c : s.cells[row - 1]) {
    if (c != s.cellOf(' ')) {
      return false;
    }
  }
  return true;
}

// A text of shown characters that fits a row stands whole on the row the cursor ends on,
// just left of the cursor.
void checkFitRule(const ScreenState& s, const std::string& text) {
  if (text.empty() || text.size() > ScreenState::kColumns) return;
  for (char c : text) {
    if (actsInsteadOfShown(static_cast<unsigned char>(c))) return;
  }
  // The cursor stands one column past the last character. After "abc" ending at cursor column 4,
  // end is 3 and the loop expects columns 1, 2 and 3; after a full row of 80 the cursor is at 81
  // and end is 80.
  int end = s.cursorColumn - 1;
  FUZZ_CHECK(end >= static_cast<int>(text.size()));
  for (std::size_t i = 0; i < text.size(); ++i) {
    int column = end - static_cast<int>(text.size()) + 1 + static_cast<int>(i);
    FUZZ_CHECK(s.cell(s.cursorRow, column).code == static_cast<unsigned char>(text[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  ScreenState s;
  // Taken before the loop so that a restore has a cursor to use even when no save came first. It
  // may outlive later changes of region.
  SavedCursor saved = s.saveCursor();
  for (int step = 0; step < 200 && in.remaining_bytes() > 0; ++step) {
    ScreenState before = s;
    bool failed = false;
    auto op = in.ConsumeIntegralInRange(0, 10);
    std::string text;
    try {
      switch (op) {
        case 0:
          // The ranges here and below run past the valid ends, and top may exceed bottom, so that
          // refusals are exercised as well as successes.
          s.setPrintRegion(in.ConsumeIntegralInRange(-1, 27), in.ConsumeIntegralInRange(-1, 27));
          break;
        case 1:
          s.resetPrintRegion();
          break;
        case 2:
          s.moveCursor(in.ConsumeIntegralInRange(-1, 27), in.ConsumeIntegralInRange(-1, 82));
          break;
        case 3:
        case 4: {
          text = in.ConsumeRandomLengthString(200);
          bool lineEnd = in.ConsumeBool();
          s.printText(text, lineEnd);
          // A line end moves the cursor away from the text, so the rule can be checked only
          // without one.
          if (!lineEnd) checkFitRule(s, text);
          break;
        }
        case 5:
          s.printTab(in.ConsumeIntegralInRange(-100, 200));
          break;
        case 6:
          s.setColors(in.ConsumeIntegralInRange(-1, 32), in.ConsumeIntegralInRange(-1, 16));
          break;
        case 7:
          s.clearRegion();
          for (int r = s.regionTop; r <= s.regionBottom; ++r) FUZZ_CHECK(isBlank(s, r));
          // Row 25 must be cleared too, even when the region ends above it.
          FUZZ_CHECK(isBlank(s, ScreenState::kRows));
          FUZZ_CHECK(s.cursorRow == s.regionTop && s.cursorColumn == 1);
          break;
        case 8:
          if (in.ConsumeBool()) {
            saved = s.saveCursor();
          } else {
            s.restoreCursor(saved);
          }
          break;
        case 9: {
          float value;
          std::uint32_t bits = in.ConsumeIntegral<std::uint32_t>();
          std::memcpy(&value, &bits, sizeof value);
          // A printed number is short and holds no acting codes, so with its added space it comes
          // under the fit rule.
          text = numberText(value) + " ";
          s.printText(text, false);
          checkFitRule(s, text);
          break;
        }
        default:
          s.lineEnd();
          break;
      }
    } catch (const Failure& f) {
      // This is the one failure the screen may answer with; a different message is an error.
      FUZZ_CHECK(f.message == std::string(kIllegalFunctionCall));
      failed = true;
    }
    // A refused call changes nothing; one that succeeds leaves the screen's rules holding.
    if (failed) FUZZ_CHECK(sameState(before, s));
    checkScreenInvariants(s);
    // The rows outside are taken from the region after the call, so the comparison is made only
    // when the region stayed the same throughout.
    if (before.regionTop == s.regionTop && before.regionBottom == s.regionBottom) {
      checkOutsideRegionKept(before, s);
    }
    // A cursor saved and restored at once is the same cursor.
    ScreenState copy = s;
    // Done on a copy, so that the check can't alter the screen the next step starts from.
    copy.restoreCursor(copy.saveCursor());
    FUZZ_CHECK(copy.cursorRow == s.cursorRow && copy.cursorColumn == s.cursorColumn);
  }
  checkCellColours(s);
  return 0;
}
