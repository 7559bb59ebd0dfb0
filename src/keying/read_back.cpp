#include "keying/read_back.hpp"

#include <vector>

#include "console/sound_sink.hpp"
#include "screen/practice_screen.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

// A turn of the keying loop reads at most this many edges: under a flood only the newest
// are read, and the turn stays short enough for Esc and a hang-up to be answered at once.
constexpr std::size_t kMostEdgesPerTurn = 4096;
// The copy row takes this many characters, as the keyboard area's does.
constexpr float kLineCharacters = ScreenState::kColumns - 3;
// A word that starts this far along the row starts the next row instead.
constexpr float kWrapWordAfter = 70;
const std::string kRuleLead = "-- ";

}  // namespace

namespace {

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

ReadBack::ReadBack(Trainer& t)
    : reader(readerCodes(t.codes), seedOf(t)), key(t.m.listenToKey(t.port.modemStatusPort)) {
  reader.setFeedback(true);  // row 15 shows it
}

void takeReadBack(Trainer& t, ReadBack& r) {
  Machine& m = t.m;
  std::vector<ReadCharacter> read;
  std::vector<KeyEdge> edges = r.key.take();
  std::size_t from = edges.size() > kMostEdgesPerTurn ? edges.size() - kMostEdgesPerTurn : 0;
  for (std::size_t i = from; i < edges.size(); ++i) {
    r.reader.feed(edges[i].down, edges[i].atSeconds, read);
  }
  r.reader.advance(m.keyClockSeconds(), read);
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
