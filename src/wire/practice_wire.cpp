#include "wire/practice_wire.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "console/keyboard.hpp"
#include "morse/wire_packet.hpp"
#include "screen/practice_screen.hpp"
#include "trainer/reader_seed.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

// What is recorded of the practice: this office's own sending.
constexpr std::int32_t kOwnSource = 4;
// The last mark of a practice ends within a few speaker periods of its last sound handed over.
constexpr double kTailSeconds = 0.5;

void sendOutgoing(Machine& m, WireSession& s) {
  for (const std::vector<std::uint8_t>& b : s.outgoing) m.wireSend(b);
  s.outgoing.clear();
}

std::string heldRow(int wireNumber) {
  std::string row = "-- Wire " + std::to_string(wireNumber) +
                    ": another office sends, the practice waits for a free wire ";
  row.resize(ScreenState::kColumns, '-');
  return row;
}

}  // namespace

bool wireHeld(const WireSession& s, double now) {
  return othersActive(s, now) || s.remoteClosed || now < s.playEndSeconds;
}

double heldUntil(const WireSession& s, double now) {
  if (s.remoteClosed) return now;  // latched from afar: held until news says otherwise
  double until = std::max(now, s.playEndSeconds);
  for (const auto& [id, station] : s.stations) {
    if (station.active) until = std::max(until, station.codeSeconds + WireSession::kActiveSeconds);
  }
  return until;
}

PracticeWire::PracticeWire(Trainer& trainer)
    : t(trainer),
      session(t.choices.officeId, t.choices.wireNumber, t.choices.programName, readerCodes(t.codes),
              seedOf(t)),
      heard(t.m.listenToHeard()) {
  if (t.choices.onWireCode) {
    session.onCode = [&t = t, wire = t.choices.wireNumber](const std::string& office,
                                                           const std::vector<std::int32_t>& code) {
      t.choices.onWireCode(wire, office, code);
    };
  }
  t.m.wireOpen();
}

PracticeWire::~PracticeWire() {
  finish();
}

namespace {

void recordPackets(Trainer& t, CodePacker& packer) {
  for (const std::vector<std::int32_t>& packet : packer.take()) {
    if (t.choices.recordCode) t.choices.recordCode(0, "", kOwnSource, packet);
  }
}

}  // namespace

void PracticeWire::serve() {
  if (finished) return;
  Machine& m = t.m;
  // The live keys wait for the practice's own step boundaries: a pause is never begun inside.
  Machine::ServiceHold hold(m);
  double now = m.keyClockSeconds();
  bool up = m.wireUp();
  if (up && (!wasUp || keepAliveDue(session, now))) connectSession(session, now);
  // The closer opens once the office is on the wire, and stays open till the practice ends.
  if (up && !session.closerOpen) turnCloser(session, now);
  wasUp = up;
  for (const HeardSound& h : heard.take()) circuit.add(h);
  std::vector<KeyEdge> edges;
  for (const SounderEdge& e : circuit.takeDue(now)) {
    // Before the office is on the wire nothing can go out, nor a part of a character.
    if (session.closerOpen) edges.push_back({e.on, e.atSeconds});
  }
  takeKey(session, {}, up, now, edges);
  for (const KeyEdge& e : edges) recorded.feed(e);
  recorded.advance(now);
  recordPackets(t, recorded);
  // What came is taken after: code that ended before it goes out.
  for (const Datagram& d : m.wireReceive()) takeDatagram(session, d);
  // What the others send is not sounded in a practice: it only holds it.
  playDue(session, now);
  if (wireHeld(session, now)) busySeconds = std::max(busySeconds, heldUntil(session, now));
  sendOutgoing(m, session);
}

bool PracticeWire::waitForFreeWire() {
  if (finished) return true;
  Machine& m = t.m;
  if (!started) {
    // Nothing sounds before the closer is open, so that the first character goes out whole.
    started = true;
    double until = m.keyClockSeconds() + kUpWaitSeconds;
    m.waitUntil(
        [&] {
          serve();
          return session.closerOpen || m.keyClockSeconds() >= until;
        },
        [&] { return std::min(until, m.keyClockSeconds() + kLookSeconds); });
  }
  serve();
  auto freeLongEnough = [&] { return m.keyClockSeconds() >= busySeconds + kFreeSeconds; };
  if (freeLongEnough()) return true;
  // Held as at F9: the sounder let go, the live keys waiting, row 15 telling why.
  Machine::ServiceHold hold(m);
  SavedCursor saved = m.saveCursor();
  m.releaseSounder();
  m.setPrintRegion(ScreenLayout::keyboardRule, ScreenLayout::keyboardRule);
  m.moveCursor(ScreenLayout::keyboardRule, 1);
  m.printText(heldRow(session.wireNumber), false);
  m.waitUntil(
      [&] {
        serve();
        return freeLongEnough() || m.keyTypedAhead(keys::kEsc);
      },
      [&] {
        double now = m.keyClockSeconds();
        return std::min(
            {busySeconds + kFreeSeconds, now + kLookSeconds, sessionDeadline(session, now, wasUp)});
      });
  m.moveCursor(ScreenLayout::keyboardRule, 1);
  m.printText(std::string(ScreenState::kColumns, '-'), false);
  m.setPrintRegion(ScreenLayout::textTop, ScreenLayout::textBottom);
  m.restoreCursor(saved);
  return freeLongEnough();
}

void PracticeWire::waitForKey() {
  if (finished) return;
  Machine& m = t.m;
  m.waitUntil(
      [&] {
        serve();
        return m.keyWaiting();
      },
      [&] {
        double now = m.keyClockSeconds();
        return std::min(now + kKeyLookSeconds, sessionDeadline(session, now, wasUp));
      });
}

void PracticeWire::finish() {
  if (finished) return;
  finished = true;
  Machine& m = t.m;
  // The way out, also while unwinding: no step boundary may act in here.
  OpScope quiet(m);
  double now = m.keyClockSeconds();
  for (const HeardSound& h : heard.take()) circuit.add(h);
  for (const SounderEdge& e : circuit.takeDue(now + kTailSeconds)) {
    if (!session.closerOpen) continue;
    session.packer.feed({e.on, e.atSeconds});
    recorded.feed({e.on, e.atSeconds});
  }
  if (circuit.on() && session.closerOpen) {
    session.packer.feed({false, now + kTailSeconds});
    recorded.feed({false, now + kTailSeconds});
  }
  if (wasUp && session.closerOpen) {
    turnCloser(session, now);  // what is left goes out first
    sendOutgoing(m, session);
  }
  recorded.flush();
  recordPackets(t, recorded);
  m.wireClose(wasUp ? wire::shortPacket(wire::kDisconnect, 0) : std::vector<std::uint8_t>{});
}

PracticeOfficeMaker practiceWireMaker() {
  return [](Trainer& t) -> std::unique_ptr<PracticeOffice> {
    if (t.choices.wireNumber == 0 || !t.m.hasWire()) return nullptr;
    return std::make_unique<PracticeWire>(t);
  };
}

}  // namespace landline
