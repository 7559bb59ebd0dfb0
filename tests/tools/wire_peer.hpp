#pragma once

// A peer on a fake wire, written from the protocol: the code packets a key's movements make,
// with the moment each one ends (when it goes on the wire), and a look at what was sent.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/standins/fake_wire.hpp"
#include "console/standins/virtual_clock.hpp"
#include "morse/wire_packet.hpp"
#include "morse/code_list.hpp"
#include "tools/hand_sending.hpp"

namespace landline::testing {

struct TimedPacket {
  double atSeconds;
  std::vector<std::uint8_t> bytes;
};

// The code packets of these movements (times relative to `from`), numbered from firstSequence.
inline std::vector<TimedPacket> packetsOf(const std::vector<KeyedEdge>& edges,
                                          const std::string& office, double from,
                                          std::int32_t firstSequence = 1) {
  CodePacker packer;
  std::vector<TimedPacket> out;
  std::int32_t sequence = firstSequence;
  auto take = [&](double at) {
    for (std::vector<std::int32_t>& code : packer.take()) {
      wire::DataPacket p;
      p.office = office;
      p.sequence = sequence++;
      p.elements = std::move(code);
      out.push_back({from + at, wire::dataPacket(p)});
    }
  };
  auto runUntil = [&](double until) {
    while (packer.nextDeadline() <= until) {
      double at = packer.nextDeadline();
      packer.advance(at);
      take(at);
    }
  };
  for (const KeyedEdge& e : edges) {
    runUntil(e.atSeconds);
    packer.feed({e.down, e.atSeconds});
    packer.advance(e.atSeconds);
    take(e.atSeconds);
  }
  runUntil(edges.empty() ? 0 : edges.back().atSeconds + 5);
  return out;
}

inline std::vector<std::uint8_t> idPacket(const std::string& office, std::int32_t sequence) {
  wire::DataPacket p;
  p.office = office;
  p.sequence = sequence;
  p.text = "peer";
  return wire::dataPacket(p);
}

// The data packets among what was sent, parsed, with their moments.
struct SentPacket {
  double atSeconds;
  wire::DataPacket packet;
};
inline std::vector<SentPacket> sentData(const FakeWire& w) {
  std::vector<SentPacket> out;
  for (const FakeWire::Sent& s : w.sent) {
    wire::DataPacket p;
    if (wire::classify(s.bytes, &p) == wire::Received::Data) out.push_back({s.atSeconds, p});
  }
  return out;
}

// The code packets among them, the IDs left out.
inline std::vector<SentPacket> codeSent(const FakeWire& w) {
  std::vector<SentPacket> out;
  for (SentPacket& s : sentData(w)) {
    if (!s.packet.isId()) out.push_back(s);
  }
  return out;
}

inline bool isConnect(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() == 4 && bytes[0] == wire::kConnect;
}
// The server's ACK of a CON, a moment after it.
inline void answerConnect(FakeWire& w, double nowSeconds) {
  w.arriveAt(nowSeconds + 0.02, {5, 0});
}
// A server that ACKs each CON.
inline void answerConnects(FakeWire& w, const VirtualClock& clock) {
  w.onSent = [&w, &clock](const std::vector<std::uint8_t>& bytes) {
    if (isConnect(bytes)) answerConnect(w, clock.now);
  };
}

}  // namespace landline::testing
