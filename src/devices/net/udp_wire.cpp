/*
 * Exchanges datagrams with one server over a connected, non-blocking UDP socket, without making
 * the caller wait for the name service. open() starts a detached thread that resolves the name and
 * signals a descriptor; the clock's wait then runs lookupDone(), which makes the socket and has
 * drain() called when it is readable. Timeouts and retries run in service(), called from up(),
 * send(), receive(), pending() and fault(), and nextCheckSeconds() tells when the next one is due.
 * The thread shares just the Lookup record with the wire, so the wire's own members need no lock.
 */
#include "devices/net/udp_wire.hpp"

#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "console/forever.hpp"
#include "devices/event_fd.hpp"
#include "devices/system_call.hpp"

namespace landline {

// What a lookup thread hands back. It outlives the wire when the lookup is given up on: the
// thread finishes on its own and the last owner closes the descriptor.
struct UdpWire::Lookup {
  // Guards done, error and found, which the lookup thread fills and lookupDone() copies out.
  std::mutex mutex;
  bool done = false;
  std::string error;
  Address found;
  EventFd wake;
};

std::string UdpWire::systemResolver(const std::string& host, const std::string& port,
                                    Address& found) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (error != 0) return ::gai_strerror(error);
  // IPv4 first, as the wires' servers are reached.
  const addrinfo* pick = list;
  // Where the list has no IPv4 entry, pick stays at its first one.
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      pick = a;
      break;
    }
  }
  std::memcpy(&found.address, pick->ai_addr, pick->ai_addrlen);
  found.length = pick->ai_addrlen;
  ::freeaddrinfo(list);
  return "";
}

std::string UdpWire::parseServer(const std::string& text, std::string& host, std::string& port) {
  host = text;
  port = "7890";
  if (auto colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // The length is checked before std::stoi runs: five digits give at most 99999, so the
    // conversion cannot overflow and throw.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1 ||
        std::stoi(port) > 65535) {
      return "needs a port from 1 to 65535 after the colon, not '" + port + "'";
    }
  }
  if (host.empty()) return "needs a host name or address";
  return "";
}

UdpWire::UdpWire(TimeSource& c, std::string h, std::string p, Resolver r)
    : clock(c), host(std::move(h)), port(std::move(p)), resolve(std::move(r)) {}

UdpWire::~UdpWire() {
  close();
}

void UdpWire::open() {
  if (opened) return;
  opened = true;
  startLookup();
}

void UdpWire::close() {
  // Unwatched before the reset, which may drop the last owner and so close the descriptor.
  if (lookup) clock.unwatch(lookup->wake.fd());
  lookup.reset();
  closeSocket();
  held.clear();
  opened = false;
}

void UdpWire::closeSocket() {
  if (socketFd < 0) return;
  clock.unwatch(socketFd);
  ::close(socketFd);
  socketFd = -1;
}

void UdpWire::startLookup() {
  auto l = std::make_shared<Lookup>();
  if (!l->wake.valid()) {
    setFault("Wire server " + host + ": " + std::strerror(errno));
    retryAt = clock.nowSeconds() + kRetrySeconds;
    return;
  }
  lookup = l;
  lookupStarted = clock.nowSeconds();
  clock.watch(l->wake.fd(), [this] { lookupDone(); });
  // The thread gets copies and a share of the record, nothing of the wire itself, so it may finish
  // after the wire is gone.
  std::thread([l, resolver = resolve, h = host, p = port] {
    Address found;
    std::string error = resolver(h, p, found);
    {
      std::lock_guard lock(l->mutex);
      l->done = true;
      l->error = error;
      l->found = found;
    }
    // Signalled after done is set, so that lookupDone() finds the result when it is woken.
    l->wake.signal();
  }).detach();
}

void UdpWire::lookupDone() {
  if (!lookup) return;
  std::shared_ptr<Lookup> l = lookup;
  std::string error;
  Address found;
  {
    std::lock_guard lock(l->mutex);
    if (!l->done) return;
    error = l->error;
    found = l->found;
  }
  clock.unwatch(l->wake.fd());
  lookup.reset();
  changed = true;
  if (!error.empty()) {
    setFault("Wire server " + host + ": " + error + "; trying again every 10 s");
    retryAt = clock.nowSeconds() + kRetrySeconds;
    return;
  }
  int fd = ::socket(found.address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || retryInterrupted([&] {
                  return ::connect(fd, reinterpret_cast<const sockaddr*>(&found.address),
                                   found.length);
                }) < 0) {
    // The reason is taken before the close below, which may change errno.
    setFault("Wire server " + host + ":" + port + ": " + std::strerror(errno));
    if (fd >= 0) ::close(fd);
    retryAt = clock.nowSeconds() + kRetrySeconds;
    return;
  }
  socketFd = fd;
  setFault("");
  awaitingSince = -1;
  clock.watch(socketFd, [this] { drain(); });
}

void UdpWire::setFault(std::string text) {
  // A changed fault makes pending() true until the next receive(), even when no datagram came.
  if (text != faultText) changed = true;
  faultText = std::move(text);
}

// Everything the socket holds, so that the wait does not find it readable again at once; of a
// flood only the newest kHeld are kept.
void UdpWire::drain() {
  if (socketFd < 0) return;
  std::uint8_t buffer[1024];
  for (;;) {
    ssize_t n = ::recv(socketFd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ECONNREFUSED) {
        setFault("Wire server " + host + ":" + port + ": nothing answers there");
        // The error belongs to an earlier send and is cleared by being read; datagrams may still
        // wait behind it, so the loop goes on.
        continue;
      }
      break;
    }
    awaitingSince = -1;
    if (!faultText.empty()) setFault("");
    // A datagram longer than the buffer keeps its true length, so it is never taken for a
    // shorter one.
    std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer);
    Datagram d;
    d.bytes.assign(buffer, buffer + kept);
    // A datagram of 1500 bytes keeps its first 1024 and is filled up with 476 zeros.
    if (static_cast<std::size_t>(n) > kept) d.bytes.resize(static_cast<std::size_t>(n), 0);
    d.atSeconds = clock.nowSeconds();
    if (held.size() >= kHeld) {
      held.pop_front();
      ++overflow;
    }
    held.push_back(std::move(d));
  }
}

void UdpWire::service() {
  if (!opened) return;
  double now = clock.nowSeconds();
  // A lookup begun at 100 s is given up at 102 s; retryAt then becomes 112 s, so the check further
  // down does not start another in the same call.
  if (lookup && now - lookupStarted >= kLookupSeconds) {
    // The thread may never come back: it is left to end on its own.
    clock.unwatch(lookup->wake.fd());
    lookup.reset();
    setFault("Wire server " + host + ": no answer from the name service in 2 s; trying again "
             "every 10 s");
    retryAt = now + kRetrySeconds;
  }
  if (!lookup && socketFd < 0 && now >= retryAt) startLookup();
  // The socket stays open when this fault is set, so a late answer is still received and clears it
  // in drain().
  if (socketFd >= 0 && awaitingSince >= 0 && now - awaitingSince >= kAnswerSeconds &&
      faultText.empty()) {
    setFault("Wire server " + host + ":" + port + " does not answer");
  }
}

bool UdpWire::up() {
  service();
  return opened && socketFd >= 0;
}

void UdpWire::send(const std::vector<std::uint8_t>& bytes) {
  service();
  // With no socket yet the bytes are dropped, not queued.
  if (socketFd < 0) return;
  ssize_t n = retryInterrupted([&] { return ::send(socketFd, bytes.data(), bytes.size(), 0); });
  if (n < 0 && errno == ECONNREFUSED) {
    setFault("Wire server " + host + ":" + port + ": nothing answers there");
  }
  // The wait runs from the first unanswered send: with sends at 0, 5 and 10 s and no answer, the
  // fault comes at 12 s, not 22 s.
  if (awaitingSince < 0) awaitingSince = clock.nowSeconds();
}

std::vector<Datagram> UdpWire::receive() {
  service();
  drain();
  // Cleared after service() and drain(), as both can set it through setFault().
  changed = false;
  std::vector<Datagram> out(std::make_move_iterator(held.begin()),
                            std::make_move_iterator(held.end()));
  held.clear();
  return out;
}

bool UdpWire::pending() {
  service();
  return changed || !held.empty();
}

// The time by which service() has something to do, in the order it checks: lookup timeout, retry,
// missing answer. Once a fault is set on an open socket no deadline is left, and an arrival wakes
// the wait through the socket.
double UdpWire::nextCheckSeconds() {
  if (!opened) return kForever;
  if (lookup) return lookupStarted + kLookupSeconds;
  if (socketFd < 0) return retryAt;
  if (awaitingSince >= 0 && faultText.empty()) return awaitingSince + kAnswerSeconds;
  return kForever;
}

std::string UdpWire::fault() {
  service();
  return faultText;
}

}  // namespace landline
