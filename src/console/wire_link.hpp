#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace landline {

// One datagram of the wire, as it came from the server.
struct Datagram {
  std::vector<std::uint8_t> bytes;
  double atSeconds = 0;  // monotonic, when it arrived
};

// The datagrams of a telegraph wire's server: sent as given, received from the server's own
// address and port only. Nothing here waits: the name is looked up, and the server reached,
// while the program goes on; what arrives meanwhile is held, boundedly.
class WireLink {
 public:
  virtual ~WireLink() = default;
  // Starts reaching the server; one that cannot be reached is tried again now and then.
  virtual void open() = 0;
  // Stops: nothing is sent or taken any more. Safe while an exception unwinds.
  virtual void close() = 0;
  // Whether datagrams can go out now (the server's address is known).
  virtual bool up() = 0;
  // Sends one datagram; dropped while the link is not up.
  virtual void send(const std::vector<std::uint8_t>& bytes) = 0;
  // The datagrams held since the last take, oldest first.
  virtual std::vector<Datagram> receive() = 0;
  // Whether receive would give something, or the link's state (up, fault) has changed since
  // the last look; never blocks.
  virtual bool pending() = 0;
  // When pending must be asked again even with no news (a lookup's bound, a retry).
  virtual double nextCheckSeconds() { return std::numeric_limits<double>::infinity(); }
  // Why the server cannot be reached now, naming it; "" while it can.
  virtual std::string fault() = 0;
  // Datagrams dropped because more came than is held.
  virtual std::uint64_t overflowed() { return 0; }
};

}  // namespace landline
