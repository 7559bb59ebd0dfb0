/*
 * Makes the UDP wire, if the options number one, and attaches it to the machine.
 */
#include "device_groups.hpp"

namespace landline {

std::unique_ptr<UdpWire> openWire(const Options& options, SystemClock& clock, Machine& machine) {
  if (options.wire == 0) return nullptr;
  std::string host, port;
  UdpWire::parseServer(options.wireServer, host, port);
  auto wire = std::make_unique<UdpWire>(clock, host, port);
  // A bare pointer: the caller gets the ownership.
  machine.setWire(wire.get());
  return wire;
}

}  // namespace landline
