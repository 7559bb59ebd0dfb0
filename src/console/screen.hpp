#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace landline {

// One character cell of the 80x25 text screen.
struct Cell {
  std::uint8_t code = ' ';
  std::uint8_t foreground = 7;  // 0..31, 16..31 blinking
  std::uint8_t background = 0;  // 0..15
  // Written before any colour was set: in the console's own colours, which on a terminal
  // are the terminal's default colours (a light theme stays light).
  bool consoleColours = false;
  bool operator==(const Cell&) const = default;
};

// A cursor remembered by saveCursor, pending-column state included.
struct SavedCursor {
  int row = 1;
  int column = 1;  // 81 = the pending column
};

// The text screen: cells, cursor with its pending column, print region and colours.
// Pure model; rows and columns count from 1. Operations that the program can get wrong
// throw Failure{"Illegal function call"}. Bells are counted in bellRequests for the owner.
class ScreenState {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr int kPendingColumn = 81;

  ScreenState();

  // Console operations
  void keyLineOff() {}
  void clearRegion();
  void setPrintRegion(int top, int bottom);
  void resetPrintRegion();
  void moveCursor(int row, int column);
  int readCursorRow() const;
  int readCursorColumn() const;
  SavedCursor saveCursor() const { return {cursorRow, cursorColumn}; }
  void restoreCursor(const SavedCursor& saved);
  void printText(std::string_view text, bool lineEnd);
  void printTab(int column);
  void setColors(int foreground, int background);
  // A cell of this code in the present colours.
  Cell cellOf(std::uint8_t code) const;
  // Writes text at the cursor character by character, without the fit rule.
  void writeRaw(std::string_view text);
  void lineEnd();
  // Takes back a character written at row, column (the line editor's erase): a blank there
  // in the present colours, and the cursor on it.
  void takeBack(int row, int column);

  // Reading the model
  const Cell& cell(int row, int column) const { return cells[row - 1][column - 1]; }
  std::string rowText(int row) const;  // the 80 codes of a row, trailing blanks kept
  std::string rowTrimmed(int row) const;

  std::array<std::array<Cell, kColumns>, kRows> cells{};
  int cursorRow = 1;
  int cursorColumn = 1;
  int regionTop = 1;
  int regionBottom = 24;
  int foreground = 7;
  int background = 0;
  bool coloursSet = false;  // once setColors has run, no cell is in the console's colours
  long scrollCount = 0;     // region scrolls so far, so that callers can follow moved rows
  int bellRequests = 0;     // code 7 printed; the machine sounds them once the speaker is idle
  long revision = 0;        // bumped on every change, so that a drawer can skip an unchanged screen

 private:
  void putChar(std::uint8_t code);
  void advanceLine();
  void blankRow(int row);
};

}  // namespace landline
