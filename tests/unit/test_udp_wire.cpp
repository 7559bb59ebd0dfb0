/*
 * Exercises UdpWire over real loopback sockets while its timeouts run on a VirtualClock, so waits
 * of 2 s and 10 s take no real time. A test opens the wire, drives it through waitFor until a
 * condition holds, then checks what was received or the fault text. Injected lookup functions
 * stand in for the name service where a test needs a failed or stalled lookup. Datagrams and
 * lookup threads still need real time, hence the short sleeps.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "console/standins/virtual_clock.hpp"
#include "devices/net/udp_wire.hpp"

namespace landline {
namespace {

// A UDP socket of the test on 127.0.0.1, at a port of the system's choosing.
struct LocalSocket {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  // The port in the zeroed address is 0, which makes bind pick a free one; getsockname then writes
  // the chosen port back, and port() depends on that.
  LocalSocket() {
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  }
  ~LocalSocket() { ::close(fd); }
  std::string port() const { return std::to_string(ntohs(address.sin_port)); }
  // The next datagram, and where it came from; empty after a second of nothing.
  std::vector<std::uint8_t> take(sockaddr_in* from = nullptr) {
    // A poll error returns the same empty vector as a timeout.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return {};
    std::vector<std::uint8_t> b(2048);
    sockaddr_in source{};
    socklen_t length = sizeof source;
    ssize_t n = ::recvfrom(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&source), &length);
    b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (from) *from = source;
    return b;
  }
  void sendTo(const sockaddr_in& to, const std::vector<std::uint8_t>& b) {
    ::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
};

// Runs the clock's waits (real descriptors: the lookup's and the socket's) until ready holds.
template <typename Ready>
bool waitFor(VirtualClock& clock, Ready ready) {
  // Each round asks for 1 ms of virtual time but sleeps 5 ms of real time, so a condition that
  // stays false fails after about a second rather than hanging.
  for (int i = 0; i < 200 && !ready(); ++i) {
    clock.addAlarm(clock.now + 0.001);
    clock.waitUntil(clock.now + 0.001);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ready();
}

TEST(UdpWire, TakesDatagramsFromTheServerOnlyAndHoldsAFloodBounded) {
  VirtualClock clock;
  LocalSocket server, other;
  UdpWire wire(clock, "127.0.0.1", server.port());
  wire.open();
  ASSERT_TRUE(waitFor(clock, [&] { return wire.up(); })) << wire.fault();
  // The wire's own address is learnt from this datagram's source; the sends below need it.
  wire.send({4, 0, 7, 0});
  sockaddr_in station{};
  EXPECT_EQ(server.take(&station), (std::vector<std::uint8_t>{4, 0, 7, 0}));
  // Sent ahead of the server's datagrams, so if it were accepted it would make the count 3 and
  // come first.
  other.sendTo(station, {9, 9});
  server.sendTo(station, {5, 0});
  std::vector<std::uint8_t> big(3000, 1);
  server.sendTo(station, big);
  ASSERT_TRUE(waitFor(clock, [&] { return wire.pending(); }));
  // pending() can hold as soon as the first datagram is in; the pause lets the 3000-byte one
  // arrive too.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<Datagram> got = wire.receive();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bytes, (std::vector<std::uint8_t>{5, 0}));
  EXPECT_EQ(got[1].bytes.size(), 3000u);  // its true length: never taken for a shorter one
  for (int i = 0; i < 5000; ++i) server.sendTo(station, {5, 0});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  got = wire.receive();
  EXPECT_LE(got.size(), UdpWire::kHeld);
  // Without this, a wire that lost the whole flood would also pass the upper bound.
  EXPECT_GT(got.size(), 0u);
  wire.close();
  EXPECT_FALSE(wire.up());
}

TEST(UdpWire, ANameThatDoesNotResolveIsToldAndTriedAgain) {
  VirtualClock clock;
  // Atomic because the lookup can run on a thread other than the test's.
  std::atomic<int> asked = 0;
  UdpWire wire(clock, "no.such.host", "7890",
               [&](const std::string&, const std::string&, UdpWire::Address&) {
                 ++asked;
                 return std::string("Name or service not known");
               });
  wire.open();
  ASSERT_TRUE(waitFor(clock, [&] { return !wire.fault().empty(); }));
  EXPECT_EQ(wire.fault(),
            "Wire server no.such.host: Name or service not known; trying again every 10 s");
  EXPECT_FALSE(wire.up());
  wire.send({4, 0, 7, 0});  // nothing to send it to: dropped
  EXPECT_NEAR(wire.nextCheckSeconds(), clock.now + 10, 0.1);
  // Makes the retry due at once; the second lookup is then seen as asked reaching 2.
  clock.now += 10;
  ASSERT_TRUE(waitFor(clock, [&] {
    wire.pending();  // the machine's wait asks it at the moment it gave
    return asked == 2;
  }));
}

TEST(UdpWire, ALookupWithNoAnswerIsGivenUpAfterTwoSeconds) {
  VirtualClock clock;
  // Declared outside the block because the lookup still reads it by reference after the wire is
  // destroyed.
  std::atomic<bool> release = false;
  {
    UdpWire wire(clock, "slow.example", "7890",
                 [&](const std::string&, const std::string&, UdpWire::Address&) {
                   while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                   return std::string("late");
                 });
    wire.open();
    // open() has returned while the lookup is still looping, so it does not wait for an answer.
    EXPECT_EQ(wire.fault(), "");
    EXPECT_EQ(wire.nextCheckSeconds(), clock.now + 2);
    clock.now += 2;
    // True with no datagram sent: the passed deadline alone counts, and the fault is read after
    // this call.
    EXPECT_TRUE(wire.pending());
    EXPECT_EQ(wire.fault(),
              "Wire server slow.example: no answer from the name service in 2 s; trying again "
              "every 10 s");
  }
  // The thread it left ends on its own, after the wire is gone.
  release = true;
  // Gives the lookup, which polls every 1 ms, time to see release before that variable goes out of
  // scope.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(UdpWire, NothingListeningOnThePortIsTold) {
  VirtualClock clock;
  std::string port;
  {
    // Bound only to obtain a port number, then closed at the end of the block so that nobody
    // listens there.
    LocalSocket gone;
    port = gone.port();
  }
  UdpWire wire(clock, "127.0.0.1", port);
  wire.open();
  // UDP has no handshake, so the wire comes up even with nobody at the port; the refusal can show
  // only after a send, and receive() is called each round until it does.
  ASSERT_TRUE(waitFor(clock, [&] { return wire.up(); }));
  wire.send({4, 0, 7, 0});
  ASSERT_TRUE(waitFor(clock, [&] {
    wire.receive();
    return !wire.fault().empty();
  }));
  EXPECT_EQ(wire.fault(), "Wire server 127.0.0.1:" + port + ": nothing answers there");
}

TEST(UdpWire, ServerNamesAreHostAndPort) {
  struct Case {
    const char* text;
    const char* host;
    const char* port;
    bool good;
  };
  // A missing port becomes 7890, but a colon with nothing after it is an error; 0 and 65536 lie
  // just outside the range of usable ports.
  for (Case c : {Case{"mtc-kob.dyndns.org", "mtc-kob.dyndns.org", "7890", true},
                 {"127.0.0.1:7891", "127.0.0.1", "7891", true},
                 {"h:0", "", "", false},
                 {"h:65536", "", "", false},
                 {"h:", "", "", false},
                 {"h:x1", "", "", false},
                 {":7890", "", "", false},
                 {"", "", "", false}}) {
    std::string host, port;
    std::string problem = UdpWire::parseServer(c.text, host, port);
    EXPECT_EQ(problem.empty(), c.good) << c.text << ": " << problem;
    // After a rejected text, host and port are not checked.
    if (c.good) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

}  // namespace
}  // namespace landline
