#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.hpp"

namespace landline {

// The line input of a question, fed one key string at a time: "? " at the cursor, each
// character echoed on the screen, Backspace and Esc taking back what they erase, and at Enter
// the item of the line (see takeTextItem). A line without an item is answered with "Redo from
// start" and asked again.
class LineEditor {
 public:
  static constexpr std::size_t kMaxLine = 255;
  enum class Step {
    Editing,  // the key was taken, or does not edit
    Done,     // Enter ended a line with an item: item() holds it
    Break,    // Ctrl-C, which acts as Ctrl-Break here
    Refused,  // the line is full: the key is lost, and the caller beeps
  };

  // Asks at the screen's cursor.
  explicit LineEditor(ScreenState& screen);

  Step take(std::string_view key);
  const std::string& item() const { return answer; }

 private:
  void ask();
  void eraseLast();

  // Where a character was echoed, and how often the region had scrolled by then.
  struct Echoed {
    int row, column;
    long scrolls;
  };

  ScreenState& screen;
  std::vector<Echoed> echoed;
  std::string line;
  std::string answer;
};

}  // namespace landline
