#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "console/time_source.hpp"
#include "console/wire_link.hpp"

namespace landline {

// The wire's server over UDP. The name is looked up on a thread of its own, bounded to 2 s,
// and tried again every 10 s while it fails; the socket is connected to the server's address,
// so the kernel takes datagrams from that address and port only. What arrives is read when
// the clock's wait finds the socket readable and held up to kHeld datagrams.
class UdpWire : public WireLink {
 public:
  static constexpr double kLookupSeconds = 2;
  static constexpr double kRetrySeconds = 10;
  static constexpr double kAnswerSeconds = 12;  // a server silent this long after a send
  static constexpr std::size_t kHeld = 512;

  struct Address {
    sockaddr_storage address{};
    socklen_t length = 0;
  };
  // Looks up host and port (on the lookup thread): "" and the address, or why not.
  using Resolver = std::function<std::string(const std::string& host, const std::string& port,
                                             Address& found)>;
  static std::string systemResolver(const std::string& host, const std::string& port,
                                    Address& found);

  UdpWire(TimeSource& clock, std::string host, std::string port,
          Resolver resolve = systemResolver);
  ~UdpWire() override;
  UdpWire(const UdpWire&) = delete;
  UdpWire& operator=(const UdpWire&) = delete;

  void open() override;
  void close() override;
  bool up() override;
  void send(const std::vector<std::uint8_t>& bytes) override;
  std::vector<Datagram> receive() override;
  bool pending() override;
  double nextCheckSeconds() override;
  std::string fault() override;
  std::uint64_t overflowed() override { return overflow; }

  // "HOST[:PORT]" into its parts (the port 7890 when none is given); "" or what is wrong.
  static std::string parseServer(const std::string& text, std::string& host, std::string& port);

 private:
  struct Lookup;
  void startLookup();
  void lookupDone();
  void service();
  void drain();
  void setFault(std::string text);
  void closeSocket();

  TimeSource& clock;
  std::string host, port;
  Resolver resolve;
  std::shared_ptr<Lookup> lookup;
  double lookupStarted = 0;
  double retryAt = 0;
  bool opened = false;
  int socketFd = -1;
  std::deque<Datagram> held;
  std::uint64_t overflow = 0;
  std::string faultText;
  bool changed = false;
  double awaitingSince = -1;  // a send not answered yet
};

}  // namespace landline
