/*
 * Checks how key presses are held and when function key handlers run, first on a bare Keyboard,
 * then in a whole machine fed by a scripted terminal. accept() either buffers a press for
 * pollKey() or, when the function key is bound and enabled, notes it for serviceKeyEvents(), which
 * runs the handler later. The machine tests do no servicing themselves: handlers run from within
 * calls such as printText(). The last three tests check the exit status and final screen that
 * runProgram() leaves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keyboard.hpp"
#include "tools/headless_machine.hpp"

namespace landline {
namespace {

KeyEvent key(const std::string& s) {
  return {KeyEvent::Kind::Key, s};
}

TEST(Keyboard, TypeAheadHoldsFifteenKeys) {
  Keyboard k;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(k.accept(key(std::string(1, char('a' + i)))));
  EXPECT_FALSE(k.accept(key("z")));  // lost, the caller beeps
  EXPECT_EQ(k.pollKey(), "a");
  EXPECT_TRUE(k.accept(key("z")));
  std::string rest;
  while (k.hasKey()) rest += k.pollKey();
  // The 14 keys left of a to o, then the z accepted once a slot was free; the refused z left no
  // trace.
  EXPECT_EQ(rest, "bcdefghijklmnoz");
  EXPECT_EQ(k.pollKey(), "");
}

TEST(Keyboard, EnabledFunctionKeysAreNotedNotBuffered) {
  Keyboard k;
  int runs = 0;
  k.bindFunctionKey(1, [&] { ++runs; });
  EXPECT_TRUE(k.accept(key(keys::function(1))));  // bound but not enabled: an ordinary key
  // The explicit length 2 is needed because the key string starts with a NUL, which would
  // otherwise end the literal at once.
  EXPECT_EQ(k.pollKey(), std::string("\0;", 2));
  k.enableFunctionKey(1);
  k.accept(key(keys::function(1)));
  k.accept(key(keys::function(1)));  // merged into the one noted press
  EXPECT_FALSE(k.hasKey());
  k.accept(key(keys::function(7)));  // unbound F7 stays a key string
  EXPECT_EQ(k.pollKey(), std::string("\0A", 2));
  EXPECT_TRUE(k.serviceKeyEvents());
  EXPECT_FALSE(k.serviceKeyEvents());
  EXPECT_EQ(runs, 1);
}

TEST(Keyboard, ServicingOrder) {
  Keyboard k;
  std::vector<std::string> order;
  for (int n : {1, 2, 3, 9}) {
    // n is captured by value because the handler outlives the loop variable.
    k.bindFunctionKey(n, [&, n] { order.push_back("F" + std::to_string(n)); });
    k.enableFunctionKey(n);
  }
  // Between the same two boundaries: by key number. Across boundaries: earliest first.
  k.accept(key(keys::function(9)));
  k.markBoundary();
  k.accept(key(keys::function(3)));
  k.accept(key(keys::function(1)));
  while (k.serviceKeyEvents()) {
  }
  EXPECT_EQ(order, (std::vector<std::string>{"F9", "F1", "F3"}));
}

TEST(Keyboard, ARunningKeyRunsAgainAfterItReturnsAndOthersNestInside) {
  Keyboard k;
  std::vector<std::string> trace;
  k.bindFunctionKey(1, [&] {
    trace.push_back("F1 begin");
    k.accept(key(keys::function(1)));  // pressed again while running: noted, not nested
    k.accept(key(keys::function(2)));
    k.markBoundary();
    // F1 is noted again here but held back while its own handler runs; if it nested, each run
    // would note another press and recurse without end.
    while (k.serviceKeyEvents()) {
    }
    trace.push_back("F1 end");
  });
  k.bindFunctionKey(2, [&] { trace.push_back("F2"); });
  k.enableFunctionKey(1);
  k.enableFunctionKey(2);
  k.accept(key(keys::function(1)));
  ASSERT_TRUE(k.serviceKeyEvents());
  EXPECT_EQ(trace, (std::vector<std::string>{"F1 begin", "F2", "F1 end"}));
  EXPECT_TRUE(k.bindings[1].noted);
  trace.clear();
  // The noted press outlives the rebinding and runs the new handler, which notes no further press.
  k.bindFunctionKey(1, [&] { trace.push_back("F1 again"); });
  EXPECT_TRUE(k.serviceKeyEvents());
  EXPECT_EQ(trace, (std::vector<std::string>{"F1 again"}));
}

TEST(Machine, HandlersRunAtTheStepBoundaryAfterAnOperationNotInsideIt) {
  testing::HeadlessMachine h;
  std::vector<std::string> trace;
  h.m.bindFunctionKey(
      2, [&] { trace.push_back("F2 at row " + std::to_string(h.screen().cursorRow)); });
  h.m.enableFunctionKey(2);
  h.terminal.type("ab");
  h.terminal.press(keys::function(2));
  h.terminal.type("\r");
  // The handler sees row 2 because the line input has already ended its line, yet it runs before
  // the item is returned.
  std::string item = h.m.inputTextItem();  // F2 arrives inside the line input
  trace.push_back("item " + item);
  EXPECT_EQ(trace, (std::vector<std::string>{"F2 at row 2", "item ab"}));
}

TEST(Machine, ScreenExcursionHoldsNotedKeysUntilItEnds) {
  testing::HeadlessMachine h;
  int runs = 0;
  h.m.bindFunctionKey(1, [&] { ++runs; });
  h.m.enableFunctionKey(1);
  h.terminal.pressAt(0, keys::function(1));
  {
    // While this object lives, pumping and printing take the press in without running its handler.
    Machine::ServiceHold hold(h.m);
    h.m.pumpInput();
    h.m.printText("x", false);
    EXPECT_EQ(runs, 0);
  }
  h.m.printText("y", false);
  EXPECT_EQ(runs, 1);
}

TEST(Machine, ACtrlBreakEndsTheProgramWithItsReport) {
  testing::HeadlessMachine h;
  h.terminal.pressBreak();
  h.terminal.type("k");
  int status = h.m.runProgram([&] {
    h.m.printText("working", false);
    h.m.waitKey();
  });
  EXPECT_EQ(status, 130);
  EXPECT_EQ(h.row(1), "working");
  EXPECT_EQ(h.row(2), "*Break*");
  EXPECT_EQ(h.row(4), "Hit any key to return to system");
}

TEST(Machine, FatalErrorReportWaitsForOneFreshKey) {
  testing::HeadlessMachine h;
  h.terminal.pressAt(0.1, "x");  // typed before the report's delay ends: discarded
  h.terminal.type("q");
  int status = h.m.runProgram([&] {
    h.m.printText("Cw speed adjust", false);
    // Row 30 lies beyond the 25-row screen, so the call fails and ends the program with status 1.
    h.m.moveCursor(30, 1);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(h.row(2), "Illegal function call in module landline at moveCursor");
  EXPECT_EQ(h.row(4), "Hit any key to return to system");
  EXPECT_TRUE(h.terminal.scriptDone());
  // The q was used up by the report and the early x was not left behind for a later reader.
  EXPECT_FALSE(h.keyboard().hasKey());
}

TEST(Machine, EndProgramEndsWithStatusZeroAndLeavesTheScreen) {
  testing::HeadlessMachine h;
  int status = h.m.runProgram([&] {
    h.m.printText("bye", false);
    h.m.endProgram();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(h.row(1), "bye");
  // A normal end prints no report and waits for no key, so none is scripted.
  EXPECT_EQ(h.row(2), "");
}

}  // namespace
}  // namespace landline
