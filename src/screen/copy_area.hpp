#pragma once

#include <string>

#include "console/screen.hpp"
#include "screen/practice_screen.hpp"

namespace landline {

class Machine;

// A text area that the reader's text fills as the copy does: a word that starts late on the
// row starts the next, a row full is continued on the next, and a change of sender goes on in
// the same row, tagged "<ID> ". The writer keeps its own cursor, so that the area can be
// written between other output; the caller sets the print region back afterwards.
class CopyArea {
 public:
  // The copy row takes this many characters, as the keyboard area's does.
  static constexpr int kLineCharacters = ScreenState::kColumns - 3;
  // A word that starts this far along the row starts the next row instead.
  static constexpr int kWrapWordAfter = 70;

  CopyArea(int topRow, int bottomRow) : top(topRow), bottom(bottomRow), cursor{topRow, 1} {}

  // One thing read: a character's text, or " " for a word space. `sender`, when given, is
  // the screen text of who sent it; each change of sender is tagged. Written onto the screen,
  // or into a screen model of the caller's own (a copy kept while something else shows).
  void write(Machine& m, const std::string& text, const std::string& sender = {});
  void write(ScreenState& s, const std::string& text, const std::string& sender = {});
  // Starts the next row (a message of the caller's own goes there).
  void newLine(Machine& m);
  // What the next write goes on from: the cursor, and whether anything stands on its row.
  SavedCursor at() const { return cursor; }
  int rowCharacters() const { return lineCharacters; }

 private:
  template <typename Out>
  void writeTo(Out& out, const std::string& text, const std::string& sender);
  template <typename Out>
  void place(Out& out);
  template <typename Out>
  void breakRow(Out& out);
  template <typename Out>
  void tag(Out& out, const std::string& sender);

  int top, bottom;
  SavedCursor cursor;
  int lineCharacters = 0;  // on the row so far
  bool spaceLast = false;  // the row ends in a space
  bool afterTag = false;   // nothing written since the last tag
  bool tagged = false;     // a sender has been tagged
  std::string lastSender;
};

}  // namespace landline
