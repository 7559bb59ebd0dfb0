#include "keying/read_back.hpp"

#include <vector>

#include "console/sound_sink.hpp"
#include "keying/fist_screen.hpp"
#include "screen/practice_screen.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

// A turn of the keying loop reads at most this many edges: under a flood only the newest
// are read, and the turn stays short enough for Esc and a hang-up to be answered at once.
constexpr std::size_t kMostEdgesPerTurn = 4096;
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

}  // namespace

ReadBack::ReadBack(Trainer& t)
    : reader(readerCodes(t.codes), seedOf(t)),
      key(t.m.listenToKey(t.port.modemStatusPort)),
      fist(readerCodes(t.codes), profileUnits(t.profile)) {
  reader.setFeedback(true);  // row 15 shows it
}

namespace {

// What the reader settles of the key's movements since the last call, tallied for the fist.
std::vector<ReadCharacter> readKeying(Trainer& t, ReadBack& r) {
  std::vector<ReadCharacter> read;
  // The fist's tally takes each edge and what the reader settled with it.
  auto tally = [&read, &r](std::size_t before) {
    if (read.size() > before) r.fist.read({read.begin() + before, read.end()});
  };
  std::vector<KeyEdge> edges = r.key.take();
  std::size_t from = edges.size() > kMostEdgesPerTurn ? edges.size() - kMostEdgesPerTurn : 0;
  for (std::size_t i = from; i < edges.size(); ++i) {
    r.fist.edge(edges[i].down, edges[i].atSeconds);
    std::size_t before = read.size();
    r.reader.feed(edges[i].down, edges[i].atSeconds, read);
    tally(before);
  }
  std::size_t before = read.size();
  r.reader.advance(t.m.keyClockSeconds(), read);
  tally(before);
  return read;
}

}  // namespace

void tallyReadBack(Trainer& t, ReadBack& r) {
  readKeying(t, r);
}

void takeReadBack(Trainer& t, ReadBack& r) {
  Machine& m = t.m;
  std::vector<ReadCharacter> read = readKeying(t, r);
  if (read.empty()) return;
  // The copy area and the rule below the text are an excursion, as the keyboard echo is.
  Machine::ServiceHold hold(m);
  SavedCursor textCursor = m.saveCursor();
  std::string feedback;
  for (const ReadCharacter& c : read) {
    r.copy.write(m, c.text);
    if (!c.feedback.empty()) feedback = c.feedback;
  }
  if (!feedback.empty()) showFeedback(t, feedback);
  m.setPrintRegion(ScreenLayout::textTop, ScreenLayout::textBottom);
  m.restoreCursor(textCursor);
}

double readBackDeadline(const ReadBack& r) {
  return r.reader.nextDeadline();
}

void finishReadBack(ReadBack& r) {
  std::vector<KeyEdge> edges = r.key.take();
  std::size_t from = edges.size() > kMostEdgesPerTurn ? edges.size() - kMostEdgesPerTurn : 0;
  for (std::size_t i = from; i < edges.size(); ++i) {
    r.fist.edge(edges[i].down, edges[i].atSeconds);
    r.fist.read(r.reader.feed(edges[i].down, edges[i].atSeconds));
  }
  r.fist.read(r.reader.flush());
}

}  // namespace landline
