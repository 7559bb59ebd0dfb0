/*
 * Lays text out in a region of rows, on the machine's screen or in a screen model, through one
 * template body. Each write sets the region, puts back the area's own cursor, prints and saves the
 * cursor again, so other output may come between writes. Wrapping is decided from the row count
 * and flags, which must therefore follow every print.
 */
#include "screen/copy_area.hpp"

#include "console/machine.hpp"

namespace landline {

namespace {

void setRegion(Machine& m, int top, int bottom) {
  m.setPrintRegion(static_cast<float>(top), static_cast<float>(bottom));
}
void setRegion(ScreenState& s, int top, int bottom) {
  s.setPrintRegion(top, bottom);
}

}  // namespace

template <typename Out>
void CopyArea::place(Out& m) {
  setRegion(m, top, bottom);
  m.restoreCursor(cursor);
}

template <typename Out>
void CopyArea::breakRow(Out& m) {
  m.printText("", true);
  lineCharacters = 0;
  spaceLast = false;
  afterTag = false;
}

template <typename Out>
void CopyArea::tag(Out& m, const std::string& sender) {
  // For sender "AB" the head takes 5 characters; after 10 characters with no space last, the count
  // goes to 16.
  const std::string head = "<" + sender + "> ";
  const int length = static_cast<int>(head.size());
  // The tag starts a word: it wraps as one does, and never stands split over two rows.
  if (lineCharacters >= kWrapWordAfter || lineCharacters + length > kLineCharacters) {
    if (lineCharacters > 0) breakRow(m);
  } else if (lineCharacters > 0 && !spaceLast) {
    m.printText(" ", false);
    ++lineCharacters;
  }
  m.printText(head, false);
  lineCharacters += length;
  spaceLast = true;
  afterTag = true;
  tagged = true;
  lastSender = sender;
}

void CopyArea::write(Machine& m, const std::string& text, const std::string& sender) {
  writeTo(m, text, sender);
}

void CopyArea::write(ScreenState& s, const std::string& text, const std::string& sender) {
  writeTo(s, text, sender);
}

template <typename Out>
void CopyArea::writeTo(Out& m, const std::string& text, const std::string& sender) {
  const bool newSender = !sender.empty() && (!tagged || sender != lastSender);
  // A word space of a sender not yet tagged belongs to nobody's text on this row.
  if (text == " " && newSender) return;
  place(m);
  if (newSender) tag(m, sender);
  if (text == " ") {
    if (lineCharacters == 0 || afterTag) {
      // Nothing to part on this row.
    } else if (lineCharacters >= kWrapWordAfter) {
      // At 69 a space is printed and the next word starts at 70; from 70 on the row ends instead.
      breakRow(m);
    } else {
      m.printText(" ", false);
      ++lineCharacters;
      spaceLast = true;
    }
  } else {
    if (lineCharacters >= kLineCharacters) breakRow(m);
    m.printText(text, false);
    lineCharacters += static_cast<int>(text.size());
    spaceLast = false;
    afterTag = false;
  }
  cursor = m.saveCursor();
}

void CopyArea::newLine(Machine& m) {
  place(m);
  // An empty row is kept, so repeated calls leave no blank rows.
  if (lineCharacters > 0) breakRow(m);
  cursor = m.saveCursor();
}

}  // namespace landline
