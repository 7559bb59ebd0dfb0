/*
 * Carries out screen output on the screen model, each change inside operation so that a step
 * boundary follows. Coordinates and colors arrive as floats and are rounded to integers first. The
 * methods change the model without drawing it; it reaches the terminal at a later wait or key
 * poll, or while printText waits to ring a bell.
 */
#include "console/machine.hpp"
#include "console/number_text.hpp"

namespace landline {

// The operations of the text screen.

void Machine::keyLineOff() {
  operation([&] { screen.keyLineOff(); });
}

void Machine::clearRegion() {
  operation([&] { screen.clearRegion(); });
}

void Machine::setPrintRegion(float top, float bottom) {
  operation([&] { screen.setPrintRegion(roundToInteger(top), roundToInteger(bottom)); });
}

void Machine::resetPrintRegion() {
  operation([&] { screen.resetPrintRegion(); });
}

void Machine::moveCursor(float row, float column) {
  operation([&] { screen.moveCursor(roundToInteger(row), roundToInteger(column)); });
}

int Machine::readCursorRow() {
  return operation([&] { return screen.readCursorRow(); });
}

int Machine::readCursorColumn() {
  return operation([&] { return screen.readCursorColumn(); });
}

SavedCursor Machine::saveCursor() {
  return operation([&] { return screen.saveCursor(); });
}

void Machine::restoreCursor(const SavedCursor& saved) {
  operation([&] { screen.restoreCursor(saved); });
}

void Machine::printText(std::string_view text, bool lineEnd) {
  operation([&] {
    screen.printText(text, lineEnd);
    // Bells the screen has asked for ring after the whole text is in the model, each once the
    // sound before it has ended. Ctrl-Break during that wait leaves printText as a BreakRequest.
    soundPendingBells();
  });
}

void Machine::printNumber(float value, bool lineEnd) {
  // The added space keeps numbers printed one after another on a line apart.
  operation([&] { screen.printText(numberText(value) + " ", lineEnd); });
}

void Machine::printTab(float column) {
  operation([&] { screen.printTab(roundToInteger(column)); });
}

void Machine::printFormatted(std::string_view format, std::initializer_list<double> values) {
  operation([&] { screen.writeRaw(formatNumbers(format, values)); });
}

void Machine::setColors(float foreground, float background) {
  operation([&] { screen.setColors(roundToInteger(foreground), roundToInteger(background)); });
}

}  // namespace landline
