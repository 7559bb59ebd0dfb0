/*
 * Hands out key strings, at once or after a wait, and builds line input from them. Typed keys
 * reach the buffer through pumpInput, called directly or by waitUntil, before the buffer is looked
 * at. Both line inputs share doInputTextItem, which feeds a LineEditor one key at a time until the
 * line is done.
 */
#include "console/forever.hpp"
#include "console/line_editor.hpp"
#include "console/machine.hpp"
#include "console/number_text.hpp"

namespace landline {

// The operations of the keyboard and its events, and the line input.

std::string Machine::pollKey() {
  std::string k;
  operation([&] {
    pumpInput();
    // drawScreen moves nextDrawSeconds 0.05 s ahead, so a loop that polls without pause draws
    // about 20 times a second, not once per poll.
    if (holdDepth == 0 && clock.nowSeconds() >= nextDrawSeconds) drawScreen();
    k = keyboard.pollKey();
  });
  return k;
}

bool Machine::keyWaiting() {
  return operation([&] {
    pumpInput();
    return keyboard.hasKey();
  });
}

bool Machine::keyTypedAhead(const std::string& key) {
  return operation([&] {
    pumpInput();
    return keyboard.holds(key);
  });
}

std::string Machine::waitKey() {
  std::string k;
  operation([&] {
    // Ctrl-Break leaves this wait as a BreakRequest, so no key is taken then.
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
      // toSingle gives nothing for a value a single cannot hold, about 3.4E38 at most; the loop
      // then reads a new item.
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
    // Runs on every way out, a thrown BreakRequest included. The resize cuts from the back of the
    // buffer, so the keys at its front stay.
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
        // The same exception waitUntil throws, so runProgram reports both kinds of break alike.
        throw BreakRequest{};
      case LineEditor::Step::Refused:
        terminal.bell();
        break;
      case LineEditor::Step::Editing:
        break;
    }
  }
}

}  // namespace landline
