// The item rules of inputTextItem: takeTextItem over any line, and the line editor over any
// keys, from any cursor position and print region, alone and under a number question.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/line_editor.hpp"
#include "console/number_text.hpp"
#include "fuzz_check.hpp"
#include "screen_invariants.hpp"
#include "tools/headless_machine.hpp"

using namespace landline;
using landline::testing::HeadlessMachine;

namespace {

bool isSkip(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// An item is a piece of its line: quoted, up to the closing quote; plain, up to a comma and
// without the blanks at its end. Only skip characters may follow it.
void checkItem(const std::string& line) {
  std::optional<std::string> item = takeTextItem(line);
  std::size_t start = 0;
  while (start < line.size() && isSkip(line[start])) ++start;
  bool quoted = start < line.size() && line[start] == '"';
  if (!item) {
    FUZZ_CHECK(start < line.size());
    return;
  }
  if (quoted) {
    FUZZ_CHECK(line.compare(start + 1, item->size(), *item) == 0);
    FUZZ_CHECK(item->find('"') == std::string::npos);
  } else {
    FUZZ_CHECK(line.compare(start, item->size(), *item) == 0);
    FUZZ_CHECK(item->find(',') == std::string::npos);
    FUZZ_CHECK(item->empty() || item->back() != ' ');
  }
  std::size_t rest = (quoted ? start + 1 : start) + item->size();
  if (quoted && rest < line.size()) ++rest;  // the closing quote
  for (std::size_t i = rest; i < line.size(); ++i) {
    FUZZ_CHECK(isSkip(line[i]) || (!quoted && line[i] == ' '));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  checkItem(in.ConsumeRandomLengthString(300));

  // A number question runs on a headless machine, which also asks again after an item beyond
  // the range of a single; a text question drives the line editor itself.
  bool numberQuestion = (size & 1) != 0;
  HeadlessMachine h;
  ScreenState alone;
  ScreenState& screen = numberQuestion ? h.screen() : alone;
  int top = in.ConsumeIntegralInRange(1, 25);
  int bottom = in.ConsumeIntegralInRange(top, 25);
  screen.setPrintRegion(top, bottom);
  int row = in.ConsumeBool() ? 25 : in.ConsumeIntegralInRange(top, bottom);
  screen.moveCursor(row, in.ConsumeIntegralInRange(1, 80));
  for (int r = 1; r <= ScreenState::kRows; ++r) {
    for (int c = 1; c <= ScreenState::kColumns; ++c) {
      screen.cells[r - 1][c - 1].code = static_cast<std::uint8_t>('A' + (r + c) % 26);
    }
  }
  ScreenState before = screen;

  // The lines the editor must end up with, and the item it must give.
  std::vector<std::string> keys;
  std::vector<std::string> lines(1);
  bool breakTyped = false;
  while (in.remaining_bytes() > 0 && keys.size() < 2000) {
    auto b = in.ConsumeIntegral<std::uint8_t>();
    std::string key(1, static_cast<char>(b));
    if (b == 0) key.push_back(static_cast<char>(in.ConsumeIntegral<std::uint8_t>()));
    keys.push_back(key);
    if (breakTyped) continue;
    std::string& line = lines.back();
    if (key.size() != 1) continue;
    if (b == 13) {
      lines.emplace_back();
    } else if (b == 3) {
      breakTyped = true;
    } else if (b == 8) {
      if (!line.empty()) line.pop_back();
    } else if (b == 27) {
      line.clear();
    } else if (b >= 32 && line.size() < 255) {
      line.push_back(static_cast<char>(b));
    }
  }
  std::optional<std::string> expected;
  std::optional<float> expectedNumber;
  bool breakFirst = breakTyped;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    std::optional<std::string> item = takeTextItem(lines[i]);
    if (!item) continue;
    expectedNumber.reset();
    if (numberQuestion && !item->empty()) {
      expectedNumber = toSingle(textToNumber(*item));
      if (!expectedNumber) continue;
    }
    expected = item;
    breakFirst = false;
    break;
  }
  std::string got;
  std::optional<float> gotNumber;
  bool answered = false, brokeOff = false;
  if (numberQuestion) {
    // One key per burst: a burst longer than the type-ahead buffer would lose keys.
    for (const std::string& key : keys) h.terminal.press(key);
    try {
      gotNumber = h.m.inputNumberItem();
      answered = true;
    } catch (const BreakRequest&) {
      brokeOff = true;
    } catch (const HeadlessStall&) {
    }
  } else {
    LineEditor editor(screen);
    for (const std::string& key : keys) {
      LineEditor::Step step = editor.take(key);
      if (step == LineEditor::Step::Done) {
        got = editor.item();
        answered = true;
        break;
      }
      if (step == LineEditor::Step::Break) {
        brokeOff = true;
        break;
      }
    }
  }
  FUZZ_CHECK(answered == expected.has_value());
  if (answered && numberQuestion) FUZZ_CHECK(gotNumber == expectedNumber);
  if (answered && !numberQuestion) FUZZ_CHECK(got == *expected);
  FUZZ_CHECK(brokeOff == (breakFirst && !expected));
  checkScreenInvariants(screen);
  checkOutsideRegionKept(before, screen);
  checkCellColours(screen);
  return 0;
}
