#include "wire/wire_office.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "console/cp437.hpp"
#include "console/forever.hpp"
#include "trainer/reader_seed.hpp"
#include "screen/practice_screen.hpp"
#include "trainer/trainer.hpp"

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

WireTaken takeSession(Trainer& t, WireOffice& w, double now) {
  Machine& m = t.m;
  WireSession& s = w.session;
  bool up = m.wireUp();
  if (up && (!w.wasUp || keepAliveDue(s, now))) connectSession(s, now);
  w.wasUp = up;
  for (const Datagram& d : m.wireReceive()) takeDatagram(s, d);
  // What is keyed is sounded here and read under this office's ID, and goes out unless
  // another office holds the wire.
  std::vector<ReadCharacter> ownRead = takeKey(s, w.key.take(), up, now);
  sendOutgoing(t, w);
  WirePlayed played = playDue(s, now);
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
  if (due.empty() && fault == w.shownFault && status == w.shownStatus) return;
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
  // The copy area, as read-back writes it, each change of sender tagged with its ID.
  for (const WireOffice::Pending& p : due) w.copy.write(m, p.text, shownOffice(p.writer));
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
  return at;
}

KeyOfficeMaker wireOfficeMaker() {
  return [](Trainer& t) -> std::unique_ptr<KeyOffice> {
    if (t.choices.wireNumber == 0 || !t.m.hasWire()) return nullptr;
    return std::make_unique<WireKeyOffice>(t);
  };
}

}  // namespace landline
