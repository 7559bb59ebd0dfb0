#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/clocked_sink.hpp"
#include "console/standins/virtual_clock.hpp"
#include "devices/clock/system_clock.hpp"
#include "tools/sink_contract.hpp"

namespace landline {
namespace {

// The sinks without a device keep every promise of the contract to the clock; the real ones
// are held to the same table end to end (soundcheck contract).
TEST(SinkContract, TheClockedSinksKeepIt) {
  SystemClock system;
  VirtualClock virtualClock;
  struct Row {
    const char* name;
    TimeSource& clock;
  };
  for (const Row& row : {Row{"null", system}, Row{"virtual", virtualClock}}) {
    ClockedSink sink(row.clock, false);
    std::vector<std::string> problems = testing::SinkContract{sink, row.clock, 0.005, {}}.run();
    for (const std::string& p : problems) ADD_FAILURE() << row.name << ": " << p;
  }
}

}  // namespace
}  // namespace landline
