#include <gtest/gtest.h>

#include <string>

#include "console/failure.hpp"
#include "console/screen.hpp"

namespace landline {
namespace {

std::string rowOf(const ScreenState& s, int r) {
  return s.rowTrimmed(r);
}

TEST(Screen, StartsWithRegionOneToTwentyFourAndGreyOnBlack) {
  ScreenState s;
  EXPECT_EQ(s.regionTop, 1);
  EXPECT_EQ(s.regionBottom, 24);
  EXPECT_EQ(s.foreground, 7);
  EXPECT_EQ(s.background, 0);
}

struct FitCase {
  int startColumn;
  std::string text;
  int expectRow, expectColumn;  // cursor afterwards (81 = pending)
  int textRow, textColumn;      // where the first character went
};

TEST(Screen, FitRuleMovesATextThatDoesNotFitToTheNextRow) {
  const FitCase cases[] = {
      {77, "abcde", 2, 6, 2, 1},              // 5 characters, 4 columns left: next row first
      {76, "abcde", 1, 81, 1, 76},            // fits exactly, ends at the pending column
      {1, std::string(85, 'x'), 2, 6, 1, 1},  // longer than a row from column 1: wraps
      {80, "", 1, 80, 1, 80},                 // an empty text always fits
  };
  for (const auto& c : cases) {
    ScreenState s;
    s.moveCursor(1, c.startColumn);
    s.printText(c.text, false);
    EXPECT_EQ(s.cursorRow, c.expectRow) << c.text;
    EXPECT_EQ(s.cursorColumn, c.expectColumn) << c.text;
    if (!c.text.empty()) {
      EXPECT_EQ(s.cell(c.textRow, c.textColumn).code, c.text[0]) << c.text;
    }
  }
}

TEST(Screen, PendingColumnReadsAsNextRowAndLineEndAdvancesOnce) {
  ScreenState s;
  s.setPrintRegion(5, 14);
  s.printText(std::string(80, 'a'), false);
  EXPECT_EQ(s.cursorColumn, ScreenState::kPendingColumn);
  EXPECT_EQ(s.readCursorRow(), 6);
  EXPECT_EQ(s.readCursorColumn(), 1);
  s.printText("", true);
  EXPECT_EQ(s.cursorRow, 6);
  EXPECT_EQ(s.cursorColumn, 1);

  // On the region's bottom row the pending column reads as the same row.
  s.moveCursor(14, 1);
  s.printText(std::string(80, 'b'), false);
  EXPECT_EQ(s.readCursorRow(), 14);
  EXPECT_EQ(s.scrollCount, 0);
  s.printText("c", false);  // the scroll comes with the next character
  EXPECT_EQ(s.scrollCount, 1);
  EXPECT_EQ(rowOf(s, 13), std::string(80, 'b'));
  EXPECT_EQ(rowOf(s, 14), "c");
}

// The row read at the pending column is where the next character goes, and always a row
// the cursor may be moved to: row 25 below the region has no row after it.
TEST(Screen, PendingColumnRowIsWhereTheNextCharacterGoes) {
  struct Case {
    int top, bottom, row, expectRow;
  };
  const Case cases[] = {
      {5, 14, 6, 7},   {5, 14, 14, 14}, {5, 14, 25, 25},
      {1, 25, 25, 25}, {1, 24, 25, 25}, {25, 25, 25, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.top << ".." << c.bottom << " row " << c.row);
    ScreenState s;
    s.setPrintRegion(c.top, c.bottom);
    s.moveCursor(c.row, 1);
    s.printText(std::string(80, 'a'), false);
    EXPECT_EQ(s.readCursorRow(), c.expectRow);
    EXPECT_NO_THROW(s.moveCursor(s.readCursorRow(), s.readCursorColumn()));
    s.restoreCursor({c.row, ScreenState::kPendingColumn});
    s.printText("z", false);
    EXPECT_EQ(s.cursorRow, c.expectRow);
    EXPECT_EQ(s.cell(c.expectRow, 1).code, 'z');
  }
}

TEST(Screen, ScrollMovesOnlyTheRegionRows) {
  ScreenState s;
  s.resetPrintRegion();
  for (int r = 1; r <= 25; ++r) {
    s.moveCursor(r, 1);
    s.printText("row" + std::to_string(r), false);
  }
  s.setPrintRegion(5, 14);
  s.moveCursor(14, 1);
  s.printText("", true);
  EXPECT_EQ(rowOf(s, 4), "row4");
  EXPECT_EQ(rowOf(s, 5), "row6");
  EXPECT_EQ(rowOf(s, 13), "row14");
  EXPECT_EQ(rowOf(s, 14), "");
  EXPECT_EQ(rowOf(s, 15), "row15");
  EXPECT_EQ(s.cursorRow, 14);

  // A region of one row is blanked instead of scrolled.
  s.setPrintRegion(3, 3);
  s.printText("one", true);
  EXPECT_EQ(rowOf(s, 2), "row2");
  EXPECT_EQ(rowOf(s, 3), "");
  EXPECT_EQ(rowOf(s, 4), "row4");
}

TEST(Screen, ControlCodes) {
  struct Case {
    std::string text;
    int startRow, startColumn;
    int row, column;
  };
  const Case cases[] = {
      {"\t", 7, 3, 7, 9},                                 // tab: blanks up to the next 8k+1 column
      {"\t", 7, 9, 7, 17},                                // at least one blank
      {"\r", 7, 10, 8, 1},                                // line ends
      {"\n", 7, 10, 8, 1},        {"\x0b", 9, 10, 5, 1},  // home of the region
      {"\x1c", 7, 10, 7, 11},                             // right
      {"\x1d", 7, 10, 7, 9},                              // left
      {"\x1e", 7, 10, 6, 10},                             // up
      {"\x1f", 7, 10, 8, 10},                             // down
      {"\x1e", 5, 10, 5, 10},                             // up stops at the region top
      {"\x1e", 25, 10, 25, 10},  // up from row 25 below the region stays out of rows 15..24
      {"\x1f", 25, 10, 25, 10},   {"\x08", 7, 10, 7, 11},  // backspace is a glyph
      {"\x18\x19", 7, 10, 7, 12},
  };
  for (const auto& c : cases) {
    ScreenState s;
    s.setPrintRegion(5, 14);
    s.moveCursor(c.startRow, c.startColumn);
    s.printText(c.text, false);
    EXPECT_EQ(s.cursorRow, c.row) << int(c.text[0]);
    EXPECT_EQ(s.cursorColumn, c.column) << int(c.text[0]);
  }
  {
    // Printing after an up from row 25 stays on row 25: rows outside the region never change.
    ScreenState s;
    s.setPrintRegion(5, 14);
    s.moveCursor(25, 10);
    s.printText("\x1eX", false);
    EXPECT_EQ(rowOf(s, 24), "");
    EXPECT_EQ(s.cell(25, 10).code, 'X');
  }
  ScreenState s;
  s.moveCursor(2, 1);
  s.printText("\x08\x18\x07", false);
  EXPECT_EQ(s.cell(2, 1).code, 8);
  EXPECT_EQ(s.cell(2, 2).code, 24);
  EXPECT_EQ(s.bellRequests, 1);
  EXPECT_EQ(s.cursorColumn, 3);
}

TEST(Screen, FormFeedClearsTheRegionAndRowTwentyFive) {
  ScreenState s;
  s.resetPrintRegion();
  for (int r = 1; r <= 25; ++r) {
    s.moveCursor(r, 1);
    s.printText("x", false);
  }
  s.setPrintRegion(5, 14);
  s.setColors(7, 1);
  s.moveCursor(9, 4);
  s.clearRegion();
  EXPECT_EQ(rowOf(s, 4), "x");
  EXPECT_EQ(rowOf(s, 5), "");
  EXPECT_EQ(rowOf(s, 14), "");
  EXPECT_EQ(rowOf(s, 15), "x");
  EXPECT_EQ(rowOf(s, 25), "");
  EXPECT_EQ(s.cell(25, 80).background, 1);
  EXPECT_EQ(s.cell(15, 1).background, 0);
  EXPECT_EQ(s.cursorRow, 5);
  EXPECT_EQ(s.cursorColumn, 1);
  s.moveCursor(9, 4);
  s.printText("\x0c", false);
  EXPECT_EQ(s.cursorRow, 5);
}

TEST(Screen, IllegalCursorAndRegionCalls) {
  struct Case {
    int a, b;
    bool moveOk;
  };
  ScreenState s;
  s.setPrintRegion(5, 14);
  EXPECT_EQ(s.cursorRow, 5);
  const Case moves[] = {{1, 1, false}, {4, 1, false},  {15, 1, false}, {25, 1, true},
                        {5, 0, false}, {5, 81, false}, {14, 80, true}, {24, 1, false}};
  for (const auto& c : moves) {
    if (c.moveOk) {
      EXPECT_NO_THROW(s.moveCursor(c.a, c.b)) << c.a << "," << c.b;
    } else {
      EXPECT_THROW(s.moveCursor(c.a, c.b), Failure) << c.a << "," << c.b;
    }
  }
  const Case regions[] = {
      {0, 5, false}, {6, 5, false}, {1, 26, false}, {25, 25, true}, {1, 25, true}};
  for (const auto& c : regions) {
    if (c.moveOk) {
      EXPECT_NO_THROW(s.setPrintRegion(c.a, c.b));
    } else {
      try {
        s.setPrintRegion(c.a, c.b);
        ADD_FAILURE() << c.a << "," << c.b;
      } catch (const Failure& f) {
        EXPECT_EQ(f.message, "Illegal function call");
      }
    }
  }
  EXPECT_THROW(s.setColors(32, 0), Failure);
  EXPECT_THROW(s.setColors(7, 16), Failure);
}

TEST(Screen, SaveAndRestoreKeepThePendingScroll) {
  ScreenState s;
  s.setPrintRegion(5, 14);
  s.moveCursor(14, 1);
  s.printText(std::string(80, 'a'), false);
  SavedCursor saved = s.saveCursor();
  s.setPrintRegion(16, 25);
  s.printText("echo", false);
  s.setPrintRegion(5, 14);
  s.restoreCursor(saved);
  s.printText("b", false);
  EXPECT_EQ(rowOf(s, 13), std::string(80, 'a'));
  EXPECT_EQ(rowOf(s, 14), "b");
  EXPECT_EQ(rowOf(s, 16), "echo");

  s.setPrintRegion(16, 25);
  EXPECT_THROW(s.restoreCursor(saved), Failure);  // row 14 is outside rows 16..25
}

TEST(Screen, PrintTab) {
  ScreenState s;
  s.moveCursor(2, 10);
  s.printTab(20);
  EXPECT_EQ(s.cursorColumn, 20);
  s.printTab(5);  // left of the cursor: next row first
  EXPECT_EQ(s.cursorRow, 3);
  EXPECT_EQ(s.cursorColumn, 5);
  s.printTab(85);  // wraps to column 5
  EXPECT_EQ(s.cursorRow, 3);
  EXPECT_EQ(s.cursorColumn, 5);
}

}  // namespace
}  // namespace landline
