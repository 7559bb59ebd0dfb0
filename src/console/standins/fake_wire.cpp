/*
 * Plays a network link in virtual time: datagrams wait in order of arrival until the clock reaches
 * them, and each also sets a clock alarm. Sends are recorded with their moment, then given to
 * onSent, which can answer through arriveAt().
 */
#include "console/standins/fake_wire.hpp"

#include <algorithm>

#include "console/forever.hpp"

namespace landline {

void FakeWire::open() {
  opened = true;
  ++opens;
}

void FakeWire::send(const std::vector<std::uint8_t>& bytes) {
  if (!up()) return;
  sent.push_back({clock.now, bytes});
  if (onSent) onSent(bytes);
}

void FakeWire::arriveAt(double atSeconds, std::vector<std::uint8_t> bytes) {
  Datagram d{std::move(bytes), atSeconds};
  auto later = [](const Datagram& a, const Datagram& b) { return a.atSeconds < b.atSeconds; };
  coming.insert(std::upper_bound(coming.begin(), coming.end(), d, later), std::move(d));
  clock.addAlarm(atSeconds);
}

std::vector<Datagram> FakeWire::receive() {
  // Only this updates wasUp, so pending() reports a link change until the next receive().
  wasUp = up();
  std::vector<Datagram> out;
  while (!coming.empty() && coming.front().atSeconds <= clock.now) {
    // Datagrams due while the wire is closed are dropped, not kept for reopening.
    if (opened) out.push_back(std::move(coming.front()));
    coming.pop_front();
  }
  return out;
}

bool FakeWire::pending() {
  if (up() != wasUp) return true;
  return opened && !coming.empty() && coming.front().atSeconds <= clock.now;
}

double FakeWire::nextCheckSeconds() {
  return opened && !coming.empty() ? coming.front().atSeconds : kForever;
}

}  // namespace landline
