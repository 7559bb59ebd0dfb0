#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/standins/virtual_clock.hpp"
#include "console/wire_link.hpp"

namespace landline {

// A wire for tests: datagrams arrive at scripted moments of virtual time, and what is sent is
// recorded with its moment (and handed to onSent, a scripted server's answer).
class FakeWire : public WireLink {
 public:
  explicit FakeWire(VirtualClock& virtualClock) : clock(virtualClock) {}

  void open() override;
  void close() override { opened = false; }
  bool up() override { return opened && faultText.empty(); }
  void send(const std::vector<std::uint8_t>& bytes) override;
  std::vector<Datagram> receive() override;
  bool pending() override;
  double nextCheckSeconds() override;
  std::string fault() override { return faultText; }

  // The datagram arrives at that moment (kept in order of arrival).
  void arriveAt(double atSeconds, std::vector<std::uint8_t> bytes);

  struct Sent {
    double atSeconds;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Sent> sent;
  std::function<void(const std::vector<std::uint8_t>&)> onSent;
  std::string faultText;
  int opens = 0;
  bool opened = false;

 private:
  VirtualClock& clock;
  std::deque<Datagram> coming;
  bool wasUp = false;
};

}  // namespace landline
