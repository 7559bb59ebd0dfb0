#include "console/line_editor.hpp"

#include <optional>

#include "console/number_text.hpp"

namespace landline {

namespace {

constexpr unsigned char kCtrlC = 3;
constexpr unsigned char kBackspace = 8;
constexpr unsigned char kEnter = 13;
constexpr unsigned char kEsc = 27;
constexpr unsigned char kBlank = 32;

}  // namespace

LineEditor::LineEditor(ScreenState& s) : screen(s) {
  ask();
}

void LineEditor::ask() {
  screen.writeRaw("? ");
  echoed.clear();
  line.clear();
}

void LineEditor::eraseLast() {
  Echoed e = echoed.back();
  echoed.pop_back();
  line.pop_back();
  int row = e.row - static_cast<int>(screen.scrollCount - e.scrolls);
  if (row < screen.regionTop) return;  // scrolled out of the region
  screen.takeBack(row, e.column);
}

LineEditor::Step LineEditor::take(std::string_view key) {
  if (key.size() != 1) return Step::Editing;  // keys without a character do not edit
  unsigned char c = static_cast<unsigned char>(key[0]);
  if (c == kEnter) {
    screen.lineEnd();
    if (std::optional<std::string> item = takeTextItem(line)) {
      answer = *item;
      return Step::Done;
    }
    screen.lineEnd();
    screen.writeRaw("Redo from start");
    screen.lineEnd();
    ask();
    return Step::Editing;
  }
  if (c == kCtrlC) return Step::Break;
  if (c == kBackspace) {
    if (!line.empty()) eraseLast();
    return Step::Editing;
  }
  if (c == kEsc) {
    while (!line.empty()) eraseLast();
    return Step::Editing;
  }
  if (c < kBlank) return Step::Editing;
  if (line.size() >= kMaxLine) return Step::Refused;
  screen.writeRaw(key);
  line.push_back(static_cast<char>(c));
  echoed.push_back({screen.cursorRow, screen.cursorColumn - 1, screen.scrollCount});
  return Step::Editing;
}

}  // namespace landline
