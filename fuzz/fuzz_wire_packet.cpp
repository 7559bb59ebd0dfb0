// Any datagram from a wire's server, as the wire office takes it: a data packet parses to
// what, built again, parses the same; and a run of datagrams (each a length byte pair and its
// bytes) leaves the wire's session within its bounds, whatever they hold.
#include <cstdint>
#include <vector>

#include "fuzz_check.hpp"
#include "trainer/reader_seed.hpp"
#include "wire/wire_session.hpp"
#include "morse/wire_packet.hpp"
#include "tools/headless_machine.hpp"
#include "tools/trainer_setup.hpp"
#include "trainer/trainer.hpp"

using namespace landline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> whole(data, data + size);
  wire::DataPacket parsed;
  if (wire::classify(whole, &parsed) == wire::Received::Data) {
    wire::DataPacket again;
    FUZZ_CHECK(wire::classify(wire::dataPacket(parsed), &again) == wire::Received::Data);
    FUZZ_CHECK(again == parsed);
  }

  static testing::HeadlessMachine h;
  Trainer t{h.m};
  testing::standardSetUp(t);
  WireSession w("LL", 1, "landline", readerCodes(t.codes), seedOf(t));
  double at = 0;
  for (std::size_t i = 0; i + 2 <= size;) {
    std::size_t length = data[i] | (data[i + 1] << 8);
    i += 2;
    length = std::min(length, size - i);
    takeDatagram(w, {std::vector<std::uint8_t>(data + i, data + i + length), at});
    i += length;
    at += 0.001;
    FUZZ_CHECK(w.stations.size() <= WireSession::kMostStations);
    FUZZ_CHECK(w.playout.size() <= WireSession::kMostChanges);
  }
  return 0;
}
