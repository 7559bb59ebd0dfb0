#include "console/machine.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "console/forever.hpp"
#include "console/line_editor.hpp"
#include "console/number_text.hpp"

namespace landline {

namespace {
constexpr double kReportDelaySeconds = 0.5;  // so that a key still held does not skip the report
constexpr double kFrameSeconds = 0.05;       // work that never waits still shows this often
}  // namespace

Machine::Machine(Terminal& t, SoundSink& s, TimeSource& c, FileSystem& f, PortOpener opener)
    : file(f), terminal(t), sound(s), clock(c), openPort(std::move(opener)) {}

Machine::~Machine() = default;

// ---- waiting and step boundaries

void Machine::pumpInput() {
  for (const KeyEvent& e : terminal.takeEvents(clock.nowSeconds())) {
    if (!keyboard.accept(e)) terminal.bell();  // type-ahead full: the key is lost
  }
}

void Machine::waitUntil(const std::function<bool()>& ready, const std::function<double()>& deadline,
                        bool breakEnds) {
  for (;;) {
    pumpInput();
    if (breakEnds && keyboard.breakPending) throw BreakRequest{};
    if (ready()) return;
    drawScreen();
    clock.waitUntil(std::min(deadline(), terminal.nextDeadline()));
  }
}

// The screen is drawn before every wait; a stretch of work without one (a practice file of
// bytes that sound nothing) is drawn from the key polls it makes, a frame now and then, never
// in the middle of a screen excursion.
void Machine::drawScreen() {
  terminal.draw(screen);
  nextDrawSeconds = clock.nowSeconds() + kFrameSeconds;
}

void Machine::stepBoundary() {
  if (sounder != nullptr) sounder->pump(clock.nowSeconds());
  if (opDepth > 0) return;
  if (keyboard.breakPending) throw BreakRequest{};
  if (holdDepth > 0) return;
  keyboard.markBoundary();
  while (keyboard.serviceKeyEvents()) {
    if (keyboard.breakPending) throw BreakRequest{};
    keyboard.markBoundary();
  }
}

void Machine::serviceKeyEvents() {
  stepBoundary();
}

void Machine::soundPendingBells() {
  while (screen.bellRequests > 0) {
    --screen.bellRequests;
    waitUntil([this] { return sound.idle(); }, [this] { return sound.idleDeadline(); });
    terminal.bell();
  }
}

// ---- text screen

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
    soundPendingBells();
  });
}

void Machine::printNumber(float value, bool lineEnd) {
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

// ---- keyboard and events

std::string Machine::pollKey() {
  std::string k;
  operation([&] {
    pumpInput();
    if (holdDepth == 0 && clock.nowSeconds() >= nextDrawSeconds) drawScreen();
    k = keyboard.pollKey();
  });
  return k;
}

std::string Machine::waitKey() {
  std::string k;
  operation([&] {
    waitUntil([this] { return keyboard.hasKey(); }, [] { return kForever; });
    k = keyboard.pollKey();
  });
  return k;
}

void Machine::bindFunctionKey(int n, Keyboard::Handler handler) {
  if (n < 1 || n > 10) fail(kIllegalFunctionCall, "bindFunctionKey");
  keyboard.bindFunctionKey(n, std::move(handler));
}

void Machine::enableFunctionKey(int n) {
  if (n < 1 || n > 10) fail(kIllegalFunctionCall, "enableFunctionKey");
  keyboard.enableFunctionKey(n);
}

std::string Machine::inputTextItem() {
  return operation([&] { return doInputTextItem(); });
}

std::optional<float> Machine::inputNumberItem() {
  return operation([&]() -> std::optional<float> {
    for (;;) {
      std::string item = doInputTextItem();
      if (item.empty()) return std::nullopt;
      if (std::optional<float> value = toSingle(textToNumber(item))) return value;
      screen.lineEnd();
      screen.writeRaw(kOverflow);
      screen.lineEnd();
    }
  });
}

std::string Machine::doInputTextItem() {
  // Keys come in as fast as they arrive while the editor waits: a paste of a whole line is
  // kept. What is left over when the line ends is type-ahead again.
  struct PasteRoom {
    Keyboard& k;
    explicit PasteRoom(Keyboard& keyboard) : k(keyboard) {
      k.bufferLimit = LineEditor::kMaxLine + 1;
    }
    ~PasteRoom() {
      k.bufferLimit = Keyboard::kBufferKeys;
      if (k.buffer.size() > k.bufferLimit) k.buffer.resize(k.bufferLimit);
    }
  } pasteRoom{keyboard};
  LineEditor editor(screen);
  for (;;) {
    waitUntil([this] { return keyboard.hasKey(); }, [] { return kForever; });
    switch (editor.take(keyboard.pollKey())) {
      case LineEditor::Step::Done:
        return editor.item();
      case LineEditor::Step::Break:
        throw BreakRequest{};
      case LineEditor::Step::Refused:
        terminal.bell();
        break;
      case LineEditor::Step::Editing:
        break;
    }
  }
}

// ---- program end

void Machine::endProgram() {
  sound.stop();
  file.close();
  throw ProgramEnd{0};
}

void Machine::fatalError(const std::string& message, const std::string& where) {
  throw Failure{message, where};
}

int Machine::runProgram(const std::function<void()>& body, std::string* reportLine) {
  std::string report;
  int status = 0;
  try {
    body();
    return 0;
  } catch (const ProgramEnd& e) {
    return e.status;
  } catch (const Failure& f) {
    report = f.message;
    if (!f.where.empty()) report += " in module landline at " + f.where;
    status = 1;
    if (reportLine) *reportLine = failureLine(f);
  } catch (const BreakRequest&) {
    keyboard.discardTypeAhead();
    report = "*Break*";
    status = 130;
    if (reportLine) *reportLine = breakLine();
  }
  // The report of a failure or a break, and the key wait before the program ends.
  releaseSounder();
  keyboard.breakPending = false;
  ++holdDepth;
  screen.lineEnd();
  screen.writeRaw(report);
  screen.lineEnd();
  screen.lineEnd();
  screen.writeRaw("Hit any key to return to system");
  double until = clock.nowSeconds() + kReportDelaySeconds;
  waitUntil([&] { return clock.nowSeconds() >= until; }, [&] { return until; }, false);
  keyboard.discardTypeAhead();
  keyboard.breakPending = false;
  waitUntil([this] { return keyboard.hasKey() || keyboard.breakPending; }, [] { return kForever; },
            false);
  keyboard.pollKey();
  screen.lineEnd();
  terminal.draw(screen);
  sound.stop();
  file.close();
  --holdDepth;
  return status;
}

}  // namespace landline
