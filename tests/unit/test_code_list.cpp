/*
 * Checks both directions of the code lists: CodePacker turns timed key movements into packets of
 * signed millisecond counts, and CircuitPlayer turns such packets back into spans of open or
 * closed circuit in seconds. Negative elements are open time and positive ones closed time, except
 * that 1 latches the circuit and 2 unlatches it. The player cases keep one player for all their
 * lists, because a latch in one packet carries over into the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "morse/code_list.hpp"

namespace landline {
namespace {

using Code = std::vector<std::int32_t>;

// Runs movements (times in ms, alternating down and up from the first) through a packer that
// is also advanced every millisecond, as a keying loop would, until `endMs`.
std::vector<Code> pack(const std::vector<double>& edgeMs, double endMs) {
  CodePacker packer;
  std::size_t next = 0;
  for (double ms = 0; ms <= endMs; ms += 1) {
    // Movements due by this millisecond go in before the clock advances, so the packer is not
    // moved past one it has yet to see. For {100, 90} both are fed at 100, the second with the
    // earlier time.
    while (next < edgeMs.size() && edgeMs[next] <= ms) {
      packer.feed({next % 2 == 0, edgeMs[next] / 1000.0});
      ++next;
    }
    packer.advance(ms / 1000.0);
  }
  packer.flush();
  return packer.take();
}

TEST(CodePacker, KeyMovementsBecomePacketsAsTheWireSendsThem) {
  struct Case {
    std::string name;
    std::vector<double> edgeMs;
    double endMs;
    std::vector<Code> packets;
  };
  // Elements are the times between movements: in the first case 160 - 100 gives 60, 220 - 160
  // gives -60, and 500 - 280 gives the -220 that opens the second packet. An idle from 160 to
  // 32927 is 32767 ms, the very value of a break, so it must come out as -32768.
  const Case cases[] = {
      // "I" then, after a letter space past the packet end, "E".
      {"two characters", {100, 160, 220, 280, 500, 560}, 900, {{-120, 60, -60, 60}, {-220, 60}}},
      {"bounce is no movement",
       {100, 103, 105, 160, 164, 166, 220, 280},
       600,
       {{-120, 60, -60, 60}}},
      {"a held key latches, and unlatches counted from its close",
       {100, 1600},
       2000,
       {{-120, 1}, {-1500, 2}}},
      // The idle before a packet is the key's own, however long: int32 on the wire.
      {"a long idle", {100, 160, 40160, 40220}, 40500, {{-120, 60}, {-40000, 60}}},
      {"an hour's idle", {100, 160, 3600160, 3600220}, 3600500, {{-120, 60}, {-3600000, 60}}},
      {"an idle the break's length is no break",
       {100, 160, 32927, 32987},
       33300,
       {{-120, 60}, {-32768, 60}}},
      {"times that run backwards", {100, 90, 200, 260}, 600, {{-120, 60}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pack(c.edgeMs, c.endMs), c.packets) << c.name;
  }
}

TEST(CodePacker, APacketEndsAtFiftyElements) {
  std::vector<double> edges;
  // Forty marks of 20 ms, each with the silence before it, make 80 elements: 50 fill the first
  // packet and 30 are left for the second.
  for (int i = 0; i < 40; ++i) {
    edges.push_back(100 + i * 40.0);
    edges.push_back(120 + i * 40.0);
  }
  std::vector<Code> packets = pack(edges, 2000);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].size(), code::kMostPerPacket);
  EXPECT_EQ(packets[1].size(), 80u - code::kMostPerPacket);
  for (std::int32_t e : packets[0]) EXPECT_NE(e, 0);
}

TEST(CircuitPlayer, PlaysLatchesBreaksAndCapsSilence) {
  struct Case {
    std::string name;
    std::vector<Code> lists;
    double scale;
    std::vector<CircuitSpan> spans;
  };
  // In the last case, at scale 0.5, -100 and 60 become .05 and .03; the 1 latches, so the next
  // list's -100 counts as .05 closed. The signals 1 and 2 add no time of their own.
  const Case cases[] = {
      {"marks and spaces",
       {{-100, 60, -60, 180}},
       1,
       {{false, .1}, {true, .06}, {false, .06}, {true, .18}}},
      {"a silence is at most 5 s", {{-14517, 34}}, 1, {{false, 5}, {true, .034}}},
      {"a break is no wait", {{-32767, -50, 40}}, 1, {{false, .05}, {true, .04}}},
      {"a long idle, an hour's silence, a 0",
       {{-42431, 30, -3600000, 0, 60, 0, -4418605, 20}},
       1,
       {{false, 5}, {true, .03}, {false, 5}, {true, .06}, {false, 5}, {true, .02}}},
      {"a 0 joins nothing to a latch", {{-50, 1, 0}, {-300, 2}}, 1, {{false, .05}, {true, .3}}},
      {"a latch holds until its unlatch",
       {{-50, 1}, {-300, 2}, {-40, 20}},
       1,
       {{false, .05}, {true, .3}, {false, .04}, {true, .02}}},
      {"a closer's latch has no mark before it",
       {{-32767, 1}, {-32767, 2}, {-40, 20}},
       1,
       {{false, .04}, {true, .02}}},
      {"scaled, signals are not",
       {{-100, 60, 1}, {-100, 2}},
       0.5,
       {{false, .05}, {true, .03 + .05}}},
  };
  for (const Case& c : cases) {
    CircuitPlayer player;
    std::vector<CircuitSpan> got;
    for (const Code& list : c.lists) {
      for (const CircuitSpan& s : player.play(list, c.scale)) {
        // Neighbouring spans of the same state are joined, so the cases fix the timeline and not
        // how the player cuts it up.
        if (!got.empty() && got.back().closed == s.closed) {
          got.back().seconds += s.seconds;
        } else {
          got.push_back(s);
        }
      }
    }
    ASSERT_EQ(got.size(), c.spans.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].closed, c.spans[i].closed) << c.name << " " << i;
      EXPECT_NEAR(got[i].seconds, c.spans[i].seconds, 1e-9) << c.name << " " << i;
    }
  }
}

}  // namespace
}  // namespace landline
