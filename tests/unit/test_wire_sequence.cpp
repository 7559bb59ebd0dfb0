/*
 * Checks how sequence numbers decide whether a code packet continues its office's run, repeats it
 * or breaks it. Each case feeds packets in order through arrive, with one state per office, and
 * compares the outcomes by name. An ID is reported as an ID whatever its number, so its effect on
 * the count shows only in the code packet after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "wire/wire_sequence.hpp"

namespace landline {
namespace {

struct Packet {
  std::string office;
  bool id;
  std::int32_t sequence;
};
constexpr bool kId = true, kCode = false;

const char* nameOf(Arrival a) {
  // With no default, compilers can warn when an enumerator is left out. The arrivals lists must
  // use these exact words.
  switch (a) {
    case Arrival::Id: return "id";
    case Arrival::Code: return "heard";
    case Arrival::Break: return "break";
    case Arrival::Duplicate: return "dropped";
  }
  return "?";
}

TEST(WireSequence, RunsOfPacketsAreHeardDroppedOrABreak) {
  struct Case {
    const char* name;
    std::vector<Packet> run;
    std::vector<std::string> arrivals;
  };
  constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kBottom = std::numeric_limits<std::int32_t>::min();
  // An ID one or two above the last number moves the count on: after code 6, ID 8 lets code 9 be
  // heard. ID 40 after code 5 doesn't, so code 6 is still heard. An office's first code is a break
  // even when it follows its ID by one.
  const Case cases[] = {
      {"PyKOB: an ID + 2, code + 1; the first code is a new sender",
       {{"A", kId, 2}, {"A", kId, 4}, {"A", kCode, 5}, {"A", kCode, 6}, {"A", kId, 8},
        {"A", kCode, 9}},
       {"id", "id", "break", "heard", "id", "heard"}},
      {"irmc: each code five times, every packet + 1",
       {{"A", kCode, 5}, {"A", kCode, 5}, {"A", kCode, 5}, {"A", kCode, 5}, {"A", kCode, 5},
        {"A", kId, 6}, {"A", kId, 7}, {"A", kCode, 8}},
       {"break", "dropped", "dropped", "dropped", "dropped", "id", "id", "heard"}},
      {"a lost packet", {{"A", kCode, 5}, {"A", kCode, 7}}, {"break", "break"}},
      {"a duplicate", {{"A", kCode, 5}, {"A", kCode, 5}}, {"break", "dropped"}},
      {"a sender started again",
       {{"A", kCode, 130}, {"A", kId, 1}, {"A", kCode, 3}},
       {"break", "id", "break"}},
      {"two offices interleaved",
       {{"A", kCode, 10}, {"B", kCode, 500}, {"A", kCode, 11}, {"B", kCode, 501}, {"A", kId, 13},
        {"B", kId, 503}, {"A", kCode, 14}, {"B", kCode, 504}},
       {"break", "break", "heard", "heard", "id", "id", "heard", "heard"}},
      {"numbers wrap as 32 bits",
       {{"A", kCode, kTop - 1}, {"A", kCode, kTop}, {"A", kId, kBottom + 1},
        {"A", kCode, kBottom + 2}},
       {"break", "heard", "id", "heard"}},
      {"an ID of another number leaves the count",
       {{"A", kCode, 5}, {"A", kId, 40}, {"A", kCode, 6}},
       {"break", "id", "heard"}},
  };
  for (const Case& c : cases) {
    std::map<std::string, OfficeSequence> offices;
    std::vector<std::string> got;
    // The map creates an office's state on its first packet and hands back the same one later,
    // which keeps interleaved offices apart.
    for (const Packet& p : c.run) got.push_back(nameOf(arrive(offices[p.office], p.id, p.sequence)));
    EXPECT_EQ(got, c.arrivals) << c.name;
  }
}

TEST(WireSequence, NumbersWrapAtTheFieldsWidth) {
  constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kBottom = std::numeric_limits<std::int32_t>::min();
  // A plain signed kTop + 1 would overflow, which is undefined in C++; the expected result wraps
  // modulo 2^32 to the lowest value.
  EXPECT_EQ(sequenceAfter(kTop, 1), kBottom);
  EXPECT_EQ(sequenceAfter(kTop, 2), kBottom + 1);
  EXPECT_EQ(sequenceAfter(kTop - 2, 2), kTop);
  EXPECT_EQ(sequenceAfter(-1, 1), 0);
  EXPECT_EQ(sequenceAfter(5, 2), 7);
}

}  // namespace
}  // namespace landline
