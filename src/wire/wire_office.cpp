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

constexpr float kLineCharacters = ScreenState::kColumns - 3;
constexpr float kWrapWordAfter = 70;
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

void sendConnect(Trainer& t, WireOffice& w, double now) {
  Machine& m = t.m;
  m.wireSend(wire::shortPacket(wire::kConnect, static_cast<std::int16_t>(w.wireNumber)));
  wire::DataPacket id;
  id.office = w.office;
  w.sequence = sequenceAfter(w.sequence, 2);
  id.sequence = w.sequence;
  id.text = t.programName;
  m.wireSend(wire::dataPacket(id));
  w.nextKeepAliveSeconds = now + WireOffice::kKeepAliveSeconds;
}

void sendCode(Trainer& t, WireOffice& w, std::vector<std::int32_t> elements, double now) {
  wire::DataPacket p;
  p.office = w.office;
  w.sequence = sequenceAfter(w.sequence, 1);
  p.sequence = w.sequence;
  p.elements = std::move(elements);
  t.m.wireSend(wire::dataPacket(p));
  w.lastSentSeconds = now;
}

// Only code holds the wire: an office's IDs and keep-alives never do.
bool othersActive(const WireOffice& w, double now) {
  return std::any_of(w.stations.begin(), w.stations.end(), [&](const auto& s) {
    return s.second.active && now - s.second.codeSeconds < WireOffice::kActiveSeconds;
  });
}

// The copy area, as read-back writes it: a word that starts late on the row starts the next;
// each change of writer starts with its office's ID in angle brackets.
void showText(Trainer& t, WireOffice& w, const std::string& writer, const std::string& text) {
  Machine& m = t.m;
  if (text == " " && writer != w.lastWriter) return;
  m.setPrintRegion(ScreenLayout::keyboardTop, ScreenLayout::keyboardBottom);
  m.restoreCursor(w.copyCursor);
  if (writer != w.lastWriter) {
    // A change of sender goes on in the line, tagged; a tag that starts late starts the next.
    std::string head = "<" + shownOffice(writer) + "> ";
    float after = w.lineCharacters + 1 + static_cast<float>(head.size());
    if (w.lineCharacters > 0 && (w.lineCharacters + 1 >= kWrapWordAfter || after > kLineCharacters)) {
      m.printText("", true);
      w.lineCharacters = 0;
    } else if (w.lineCharacters > 0 && !w.lineEndsInBlank) {
      head = " " + head;
    }
    m.printText(head, false);
    w.lineCharacters = w.lineCharacters + static_cast<float>(head.size());
    w.lastWriter = writer;
  }
  if (text == " ") {
    if (w.lineCharacters >= kWrapWordAfter) {
      m.printText("", true);
      w.lineCharacters = 0;
    } else if (w.lineCharacters > 0) {
      m.printText(" ", false);
      w.lineCharacters = w.lineCharacters + 1;
    }
  } else {
    if (w.lineCharacters >= kLineCharacters) {
      m.printText("", true);
      w.lineCharacters = 0;
    }
    m.printText(text, false);
    w.lineCharacters = w.lineCharacters + static_cast<float>(text.size());
  }
  w.lineEndsInBlank = text == " " || w.lineCharacters == 0;
  w.copyCursor = m.saveCursor();
}

std::string statusOf(const WireOffice& w, double now) {
  std::string row = "-- Wire " + std::to_string(w.wireNumber) + ": " +
                    std::to_string(officesHeard(w, now)) + " heard";
  if (std::uint64_t dropped = w.dropped + w.overflowed; dropped > 0) {
    row += ", " + std::to_string(dropped) + " dropped";
  }
  std::string sender;
  if (now < w.playEndSeconds + 1 && !w.sounding.empty()) {
    sender = w.sounding;
  } else if (now - w.lastSentSeconds < WireOffice::kActiveSeconds) {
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

// How long after an office's code began on its side it is played: long enough that its
// longest packet, at its speed, has come by then, so that its code keeps its own spacing from
// its first character. Its speed is its reader's, or the shortest element inside a packet
// heard from it where that is shorter.
double playDelay(const WireOffice::Station& s) {
  double dot = s.dotSeconds;
  return std::clamp(WireOffice::kLongestCharacterDots * dot + WireOffice::kWaySeconds,
                    WireOffice::kJitterSeconds, WireOffice::kLongestSilenceSeconds);
}

// A mark alone may be a dot or a dash: it is what the readers' start takes it for.
void learnSpeed(WireOffice::Station& s, const std::vector<CircuitSpan>& spans, std::size_t first,
                const ReaderSeed& profile) {
  if (spans.size() == first + 1) {
    double m = spans[first].seconds;
    bool dash = m * m > profile.dot * profile.dash;
    s.dotSeconds = std::min(s.dotSeconds, dash ? m * profile.dot / profile.dash : m);
    return;
  }
  for (std::size_t i = first; i < spans.size(); ++i) {
    s.dotSeconds = std::min(s.dotSeconds, std::max(spans[i].seconds, 0.01));
  }
}

// Schedules a code packet's circuit: its marks are played the office's delay after they began
// (unless that would run into what plays before it), the silence before it is the sender's
// own, unless a break says there is nothing to wait for. What would play beyond the play-ahead
// is dropped, a packet at a time.
// A latch that comes with no mark is a closer closed: the office has stopped sending, and
// its circuit is not sounded as a mark (the wire's idle state). A key's unlatch opens the
// circuit the key's hold after its close.
// Gives, if it plays, when its office's reader is to learn from it: as long before its sound
// as under the shortest play-out delay, however long this office's is.
std::optional<double> schedule(WireOffice& w, WireOffice::Station& s, const std::string& office,
                               const std::vector<std::int32_t>& elements, double arrival) {
  if (w.playout.size() + 2 * elements.size() + 1 > WireOffice::kMostChanges) {
    ++w.dropped;
    return std::nullopt;
  }
  bool broken = !elements.empty() && elements.front() == code::kBreak;
  bool wasLatched = s.circuit.latched();
  bool latches = !elements.empty() && elements.back() == code::kLatch;
  std::vector<CircuitSpan> spans = s.circuit.play(elements);
  double lead = 0;
  std::size_t first = 0;
  if (!spans.empty() && !spans.front().closed) {
    lead = spans.front().seconds;
    first = 1;
  }
  bool keyUnlatched = wasLatched && !s.circuit.latched() && s.keyLatched;
  if (latches && spans.empty()) {
    s.keyLatched = false;  // a closer closed
    return std::nullopt;
  }
  if (spans.empty() && !keyUnlatched) return std::nullopt;  // a closer opened, a break
  double at = 0;
  double learnAt = arrival;
  if (keyUnlatched) {
    s.keyLatched = false;
    double held = 0;
    if (first < spans.size() && spans[first].closed) held = spans[first++].seconds;
    at = std::max({std::min(s.latchCloseSeconds + held, arrival + WireOffice::kPlayAheadSeconds),
                   w.playEndSeconds, arrival});
  } else {
    if (!latches && !wasLatched) learnSpeed(s, spans, first, w.profile);
    double rest = 0;
    for (std::size_t i = first; i < spans.size(); ++i) rest += spans[i].seconds;
    // A latch goes out when the key has been held that long: its close came so much earlier.
    if (latches) rest += CodePacker::kLatchSeconds - CodePacker::kPacketEndSeconds;
    double delay = playDelay(s);
    double kept = w.playEndSeconds + (broken ? 0 : lead);
    at = std::max({kept, arrival + delay - rest, arrival});
    if (at > kept) s.laterSeconds = delay - WireOffice::kJitterSeconds;  // a sending starts
    learnAt = arrival + s.laterSeconds;
    double end = at;
    for (std::size_t i = first; i < spans.size(); ++i) end += spans[i].seconds;
    if (end > arrival + WireOffice::kPlayAheadSeconds) {
      ++w.dropped;
      return std::nullopt;
    }
  }
  for (std::size_t i = first; i < spans.size(); ++i) {
    w.playout.push_back({at, spans[i].closed, office});
    at += spans[i].seconds;
  }
  w.playout.push_back({at, s.circuit.latched(), office});
  if (latches) {
    s.latchCloseSeconds = at;
    s.keyLatched = true;
  }
  w.playEndSeconds = at;
  return learnAt;
}

WireOffice::Station& stationOf(Trainer& t, WireOffice& w, const std::string& office) {
  auto found = w.stations.find(office);
  if (found != w.stations.end()) return found->second;
  if (w.stations.size() >= WireOffice::kMostStations) {
    auto oldest = std::min_element(w.stations.begin(), w.stations.end(), [](auto& a, auto& b) {
      return a.second.heardSeconds < b.second.heardSeconds;
    });
    w.stations.erase(oldest);
  }
  WireOffice::Station& s = w.stations[office];
  s.reader.emplace(readerCodes(t.codes), seedOf(t));
  return s;
}

void learnDue(WireOffice::Station& s, double now) {
  while (!s.seedsDue.empty() && s.seedsDue.front().first <= now) {
    std::vector<int> from(s.firstCode.begin(),
                          s.firstCode.begin() + static_cast<std::ptrdiff_t>(s.seedsDue.front().second));
    s.reader->seedFromElements(from);
    s.seedsDue.pop_front();
  }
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
    : office(t.officeId),
      wireNumber(t.wireNumber),
      key(t.m.listenToKey(t.port.modemStatusPort)),
      heardSounds(t.m.listenToHeard()) {
  ownReader.emplace(readerCodes(t.codes), seedOf(t));
  profile = seedOf(t);
}

void startWire(Trainer& t, WireOffice&) {
  t.m.wireOpen();
}

void stopWire(Trainer& t, WireOffice& w) {
  t.m.wireClose(w.wasUp ? wire::shortPacket(wire::kDisconnect, 0) : std::vector<std::uint8_t>{});
  w.wasUp = false;
}

void turnCloser(Trainer& t, WireOffice& w) {
  w.closerOpen = !w.closerOpen;
  double now = t.m.keyClockSeconds();
  w.packer.flush();
  for (std::vector<std::int32_t>& p : w.packer.take()) sendCode(t, w, std::move(p), now);
  sendCode(t, w, {code::kBreak, w.closerOpen ? code::kUnlatch : code::kLatch}, now);
}

int officesHeard(const WireOffice& w, double nowSeconds) {
  return static_cast<int>(std::count_if(w.stations.begin(), w.stations.end(), [&](auto& s) {
    return nowSeconds - s.second.heardSeconds < WireOffice::kHeardSeconds;
  }));
}

std::optional<Arrival> takeDatagram(Trainer& t, WireOffice& w, const Datagram& d) {
  wire::DataPacket p;
  wire::Received kind = wire::classify(d.bytes, &p);
  if (kind == wire::Received::Ack) return std::nullopt;
  if (kind == wire::Received::Bad || p.office.empty()) {
    ++w.dropped;
    return std::nullopt;
  }
  WireOffice::Station& s = stationOf(t, w, p.office);
  Arrival arrival = arrive(s.sequence, p.isId(), p.sequence);
  if (arrival == Arrival::Duplicate) return arrival;
  s.heardSeconds = d.atSeconds;
  if (arrival == Arrival::Id) return arrival;
  s.codeSeconds = d.atSeconds;
  s.active = p.elements.back() != code::kLatch;
  // A break is its code's first element, as the wire's clients hand it on.
  std::vector<std::int32_t> sent = p.elements;
  if (arrival == Arrival::Break) p.elements.front() = code::kBreak;
  if (t.onWireCode) t.onWireCode(w.wireNumber, p.office, p.elements);
  // Each office's reader learns that office's own marks and spaces from its first sending.
  bool seeds = s.firstCode.size() < WireOffice::kSeedElements;
  if (seeds) {
    s.firstCode.insert(s.firstCode.end(), sent.begin(), sent.end());
  }
  std::optional<double> learnAt = schedule(w, s, p.office, p.elements, d.atSeconds);
  if (seeds) s.seedsDue.push_back({learnAt.value_or(d.atSeconds), s.firstCode.size()});
  return arrival;
}

WireTaken takeSession(Trainer& t, WireOffice& w, double now) {
  Machine& m = t.m;
  bool up = m.wireUp();
  if (up && !w.wasUp) sendConnect(t, w, now);
  w.wasUp = up;
  if (up && now >= w.nextKeepAliveSeconds) sendConnect(t, w, now);
  for (const Datagram& d : m.wireReceive()) takeDatagram(t, w, d);
  for (auto it = w.stations.begin(); it != w.stations.end();) {
    it = now - it->second.heardSeconds > WireOffice::kForgetSeconds ? w.stations.erase(it)
                                                                    : std::next(it);
  }

  // What is keyed is sounded here and read under this office's ID, and goes out unless
  // another office holds the wire.
  std::vector<ReadCharacter> ownRead;
  auto add = [](std::vector<ReadCharacter>& to, std::vector<ReadCharacter> more) {
    to.insert(to.end(), more.begin(), more.end());
  };
  for (const KeyEdge& e : w.key.take()) {
    w.packer.feed(e);
    add(ownRead, w.ownReader->feed(e.down, e.atSeconds));
  }
  w.packer.advance(now);
  bool held = othersActive(w, now);
  for (std::vector<std::int32_t>& p : w.packer.take()) {
    if (!held && up) sendCode(t, w, std::move(p), now);
  }
  add(ownRead, w.ownReader->advance(now));

  std::vector<bool> changes;
  std::map<std::string, std::vector<ReadCharacter>> read;
  while (!w.playout.empty() && w.playout.front().atSeconds <= now) {
    WireOffice::Change c = std::move(w.playout.front());
    w.playout.pop_front();
    if (c.closed == w.remoteClosed) continue;
    w.remoteClosed = c.closed;
    w.sounding = c.office;
    changes.push_back(c.closed);
    w.lastHandedSeconds = now;
    if (auto s = w.stations.find(c.office); s != w.stations.end()) {
      learnDue(s->second, c.atSeconds);
      add(read[c.office], s->second.reader->feed(c.closed, c.atSeconds));
    }
  }
  for (auto& [id, s] : w.stations) {
    learnDue(s, now);
    add(read[id], s.reader->advance(now));
  }
  queueRead(w, w.office, ownRead, -1e9, now);
  for (auto& [id, chars] : read) queueRead(w, id, chars, w.lastHandedSeconds, now);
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
  return {std::move(changes), std::move(due)};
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
      m.printText("Wire " + std::to_string(w.wireNumber) + " is connected", true);
    }
    w.shownFault = fault;
    textCursor = m.saveCursor();
  }
  for (const WireOffice::Pending& p : due) showText(t, w, p.writer, p.text);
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
  double at = std::min(w.packer.nextDeadline(), w.ownReader->nextDeadline());
  // A moment that has passed already is no deadline: what it changes has been shown.
  auto also = [&](double moment) {
    if (moment > nowSeconds) at = std::min(at, moment);
  };
  if (w.wasUp) at = std::min(at, w.nextKeepAliveSeconds);
  if (!w.playout.empty()) at = std::min(at, w.playout.front().atSeconds);
  also(w.playEndSeconds + 1);
  also(w.lastSentSeconds + WireOffice::kActiveSeconds);
  if (!w.pending.empty()) {
    // The moment its sound is heard, if the sink has told it; else a look now and then.
    const WireOffice::Pending& p = w.pending.front();
    double heard = kForever;
    for (double s : w.heardStarts) {
      if (s >= p.handedSeconds) heard = std::min(heard, s);
    }
    also(std::min({heard, nowSeconds + 0.02, p.settledSeconds + WireOffice::kHeardWaitSeconds}));
  }
  for (const auto& [id, s] : w.stations) {
    at = std::min(at, s.reader->nextDeadline());
    also(s.heardSeconds + WireOffice::kActiveSeconds);
    also(s.heardSeconds + WireOffice::kHeardSeconds);
    also(s.heardSeconds + WireOffice::kForgetSeconds);
  }
  return at;
}

KeyOfficeMaker wireOfficeMaker() {
  return [](Trainer& t) -> std::unique_ptr<KeyOffice> {
    if (t.wireNumber == 0 || !t.m.hasWire()) return nullptr;
    return std::make_unique<WireKeyOffice>(t);
  };
}

}  // namespace landline
