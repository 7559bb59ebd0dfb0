#include "console/terminal/ansi_writer.hpp"

#include <algorithm>
#include <vector>

#include "console/cp437.hpp"

namespace landline {

namespace {
// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) of each PC colour.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// The attribute of a cell drawn in the terminal's default colours.
constexpr int kTerminalColours = -2;
}  // namespace

std::string AnsiWriter::sgr(int foreground, int background) {
  bool blink = foreground >= 16;
  int fg = foreground & 15;
  int bg = background & 7;
  std::string s = "\x1b[0;";
  if (blink) s += "5;";
  s += std::to_string((fg < 8 ? 30 : 90) + kAnsiOfPc[fg & 7]);
  s += ';';
  s += std::to_string(40 + kAnsiOfPc[bg]);
  s += 'm';
  return s;
}

std::string AnsiWriter::moveTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
}

std::string AnsiWriter::frame(const ScreenState& screen) {
  std::string out;
  if (full) out += "\x1b[0m\x1b[2J";
  int atRow = 0, atColumn = 0;  // where the terminal's cursor is; 0 = not known
  int attrFg = -1, attrBg = -1;
  for (int r = 1; r <= ScreenState::kRows; ++r) {
    for (int c = 1; c <= ScreenState::kColumns; ++c) {
      const Cell& cell = screen.cell(r, c);
      Cell& old = shown[r - 1][c - 1];
      if (!full && cell == old) continue;
      old = cell;
      if (atRow != r || atColumn != c) out += moveTo(r, c);
      // Colours that look the same are the same attribute: bright backgrounds show dim.
      // The console's own colours are the terminal's defaults.
      int fg = cell.consoleColours ? kTerminalColours : cell.foreground & 31;
      int bg = cell.consoleColours ? kTerminalColours : cell.background & 7;
      if (fg != attrFg || bg != attrBg) {
        out += cell.consoleColours ? "\x1b[0m" : sgr(fg, bg);
        attrFg = fg;
        attrBg = bg;
      }
      out += cp437::toUtf8(cell.code);
      atRow = r;
      atColumn = c + 1;  // past column 80 the cursor stays put: never matched, moved next time
    }
  }
  full = false;
  int cursorRow = screen.cursorRow;
  int cursorColumn = std::min(screen.cursorColumn, static_cast<int>(ScreenState::kColumns));
  if (!out.empty() || cursorRow != shownCursorRow || cursorColumn != shownCursorColumn) {
    out += moveTo(cursorRow, cursorColumn);
    shownCursorRow = cursorRow;
    shownCursorColumn = cursorColumn;
  }
  return out;
}

std::string sizeNotice(int columns, int rows) {
  // Without iostreams, whose locales would cost the program a fair share of its memory.
  std::string text =
      "landline needs a terminal of at least " + std::to_string(ScreenState::kColumns) + "x" +
      std::to_string(ScreenState::kRows) + " (this one is " + std::to_string(columns) + "x" +
      std::to_string(rows) + ") \xe2\x80\x94 please enlarge this window, or press Ctrl-C to quit";
  std::vector<std::string> lines(1);
  int width = std::max(columns, 1);
  int used = 0;  // columns on the current line; the dash counts as one
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.find(' ', start), text.size());
    std::string w = text.substr(start, end - start);
    start = end + 1;
    if (w.empty()) continue;
    int len = static_cast<int>(w.size()) - (w == "\xe2\x80\x94" ? 2 : 0);
    if (used > 0 && used + 1 + len > width) {
      lines.emplace_back();
      used = 0;
    }
    if (used > 0) {
      lines.back() += ' ';
      ++used;
    }
    lines.back() += w;
    used += len;
  }
  std::string out = "\x1b[0m\x1b[2J";
  for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < std::max(rows, 1); ++i) {
    out += AnsiWriter::moveTo(static_cast<int>(i) + 1, 1) + lines[i];
  }
  return out;
}

}  // namespace landline
