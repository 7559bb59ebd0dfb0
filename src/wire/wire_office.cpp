#include "wire/wire_office.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "console/cp437.hpp"
#include "console/forever.hpp"
#include "console/keyboard.hpp"
#include "trainer/reader_seed.hpp"
#include "screen/practice_screen.hpp"
#include "trainer/code_table.hpp"
#include "trainer/timing.hpp"
#include "trainer/trainer.hpp"
#include "wire/typed_code.hpp"

namespace landline {

namespace {

// An office's ID as the screen shows it: no byte of it is a control, and it fits a row.
constexpr std::size_t kShownOffice = 40;

// The wire's texts are latin-1; the screen's cells hold code page 437, which lacks some of it.
std::string shownOffice(const std::string& id) {
  std::string out = id.substr(0, kShownOffice);
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    int code = u < 0x20 || u == 0x7F ? -1 : u < 0x80 ? u : cp437::fromUnicode(u);
    c = code < 0 ? '?' : static_cast<char>(code);
  }
  return out;
}

// Rows 16 to 25 drawn anew, each its whole width; the print region is the copy area's.
void drawCopyRows(Machine& m, const std::vector<std::string>& rows) {
  for (int i = 0; i <= ScreenLayout::keyboardBottom - ScreenLayout::keyboardTop; ++i) {
    auto at = static_cast<std::size_t>(i);
    std::string row = at < rows.size() ? rows[at] : std::string();
    row.resize(ScreenState::kColumns, ' ');
    m.moveCursor(ScreenLayout::keyboardTop + i, 1);
    m.printText(row, false);
  }
}

std::string statusOf(const WireOffice& office, double now) {
  const WireSession& w = office.session;
  std::string row = "-- Wire " + std::to_string(w.wireNumber) + ": " +
                    std::to_string(officesHeard(w, now)) + " heard";
  if (std::uint64_t dropped = w.dropped + office.overflowed; dropped > 0) {
    row += ", " + std::to_string(dropped) + " dropped";
  }
  std::string sender;
  if (now < w.playEndSeconds + 1 && !w.sounding.empty()) {
    sender = w.sounding;
  } else if (now - w.lastSentSeconds < WireSession::kActiveSeconds) {
    sender = w.office;
  }
  std::string closer = w.closerOpen ? ", closer open " : ", closer closed ";
  if (!sender.empty()) {
    // The ID gives way, so that the count and the closer's state stay whole, the rule after.
    std::size_t others = row.size() + std::string(",  sending").size() + closer.size() + 2;
    auto columns = static_cast<std::size_t>(ScreenState::kColumns);
    std::size_t room = columns - std::min(others, columns);
    std::string id = shownOffice(sender).substr(0, room);
    id.erase(id.find_last_not_of(' ') + 1);
    row += ", " + id + " sending";
  }
  row += closer;
  if (!office.typedWaiting.empty()) {
    // What waits to be sent, its end (the latest typed) where it is longer than the room.
    std::string head = "- to send: ";
    std::size_t used = row.size() + head.size() + 2;
    std::size_t room = ScreenState::kColumns > used ? ScreenState::kColumns - used : 0;
    const std::string& waiting = office.typedWaiting;
    std::string shown = waiting.size() <= room ? waiting : waiting.substr(waiting.size() - room);
    if (room > 0) row += head + shown + " ";
  }
  row = row.substr(0, ScreenState::kColumns);
  row += std::string(ScreenState::kColumns - row.size(), '-');
  return row;
}

void queueRead(WireOffice& w, const std::string& writer, const std::vector<ReadCharacter>& read,
               double handed, double now) {
  for (const ReadCharacter& c : read) w.pending.push_back({writer, c.text, handed, now});
}

// Whether the sound a text was read from has been heard (or the sink cannot tell).
bool heardYet(const WireOffice& w, const WireOffice::Pending& p, double now) {
  if (!w.sinkTells || now >= p.settledSeconds + WireOffice::kHeardWaitSeconds) return true;
  return std::any_of(w.heardStarts.begin(), w.heardStarts.end(),
                     [&](double s) { return s >= p.handedSeconds && s <= now; });
}

}  // namespace

WireOffice::WireOffice(Trainer& t)
    : session(t.choices.officeId, t.choices.wireNumber, t.choices.programName, readerCodes(t.codes), seedOf(t)),
      key(t.m.listenToKey(t.port.modemStatusPort)),
      heardSounds(t.m.listenToHeard()) {
  copyArea.setPrintRegion(ScreenLayout::keyboardTop, ScreenLayout::keyboardBottom);
  if (t.choices.onWireCode) {
    session.onCode = [&t, wire = t.choices.wireNumber](const std::string& office,
                                               const std::vector<std::int32_t>& code) {
      t.choices.onWireCode(wire, office, code);
    };
  }
}

void startWire(Trainer& t, WireOffice&) {
  t.m.wireOpen();
}

void stopWire(Trainer& t, WireOffice& w) {
  t.m.wireClose(w.wasUp ? wire::shortPacket(wire::kDisconnect, 0) : std::vector<std::uint8_t>{});
  w.wasUp = false;
}

namespace {

void sendOutgoing(Trainer& t, WireOffice& w) {
  for (const std::vector<std::uint8_t>& b : w.session.outgoing) t.m.wireSend(b);
  w.session.outgoing.clear();
}

}  // namespace

void turnCloser(Trainer& t, WireOffice& w) {
  turnCloser(w.session, t.m.keyClockSeconds());
  sendOutgoing(t, w);
}

namespace {

// Typed text waits for a free wire: no other office's code holds it or is still being played.
bool wireFree(const WireSession& s, double now) {
  return !othersActive(s, now) && !s.remoteClosed && now >= s.playEndSeconds;
}

// Typed text's turn: starts the next character where it may, and hands over the movements of
// its circuit that are due, as the circuit's changes to sound. A character is shown under
// this office's ID once its code is out.
std::vector<bool> takeTyped(const Trainer& t, WireOffice& w, bool up, double now) {
  WireSession& s = w.session;
  w.typedTaken.clear();
  std::vector<bool> changes;
  auto take = [&](const KeyEdge& e) {
    w.typedTaken.push_back(e);
    changes.push_back(e.down);
    w.typedClosed = e.down;
  };
  if (!w.typedGoing.empty() && !wireFree(s, now)) {
    // Another office began meanwhile: the character goes back, to go whole once the wire is
    // free (what of it went out is no packet: the wire is held).
    w.typedWaiting.insert(0, w.typedGoing);
    w.typedGoing.clear();
    w.typedAhead.clear();
    if (w.typedClosed) take({false, now});
    w.typedFreeSeconds = now;
  }
  while (w.typedAhead.empty() && !w.typedWaiting.empty() && up && wireFree(s, now)) {
    std::string c(1, w.typedWaiting.front());
    w.typedWaiting.erase(0, 1);
    if (c == " ") {
      // A silence already longer than a word space makes none longer.
      w.typedFreeSeconds += typedWordGapSeconds(t);
      w.pending.push_back({s.office, c, -1e9, now});
      continue;
    }
    double at = std::max(now, w.typedFreeSeconds);
    for (const CircuitSpan& span : typedCode(t, c)) {
      w.typedAhead.push_back({span.closed, at});
      at += span.seconds;
    }
    w.typedFreeSeconds = at;
    w.typedGoing = c;
  }
  while (!w.typedAhead.empty() && w.typedAhead.front().atSeconds <= now) {
    take(w.typedAhead.front());
    w.typedAhead.pop_front();
  }
  if (w.typedAhead.empty() && !w.typedGoing.empty()) {
    w.pending.push_back({s.office, w.typedGoing, -1e9, now});
    w.typedGoing.clear();
  }
  return changes;
}

std::string padded(std::string text, std::size_t width, bool right = false) {
  if (text.size() >= width) return text;
  std::string blanks(width - text.size(), ' ');
  return right ? blanks + text : text + blanks;
}

}  // namespace

std::vector<std::string> officeList(const Trainer& t, const WireSession& s, double now) {
  struct Heard {
    const std::string* id;
    const WireSession::Station* station;
    bool sending;
  };
  std::vector<Heard> heard;
  for (const auto& [id, station] : s.stations) {
    if (now - station.heardSeconds >= WireSession::kHeardSeconds) continue;
    bool sending = (station.active && now - station.codeSeconds < WireSession::kActiveSeconds) ||
                   (id == s.sounding && now < s.playEndSeconds + 1);
    heard.push_back({&id, &station, sending});
  }
  std::stable_sort(heard.begin(), heard.end(), [](const Heard& a, const Heard& b) {
    if (a.sending != b.sending) return a.sending;
    return a.station->heardSeconds > b.station->heardSeconds;
  });
  std::vector<std::string> rows = {padded("Office", kShownOffice) + "   Heard  Sending    Speed"};
  constexpr std::size_t kRows = ScreenLayout::keyboardBottom - ScreenLayout::keyboardTop + 1;
  if (heard.empty()) rows.push_back("No office heard in the last 40 s");
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (rows.size() == kRows - 1 && heard.size() - i > 1) {
      rows.push_back("and " + std::to_string(heard.size() - i) + " more");
      break;
    }
    const WireSession::Station& station = *heard[i].station;
    auto ago = static_cast<long>(std::floor(now - station.heardSeconds));
    std::string speed = "--";
    if (station.codeSeconds > -1e8) {
      double wpm = charWpmOfUnit(t, station.reader->unitSeconds());
      speed = std::isfinite(wpm) ? std::to_string(std::lround(wpm)) + " wpm" : "--";
    }
    rows.push_back(padded(shownOffice(*heard[i].id), kShownOffice) + "  " +
                   padded(std::to_string(std::max(ago, 0L)) + " s", 6, true) + "  " +
                   (heard[i].sending ? "sending" : "       ") + "  " + padded(speed, 7, true));
  }
  return rows;
}

bool pressWireKey(Trainer& t, WireOffice& w, const std::string& key) {
  if (key == keys::function(8)) {
    w.listShown = !w.listShown;
    w.shownList.clear();
    if (!w.listShown) {
      // The wire's text back as it stands, its cursor where it was left.
      Machine& m = t.m;
      Machine::ServiceHold hold(m);
      SavedCursor textCursor = m.saveCursor();
      std::vector<std::string> rows;
      for (int r = ScreenLayout::keyboardTop; r <= ScreenLayout::keyboardBottom; ++r) {
        rows.push_back(w.copyArea.rowText(r));
      }
      m.setPrintRegion(ScreenLayout::keyboardTop, ScreenLayout::keyboardBottom);
      drawCopyRows(m, rows);
      w.copy = w.mirror;
      m.setPrintRegion(ScreenLayout::textTop, ScreenLayout::textBottom);
      m.restoreCursor(textCursor);
    }
    return true;
  }
  if (key == keys::kBackspace) {
    // Only what has not begun to go out can be taken back.
    if (!w.typedWaiting.empty()) w.typedWaiting.pop_back();
    return true;
  }
  if (key.size() != 1) return false;
  std::string character = key;
  if (key != " ") {
    LookupResult found = lookupChar(key);
    if (found.codeIndex < 0 || found.codeIndex >= CodeTable::kEntries ||
        t.codes.entries[static_cast<std::size_t>(found.codeIndex)].codeString.empty()) {
      return false;
    }
    character = found.printed;
  }
  if (w.typedWaiting.size() < WireOffice::kMostTyped) w.typedWaiting += character;
  return true;
}

WireTaken takeSession(Trainer& t, WireOffice& w, double now) {
  Machine& m = t.m;
  WireSession& s = w.session;
  bool up = m.wireUp();
  if (up && (!w.wasUp || keepAliveDue(s, now))) connectSession(s, now);
  w.wasUp = up;
  for (const Datagram& d : m.wireReceive()) takeDatagram(s, d);
  // What is keyed is sounded here and read under this office's ID, and goes out unless
  // another office holds the wire.
  bool typedWas = w.typedClosed;
  std::vector<bool> typed = takeTyped(t, w, up, now);
  std::vector<ReadCharacter> ownRead = takeKey(s, w.key.take(), up, now, w.typedTaken);
  sendOutgoing(t, w);
  bool remoteWas = s.remoteClosed;
  WirePlayed played = playDue(s, now);
  // The circuit sounded here is closed while the typed text or another office closes it.
  std::vector<bool> changes;
  bool typedState = typedWas, remoteState = remoteWas, sounded = typedWas || remoteWas;
  auto follow = [&] {
    if ((typedState || remoteState) == sounded) return;
    sounded = !sounded;
    changes.push_back(sounded);
  };
  for (bool closed : typed) {
    typedState = closed;
    follow();
  }
  for (bool closed : played.changes) {
    remoteState = closed;
    follow();
  }
  played.changes = std::move(changes);
  if (!played.changes.empty()) w.lastHandedSeconds = now;
  queueRead(w, s.office, ownRead, -1e9, now);
  for (auto& [id, chars] : played.read) queueRead(w, id, chars, w.lastHandedSeconds, now);
  for (const HeardSound& h : w.heardSounds.take()) {
    w.sinkTells = true;
    w.heardStarts.push_back(h.startSeconds);
    if (w.heardStarts.size() > 64) w.heardStarts.pop_front();
  }
  std::vector<WireOffice::Pending> due;
  while (!w.pending.empty() && heardYet(w, w.pending.front(), now)) {
    due.push_back(std::move(w.pending.front()));
    w.pending.pop_front();
  }
  w.overflowed = m.wireOverflowed();
  return {std::move(played.changes), std::move(due)};
}

void showWire(Trainer& t, WireOffice& w, const std::vector<WireOffice::Pending>& due,
              double now) {
  Machine& m = t.m;
  std::string fault = m.wireFault();
  std::string status = statusOf(w, now);
  std::vector<std::string> list;
  if (w.listShown) list = officeList(t, w.session, now);
  bool listChanged = w.listShown && list != w.shownList;
  if (due.empty() && fault == w.shownFault && status == w.shownStatus && !listChanged) return;
  Machine::ServiceHold hold(m);
  SavedCursor textCursor = m.saveCursor();
  if (fault != w.shownFault) {
    // A line in the text area each time reaching the server goes wrong, and once it is back.
    m.setPrintRegion(ScreenLayout::textTop, ScreenLayout::textBottom);
    m.restoreCursor(textCursor);
    if (!fault.empty()) {
      m.printText(fault.substr(0, ScreenState::kColumns), true);
      w.faultShown = true;
    } else if (w.faultShown) {
      m.printText("Wire " + std::to_string(w.session.wireNumber) + " is connected", true);
    }
    w.shownFault = fault;
    textCursor = m.saveCursor();
  }
  // The copy area, as read-back writes it, each change of sender tagged with its ID: kept in
  // the office's own copy too, and shown unless the office list covers it.
  for (const WireOffice::Pending& p : due) {
    std::string sender = shownOffice(p.writer);
    w.mirror.write(w.copyArea, p.text, sender);
    if (!w.listShown) w.copy.write(m, p.text, sender);
  }
  if (listChanged) {
    m.setPrintRegion(ScreenLayout::keyboardTop, ScreenLayout::keyboardBottom);
    drawCopyRows(m, list);
    w.shownList = std::move(list);
  }
  if (status != w.shownStatus) {
    m.setPrintRegion(ScreenLayout::keyboardRule, ScreenLayout::keyboardRule);
    m.moveCursor(ScreenLayout::keyboardRule, 1);
    m.printText(status, false);
    w.shownStatus = status;
  }
  m.setPrintRegion(ScreenLayout::textTop, ScreenLayout::textBottom);
  m.restoreCursor(textCursor);
}

std::vector<bool> takeWire(Trainer& t, WireOffice& w) {
  double now = t.m.keyClockSeconds();
  WireTaken taken = takeSession(t, w, now);
  showWire(t, w, taken.due, now);
  return std::move(taken.changes);
}


double wireDeadline(const WireOffice& w, double nowSeconds) {
  double at = sessionDeadline(w.session, nowSeconds, w.wasUp);
  if (!w.pending.empty()) {
    // The moment its sound is heard, if the sink has told it; else a look now and then.
    const WireOffice::Pending& p = w.pending.front();
    double heard = kForever;
    for (double s : w.heardStarts) {
      if (s >= p.handedSeconds) heard = std::min(heard, s);
    }
    double moment = std::min({heard, nowSeconds + 0.02, p.settledSeconds + WireOffice::kHeardWaitSeconds});
    if (moment > nowSeconds) at = std::min(at, moment);
  }
  if (!w.typedAhead.empty()) {
    at = std::min(at, w.typedAhead.front().atSeconds);
  } else if (!w.typedWaiting.empty() && w.typedFreeSeconds > nowSeconds) {
    at = std::min(at, w.typedFreeSeconds);
  }
  if (w.listShown) {
    // Each office's seconds since it was heard, as they tick.
    for (const auto& [id, s] : w.session.stations) {
      double ago = nowSeconds - s.heardSeconds;
      if (ago < WireSession::kHeardSeconds) at = std::min(at, s.heardSeconds + std::floor(ago) + 1);
    }
  }
  return at;
}

KeyOfficeMaker wireOfficeMaker() {
  return [](Trainer& t) -> std::unique_ptr<KeyOffice> {
    if (t.choices.wireNumber == 0 || !t.m.hasWire()) return nullptr;
    return std::make_unique<WireKeyOffice>(t);
  };
}

}  // namespace landline
