#include "keying/read_back.hpp"

#include <vector>

#include "screen/practice_screen.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

// A clock tick as the speaker plays it: 33 speaker periods of 2048 timer counts.
constexpr double kTickSeconds = 33 * 2048.0 / 1193182.0;
// The copy row takes this many characters, as the keyboard area's does.
constexpr float kLineCharacters = 77;
// A word that starts this far along the row starts the next row instead.
constexpr float kWrapWordAfter = 70;
const std::string kRuleLead = "-- ";

// Row 15 with the line about the last character set into the rule.
void showFeedback(Trainer& t, const std::string& line) {
  Machine& m = t.m;
  std::string row = kRuleLead + line.substr(0, ScreenState::kColumns - kRuleLead.size() - 1) + " ";
  row += std::string(ScreenState::kColumns - row.size(), '-');
  m.setPrintRegion(ScreenLayout::keyboardRule, ScreenLayout::keyboardRule);
  m.moveCursor(ScreenLayout::keyboardRule, 1);
  m.printText(row, false);
}

void showText(Trainer& t, ReadBack& r, const std::string& text) {
  Machine& m = t.m;
  m.setPrintRegion(ScreenLayout::keyboardTop, ScreenLayout::keyboardBottom);
  m.restoreCursor(r.copyCursor);
  if (text == " ") {
    if (r.lineCharacters == 0) return;
    if (r.lineCharacters >= kWrapWordAfter) {
      m.printText("", true);
      r.lineCharacters = 0;
    } else {
      m.printText(" ", false);
      r.lineCharacters = r.lineCharacters + 1;
    }
  } else {
    if (r.lineCharacters >= kLineCharacters) {
      m.printText("", true);
      r.lineCharacters = 0;
    }
    m.printText(text, false);
    r.lineCharacters = r.lineCharacters + static_cast<float>(text.size());
  }
  r.copyCursor = m.saveCursor();
}

}  // namespace

std::vector<ReaderCode> readerCodesOf(const CodeTable& table) {
  std::vector<ReaderCode> codes;
  for (const CodeEntry& e : table.entries) {
    if (!e.codeString.empty()) codes.push_back({e.codeString, e.displayChar});
  }
  return codes;
}

ReaderSeed readerSeedOf(const Trainer& t) {
  const Timing& tm = t.timing;
  const ElementProfile& p = t.profile;
  double unit = tm.unit * kTickSeconds;
  double gap = (tm.unit + tm.gapExtra) * kTickSeconds;
  ReaderSeed seed;
  seed.dot = (tm.unit + tm.markExtra) * kTickSeconds;
  seed.dash = (tm.dashLength + tm.markExtra) * kTickSeconds;
  seed.longDash = tm.longDashLength * kTickSeconds;
  seed.extraLongDash = tm.extraLongDashLength * kTickSeconds;
  seed.elementGap = gap;
  seed.internalSpace = gap + (p.internalSpaceUnits - 1) * unit;
  seed.letterSpace = gap + (p.letterGapUnits - 1) * unit;
  seed.wordSpace = gap + (p.wordGapUnits - 1) * unit;
  return seed;
}

ReadBack::ReadBack(Trainer& t)
    : reader(readerCodesOf(t.codes), readerSeedOf(t)), key(t.m.listenToKey(t.port.modemStatusPort)) {}

void takeReadBack(Trainer& t, ReadBack& r) {
  Machine& m = t.m;
  std::vector<ReadCharacter> read;
  auto add = [&read](std::vector<ReadCharacter> more) {
    read.insert(read.end(), more.begin(), more.end());
  };
  for (const KeyEdge& e : r.key.take()) {
    add(r.reader.feed(e.down, e.atSeconds));
  }
  add(r.reader.advance(m.keyClockSeconds()));
  if (read.empty()) return;
  // The copy area and the rule below the text are an excursion, as the keyboard echo is.
  Machine::ServiceHold hold(m);
  SavedCursor textCursor = m.saveCursor();
  std::string feedback;
  for (const ReadCharacter& c : read) {
    showText(t, r, c.text);
    if (!c.feedback.empty()) feedback = c.feedback;
  }
  if (!feedback.empty()) showFeedback(t, feedback);
  m.setPrintRegion(ScreenLayout::textTop, ScreenLayout::textBottom);
  m.restoreCursor(textCursor);
}

double readBackDeadline(const ReadBack& r) {
  return r.reader.nextDeadline();
}

}  // namespace landline
