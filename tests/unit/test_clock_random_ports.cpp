/*
 * Checks a headless machine in three areas: the text and number it gives for the time of day, its
 * random sequence, and its port reads and writes. The clock tests set the fake clock's offset on a
 * new machine for each case and read the time back. The port tests go through PortRig, whose
 * openPort hook hands the machine fake modem lines and records each port number asked for. They
 * can then compare what the machine returned with what reached the lines and how often a port was
 * opened.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "console/standins/fake_modem_lines.hpp"
#include "tools/headless_machine.hpp"

namespace landline {
namespace {

TEST(Clock, TimeOfDayTextRoundsTheSecondsAndCarries) {
  struct Case {
    double sinceMidnight;
    const char* text;
  };
  // Halves round up: 3661.49 stays at 01:01:01 and 3661.50 gives 01:01:02. The carry runs through
  // minutes and hours, and from 86399.50 on the text is 24:00:00, not a wrap to 00:00:00.
  const Case cases[] = {
      {0, "00:00:00"},        {45296.25, "12:34:56"}, {3661.49, "01:01:01"},
      {3661.50, "01:01:02"},  {59.5, "00:01:00"},     {3599.5, "01:00:00"},
      {86399.49, "23:59:59"}, {86399.50, "24:00:00"}, {86399.99, "24:00:00"},
  };
  for (const Case& c : cases) {
    testing::HeadlessMachine h;
    h.clock.midnightOffsetSeconds = c.sinceMidnight;
    EXPECT_EQ(h.m.timeOfDayText(), c.text) << c.sinceMidnight;
  }
}

TEST(Clock, SecondsSinceMidnightKeepsHundredthsAsASingle) {
  const double cases[] = {0, 45296.25, 86399.99};
  for (double sinceMidnight : cases) {
    testing::HeadlessMachine h;
    h.clock.midnightOffsetSeconds = sinceMidnight;
    // The expected value is narrowed too: near 86400 a float moves in steps of 1/128, so 86399.99
    // becomes 86399.9921875 and would not equal the double.
    EXPECT_EQ(h.m.secondsSinceMidnight(), static_cast<float>(sinceMidnight));
  }
}

TEST(Random, NextRandomSpreadsOverZeroToOne) {
  testing::HeadlessMachine h;
  h.m.randomize(7);
  float low = 1, high = 0;
  double sum = 0;
  constexpr int kDraws = 100000;
  for (int i = 0; i < kDraws; ++i) {
    float r = h.m.nextRandom();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    low = std::min(low, r);
    high = std::max(high, r);
    sum += r;
  }
  // Of 100000 even draws about 100 fall below 0.001 and as many above 0.999. The mean strays by
  // roughly 0.001, so 0.01 leaves ample room.
  EXPECT_LT(low, 0.001f);
  EXPECT_GT(high, 0.999f);
  EXPECT_NEAR(sum / kDraws, 0.5, 0.01);
}

TEST(Random, RandomizeRestartsTheSequenceFromItsSeed) {
  testing::HeadlessMachine h;
  auto draw = [&](float seed) {
    h.m.randomize(seed);
    std::vector<float> v;
    for (int i = 0; i < 8; ++i) v.push_back(h.m.nextRandom());
    return v;
  };
  std::vector<float> first = draw(3);
  h.m.nextRandom();
  EXPECT_EQ(draw(3), first);
  EXPECT_NE(draw(4), first);
  // A seed cut to a whole number would make 3.5 repeat the sequence of 3.
  EXPECT_NE(draw(3.5f), first);
}

// A machine whose serial ports are fakes (or missing), with the opening of each recorded.
struct PortRig {
  // The hook captures this, so a rig must stay where it was built; the script and the flag are
  // captured by value because the hook runs after the constructor has returned.
  explicit PortRig(std::vector<ModemStatus> script = {}, bool present = true) {
    h.openPort = [this, script, present](int port) -> std::unique_ptr<ModemLines> {
      opened.push_back(port);
      if (!present) return nullptr;
      auto lines = std::make_unique<FakeModemLines>(script);
      // Only a borrowed pointer is kept, as ownership goes to the caller on return; it is good
      // only while the machine holds the lines.
      fakes.push_back(lines.get());
      return lines;
    };
  }
  testing::HeadlessMachine h;
  std::vector<int> opened;
  std::vector<FakeModemLines*> fakes;
};

TEST(Ports, ModemControlSetsRtsAndDtrAndReadsBack) {
  PortRig rig;
  EXPECT_TRUE(rig.opened.empty());  // opened only when first used
  rig.h.m.portOut(0x3FC, 2);
  rig.h.m.portOut(1020, 1);
  rig.h.m.portOut(1020.4f, 2.6f);  // rounded: 3
  ASSERT_EQ(rig.opened, std::vector<int>{1});
  // Bit 1 drives RTS and bit 0 drives DTR, so the writes 2, 1, 3 give on, off, on and off, on, on.
  EXPECT_EQ(rig.fakes[0]->rtsWrites, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(rig.fakes[0]->dtrWrites, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(rig.h.m.portIn(0x3FC), 3);
  rig.h.m.portOut(0x3FC, 300);  // held at 255
  EXPECT_EQ(rig.h.m.portIn(0x3FC), 255);
  EXPECT_EQ(rig.opened, std::vector<int>{1});
}

TEST(Ports, ModemStatusGivesCtsAndItsChange) {
  // The first flag of a pair shows as 0x10 and the second as 0x01, so {true, false} reads 0x10.
  PortRig rig({{true, true}, {true, false}, {false, true}});
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) seen.push_back(rig.h.m.portIn(0x2FE));
  EXPECT_EQ(seen, (std::vector<int>{0x11, 0x10, 0x01, 0x01}));  // the last status repeats
  EXPECT_EQ(rig.opened, std::vector<int>{2});
  EXPECT_EQ(rig.fakes[0]->reads, 4);
}

TEST(Ports, OtherAddressesHoldNothing) {
  PortRig rig({{true, true}});
  const float addresses[] = {0x3F8, 0x3FD, 0x3FF, 0x2FA, 0, -5, 70000, 0x378};
  for (float a : addresses) {
    EXPECT_EQ(rig.h.m.portIn(a), 255) << a;
    rig.h.m.portOut(a, 3);
  }
  EXPECT_TRUE(rig.opened.empty());
}

TEST(Ports, MissingPortReadsZeroAndIgnoresWrites) {
  PortRig rig({}, false);
  rig.h.m.portOut(0x3FC, 3);
  EXPECT_EQ(rig.h.m.portIn(0x3FC), 0);
  EXPECT_EQ(rig.h.m.portIn(0x3FE), 0);
  // The write and both reads belong to port 1, yet they make a single attempt to open it.
  EXPECT_EQ(rig.opened, std::vector<int>{1});  // not tried again
}

// An address that is no number fails in the operation it was given to, by that name.
TEST(Ports, AnAddressThatIsNoNumberFailsNamingItsOperation) {
  PortRig rig({{true, true}});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::pair<const char*, std::function<void(Machine&)>> ops[] = {
      {"portIn", [&](Machine& m) { m.portIn(nan); }},
      {"portOut", [&](Machine& m) { m.portOut(nan, 1); }},
      {"waitForPortOrKey", [&](Machine& m) { m.waitForPortOrKey(nan, 0); }},
      {"listenToKey", [&](Machine& m) { m.listenToKey(nan); }},
      {"watchKey", [&](Machine& m) { m.watchKey(nan, true); }},
      {"portFault", [&](Machine& m) { m.portFault(nan); }},
  };
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    try {
      op(rig.h.m);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.message, "Illegal function call");
      EXPECT_EQ(f.where, name);
    }
  }
}

}  // namespace
}  // namespace landline
