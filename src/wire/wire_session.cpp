#include "wire/wire_session.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include "morse/wire_packet.hpp"

namespace landline {

namespace {

using Station = WireSession::Station;

void sendCode(WireSession& w, std::vector<std::int32_t> elements, double now) {
  wire::DataPacket p;
  p.office = w.office;
  w.sequence = sequenceAfter(w.sequence, 1);
  p.sequence = w.sequence;
  p.elements = std::move(elements);
  w.outgoing.push_back(wire::dataPacket(p));
  w.lastSentSeconds = now;
}

// How long after an office's code began on its side it is played: long enough that its
// longest packet, at its speed, has come by then, so that its code keeps its own spacing from
// its first character.
double playDelay(const Station& s) {
  return std::clamp(WireSession::kLongestCharacterDots * s.dotSeconds + WireSession::kWaySeconds,
                    WireSession::kJitterSeconds, WireSession::kLongestSilenceSeconds);
}

// An office's speed: the shortest mark or space inside a packet. A mark alone may be a dot or
// a dash: it is what the readers' start takes it for.
void learnSpeed(Station& s, const std::vector<CircuitSpan>& spans, std::size_t first,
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
// Gives, if it plays, when its office's reader is to learn from it.
std::optional<double> schedule(WireSession& w, Station& s, const std::string& office,
                               const std::vector<std::int32_t>& elements, double arrival) {
  if (w.playout.size() + 2 * elements.size() + 1 > WireSession::kMostChanges) {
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
    at = std::max({std::min(s.latchCloseSeconds + held, arrival + WireSession::kPlayAheadSeconds),
                   w.playEndSeconds, arrival});
  } else {
    if (!latches && !wasLatched) learnSpeed(s, spans, first, w.profile);
    double rest = 0;
    for (std::size_t i = first; i < spans.size(); ++i) rest += spans[i].seconds;
    // A latch goes out when the key has been held that long: its close came so much earlier.
    if (latches) rest += CodePacker::kLatchSeconds - CodePacker::kPacketEndSeconds;
    double delay = playDelay(s);
    double kept = w.playEndSeconds + (broken ? 0 : lead);
    // Code that came before its place in the sending plays there, its own spacing kept
    // (a keyboard sender sends a character as it starts, a key as it ends); code that came
    // late starts the play-out again, a delay behind.
    at = kept >= arrival ? kept : std::max(arrival + delay - rest, arrival);
    if (at > kept) s.laterSeconds = delay - WireSession::kJitterSeconds;  // a sending starts
    learnAt = arrival + s.laterSeconds;
    double end = at;
    for (std::size_t i = first; i < spans.size(); ++i) end += spans[i].seconds;
    if (end > arrival + WireSession::kPlayAheadSeconds) {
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

Station& stationOf(WireSession& w, const std::string& office) {
  auto found = w.stations.find(office);
  if (found != w.stations.end()) return found->second;
  if (w.stations.size() >= WireSession::kMostStations) {
    auto oldest = std::min_element(w.stations.begin(), w.stations.end(), [](auto& a, auto& b) {
      return a.second.heardSeconds < b.second.heardSeconds;
    });
    w.stations.erase(oldest);
  }
  Station& s = w.stations[office];
  s.reader.emplace(w.codes, w.profile);
  return s;
}

void learnDue(Station& s, double now) {
  while (!s.seedsDue.empty() && s.seedsDue.front().first <= now) {
    auto upTo = static_cast<std::ptrdiff_t>(s.seedsDue.front().second);
    s.reader->seedFromElements(std::vector<int>(s.firstCode.begin(), s.firstCode.begin() + upTo));
    s.seedsDue.pop_front();
  }
}

void add(std::vector<ReadCharacter>& to, std::vector<ReadCharacter> more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

WireSession::WireSession(std::string officeId, int wire, std::string program,
                         const std::vector<ReaderCode>& readerCodes, const ReaderSeed& readerStart)
    : office(std::move(officeId)),
      wireNumber(wire),
      programName(std::move(program)),
      codes(readerCodes),
      profile(readerStart) {
  ownReader.emplace(codes, profile);
}

void connectSession(WireSession& w, double now) {
  w.outgoing.push_back(wire::shortPacket(wire::kConnect, static_cast<std::int16_t>(w.wireNumber)));
  wire::DataPacket id;
  id.office = w.office;
  w.sequence = sequenceAfter(w.sequence, 2);
  id.sequence = w.sequence;
  id.text = w.programName;
  w.outgoing.push_back(wire::dataPacket(id));
  w.nextKeepAliveSeconds = now + WireSession::kKeepAliveSeconds;
}

bool keepAliveDue(const WireSession& w, double now) {
  return now >= w.nextKeepAliveSeconds;
}

bool othersActive(const WireSession& w, double now) {
  return std::any_of(w.stations.begin(), w.stations.end(), [&](const auto& s) {
    return s.second.active && now - s.second.codeSeconds < WireSession::kActiveSeconds;
  });
}

int officesHeard(const WireSession& w, double now) {
  return static_cast<int>(std::count_if(w.stations.begin(), w.stations.end(), [&](auto& s) {
    return now - s.second.heardSeconds < WireSession::kHeardSeconds;
  }));
}

std::optional<Arrival> takeDatagram(WireSession& w, const Datagram& d) {
  wire::DataPacket p;
  wire::Received kind = wire::classify(d.bytes, &p);
  if (kind == wire::Received::Ack) return std::nullopt;
  if (kind == wire::Received::Bad || p.office.empty()) {
    ++w.dropped;
    return std::nullopt;
  }
  Station& s = stationOf(w, p.office);
  Arrival arrival = arrive(s.sequence, p.isId(), p.sequence);
  if (arrival == Arrival::Duplicate) return arrival;
  s.heardSeconds = d.atSeconds;
  if (arrival == Arrival::Id) return arrival;
  s.codeSeconds = d.atSeconds;
  s.active = p.elements.back() != code::kLatch;
  // A break is its code's first element, as the wire's clients hand it on.
  std::vector<std::int32_t> sent = p.elements;
  if (arrival == Arrival::Break) p.elements.front() = code::kBreak;
  if (w.onCode) w.onCode(p.office, p.elements);
  // Each office's reader learns that office's own marks and spaces from its first sending.
  bool seeds = s.firstCode.size() < WireSession::kSeedElements;
  if (seeds) s.firstCode.insert(s.firstCode.end(), sent.begin(), sent.end());
  std::optional<double> learnAt = schedule(w, s, p.office, p.elements, d.atSeconds);
  if (seeds) s.seedsDue.push_back({learnAt.value_or(d.atSeconds), s.firstCode.size()});
  return arrival;
}

std::vector<ReadCharacter> takeKey(WireSession& w, const std::vector<KeyEdge>& edges, bool up,
                                   double now, const std::vector<KeyEdge>& typed) {
  std::vector<ReadCharacter> read;
  for (const KeyEdge& e : edges) add(read, w.ownReader->feed(e.down, e.atSeconds));
  // The key and the typed text make one circuit, packed in the order it moved.
  std::vector<KeyEdge> circuit;
  std::merge(edges.begin(), edges.end(), typed.begin(), typed.end(), std::back_inserter(circuit),
             [](const KeyEdge& a, const KeyEdge& b) { return a.atSeconds < b.atSeconds; });
  for (const KeyEdge& e : circuit) w.packer.feed(e);
  w.packer.advance(now);
  bool held = othersActive(w, now);
  for (std::vector<std::int32_t>& p : w.packer.take()) {
    if (!held && up) sendCode(w, std::move(p), now);
  }
  add(read, w.ownReader->advance(now));
  return read;
}

void turnCloser(WireSession& w, double now) {
  w.closerOpen = !w.closerOpen;
  w.packer.flush();
  for (std::vector<std::int32_t>& p : w.packer.take()) sendCode(w, std::move(p), now);
  sendCode(w, {code::kBreak, w.closerOpen ? code::kUnlatch : code::kLatch}, now);
}

WirePlayed playDue(WireSession& w, double now) {
  for (auto it = w.stations.begin(); it != w.stations.end();) {
    it = now - it->second.heardSeconds > WireSession::kForgetSeconds ? w.stations.erase(it)
                                                                     : std::next(it);
  }
  WirePlayed played;
  while (!w.playout.empty() && w.playout.front().atSeconds <= now) {
    WireSession::Change c = std::move(w.playout.front());
    w.playout.pop_front();
    if (c.closed == w.remoteClosed) continue;
    w.remoteClosed = c.closed;
    w.sounding = c.office;
    played.changes.push_back(c.closed);
    if (auto s = w.stations.find(c.office); s != w.stations.end()) {
      learnDue(s->second, c.atSeconds);
      add(played.read[c.office], s->second.reader->feed(c.closed, c.atSeconds));
    }
  }
  for (auto& [id, s] : w.stations) {
    learnDue(s, now);
    add(played.read[id], s.reader->advance(now));
  }
  return played;
}

double sessionDeadline(const WireSession& w, double now, bool up) {
  double at = std::min(w.packer.nextDeadline(), w.ownReader->nextDeadline());
  // A moment that has passed already is no deadline: what it changes has been shown.
  auto also = [&](double moment) {
    if (moment > now) at = std::min(at, moment);
  };
  if (up) at = std::min(at, w.nextKeepAliveSeconds);
  if (!w.playout.empty()) at = std::min(at, w.playout.front().atSeconds);
  also(w.playEndSeconds + 1);
  also(w.lastSentSeconds + WireSession::kActiveSeconds);
  for (const auto& [id, s] : w.stations) {
    at = std::min(at, s.reader->nextDeadline());
    if (!s.seedsDue.empty()) also(s.seedsDue.front().first);
    also(s.codeSeconds + WireSession::kActiveSeconds);
    also(s.heardSeconds + WireSession::kHeardSeconds);
    also(s.heardSeconds + WireSession::kForgetSeconds);
  }
  return at;
}

}  // namespace landline
