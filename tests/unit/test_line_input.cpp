#include <gtest/gtest.h>

#include <string>

#include "console/failure.hpp"
#include "screen/prompt.hpp"
#include "tools/headless_machine.hpp"
#include "trainer/trainer.hpp"

namespace landline {
namespace {

using testing::HeadlessMachine;

TEST(LineInput, EchoesAndReturnsTheItem) {
  struct Case {
    std::string typed;
    std::string item;
    std::string echoed;  // row 1 afterwards
  };
  const Case cases[] = {
      {"hello\r", "hello", "? hello"},
      {"  C \r", "C", "?   C"},
      {"\r", "", "?"},
      {"ab\bc\r", "ac", "? ac"},
      {"\b\bx\r", "x", "? x"},  // backspace on an empty line does nothing
      {"abc\x1b"
       "de\r",
       "de", "? de"},  // Esc clears the typed line
      {"\"A,B\"\r", "A,B", "? \"A,B\""},
      {std::string("a\0Hb\r", 5), "ab", "? ab"},  // keys without a character do not edit
      {"a\tb\r", "ab", "? ab"},                   // other control keys are not taken
  };
  for (const auto& c : cases) {
    HeadlessMachine h;
    // Key strings of two characters arrive as one key.
    std::string typed = c.typed;
    std::size_t zero = typed.find('\0');
    if (zero != std::string::npos) {
      h.terminal.type(typed.substr(0, zero));
      h.terminal.press(typed.substr(zero, 2));
      h.terminal.type(typed.substr(zero + 2));
    } else {
      h.terminal.type(typed);
    }
    EXPECT_EQ(h.m.inputTextItem(), c.item) << c.typed;
    EXPECT_EQ(h.row(1), c.echoed) << c.typed;
    EXPECT_EQ(h.screen().cursorRow, 2) << c.typed;
    EXPECT_EQ(h.screen().cursorColumn, 1) << c.typed;
  }
}

TEST(LineInput, RedoFromStartAsksAgainWithoutTheQuestion) {
  HeadlessMachine h;
  h.m.printText("Enter file name ", false);
  h.terminal.type("SEND1.TXT,X\r");
  h.terminal.type("1,5\r");
  h.terminal.type("ok\r");
  EXPECT_EQ(h.m.inputTextItem(), "ok");
  EXPECT_EQ(h.row(1), "Enter file name ? SEND1.TXT,X");
  EXPECT_EQ(h.row(2), "");
  EXPECT_EQ(h.row(3), "Redo from start");
  EXPECT_EQ(h.row(4), "? 1,5");
  EXPECT_EQ(h.row(6), "Redo from start");
  EXPECT_EQ(h.row(7), "? ok");
}

TEST(LineInput, LongLinesWrapAndBackspaceFollowsThem) {
  HeadlessMachine h;
  std::string keys = std::string(79, 'x') + "\b\b\by\r";
  for (std::size_t i = 0; i < keys.size(); i += 15) h.terminal.type(keys.substr(i, 15));
  EXPECT_EQ(h.m.inputTextItem(), std::string(76, 'x') + "y");
  EXPECT_EQ(h.row(1), "? " + std::string(76, 'x') + "y");
  EXPECT_EQ(h.row(2), "");
}

TEST(LineInput, LineHoldsAtMostTwoHundredFiftyFiveCharacters) {
  HeadlessMachine h;
  for (int i = 0; i < 17; ++i) h.terminal.type(std::string(15, 'a'));  // 255
  h.terminal.type("bc\r");
  EXPECT_EQ(h.m.inputTextItem(), std::string(255, 'a'));
  EXPECT_EQ(h.terminal.bells, 2);
}

TEST(LineInput, APasteArrivingAtOnceIsKeptWhole) {
  // The type-ahead's 15 keys limit what is typed while the program is busy, not a paste.
  const std::string paste = "this is a longer line pasted in one go..";  // 40 keys
  HeadlessMachine h;
  h.terminal.type(paste + "\r" + std::string(20, 'z'));
  EXPECT_EQ(h.m.inputTextItem(), paste);
  EXPECT_EQ(h.row(1), "? " + paste);
  EXPECT_EQ(h.terminal.bells, 0);
  // What came after the line end is type-ahead once more, and holds what type-ahead holds.
  EXPECT_EQ(h.keyboard().buffer.size(), Keyboard::kBufferKeys);
  EXPECT_EQ(h.keyboard().bufferLimit, Keyboard::kBufferKeys);
}

TEST(LineInput, KeysTypedBeforeTheQuestionAreStillDiscardedByThePrompt) {
  HeadlessMachine h;
  h.keyboard().accept({KeyEvent::Kind::Key, "x"});
  h.terminal.type("ok\r");
  Trainer t{h.m};
  std::string answer = "old";
  promptText(t, answer);
  EXPECT_EQ(answer, "ok");
}

TEST(LineInput, CtrlCActsAsCtrlBreak) {
  HeadlessMachine h;
  h.terminal.type("ab\x03");
  EXPECT_THROW(h.m.inputTextItem(), BreakRequest);
}

TEST(LineInput, ScrollsInsideTheRegionOnTheBottomRow) {
  HeadlessMachine h;
  h.m.setPrintRegion(5, 14);
  h.m.moveCursor(14, 1);
  h.terminal.type("a,b\r");
  h.terminal.type("z\r");
  EXPECT_EQ(h.m.inputTextItem(), "z");
  EXPECT_EQ(h.row(10), "? a,b");
  EXPECT_EQ(h.row(12), "Redo from start");
  EXPECT_EQ(h.row(13), "? z");
  EXPECT_EQ(h.row(14), "");
  EXPECT_EQ(h.row(4), "");
}

}  // namespace
}  // namespace landline
