/*
 * Checks the byte layout of the 496-byte data packet and the 4-byte short packet, and how received
 * bytes are sorted into ack, data or bad. Each golden case lists the expected bytes by offset; the
 * packet is built, compared field by field, then parsed back and compared with the one it came
 * from. The sorting test patches, cuts or lengthens a packet made by the same builder, so its
 * results rest on the layout the golden cases pin down.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "morse/wire_packet.hpp"

namespace landline {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A field of a data packet: where it lies, and its bytes.
struct Field {
  std::size_t at;
  Bytes bytes;
};

Bytes text(const std::string& s, std::size_t size) {
  Bytes b(s.begin(), s.end());
  // Pads with NULs up to the field's width. A string of that width or more would end up with no
  // NUL, so golden texts must be shorter.
  b.resize(size, 0);
  return b;
}
Bytes zeros(std::size_t n) {
  return Bytes(n, 0);
}
Bytes le32(std::int32_t v) {
  // Shifting the unsigned form puts the low byte first whatever the host's byte order: -32767 is
  // 0xFFFF8001 and gives 01 80 FF FF.
  auto u = static_cast<std::uint32_t>(v);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
          static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}
Bytes concat(std::vector<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct GoldenCase {
  const char* name;
  wire::DataPacket packet;
  std::vector<Field> fields;  // every byte of the 496, in order
};

// The code area runs from 152 to 356, 204 bytes or 51 int32 slots, hence seven elements and 44
// zeros in the second case. Its sequence 0x01020304 has four different bytes, so a wrong byte
// order can't pass. Offset 140 holds 1 in the packet without code and 0 in the one with it.
const GoldenCase kGolden[] = {
    {"Id",
     {"W1AW, Newington CT", 7, {}, "landline 0.1.0"},
     {{0, {0x03, 0x00}},
      {2, {0xEC, 0x01}},
      {4, text("W1AW, Newington CT", 128)},
      {132, zeros(4)},
      {136, {0x07, 0x00, 0x00, 0x00}},
      {140, {0x01, 0x00, 0x00, 0x00}},
      {144, zeros(8)},
      {152, zeros(204)},
      {356, zeros(4)},
      {360, text("landline 0.1.0", 128)},
      {488, zeros(8)}}},
    {"Code",
     {"LL", 0x01020304, {-32767, 60, -60, 180, -300, 1, 2}, ""},
     {{0, {0x03, 0x00}},
      {2, {0xEC, 0x01}},
      {4, text("LL", 128)},
      {132, zeros(4)},
      {136, {0x04, 0x03, 0x02, 0x01}},
      {140, zeros(4)},
      {144, zeros(8)},
      {152, concat({le32(-32767), le32(60), le32(-60), le32(180), le32(-300), le32(1), le32(2),
                    zeros(4 * 44)})},
      {356, {0x07, 0x00, 0x00, 0x00}},
      {360, zeros(128)},
      {488, zeros(8)}}},
};

class WireGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(WireGolden, BuildsEveryOffsetAndParsesBack) {
  const GoldenCase& c = GetParam();
  Bytes built = wire::dataPacket(c.packet);
  ASSERT_EQ(built.size(), 496u);
  std::size_t next = 0;
  for (const Field& f : c.fields) {
    // Each field must start where the last one ended, as 4 + 128 = 132; with the closing check on
    // 496, no byte goes uncompared.
    ASSERT_EQ(f.at, next) << "the table leaves a hole before " << f.at;
    Bytes got(built.begin() + static_cast<std::ptrdiff_t>(f.at),
              built.begin() + static_cast<std::ptrdiff_t>(f.at + f.bytes.size()));
    EXPECT_EQ(got, f.bytes) << "at offset " << f.at;
    next = f.at + f.bytes.size();
  }
  EXPECT_EQ(next, 496u);
  wire::DataPacket parsed;
  ASSERT_EQ(wire::classify(built, &parsed), wire::Received::Data);
  EXPECT_EQ(parsed, c.packet);
}

INSTANTIATE_TEST_SUITE_P(Wire, WireGolden, ::testing::ValuesIn(kGolden),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(WirePacket, ShortPacketsAreCommandAndWire) {
  EXPECT_EQ(wire::shortPacket(wire::kConnect, 11), (Bytes{0x04, 0x00, 0x0B, 0x00}));
  EXPECT_EQ(wire::shortPacket(wire::kConnect, 32767), (Bytes{0x04, 0x00, 0xFF, 0x7F}));
  EXPECT_EQ(wire::shortPacket(wire::kDisconnect, 0), (Bytes{0x02, 0x00, 0x00, 0x00}));
}

TEST(WirePacket, TextsLongerThanTheirFieldKeepTheirNul) {
  wire::DataPacket p{std::string(200, 'A'), 1, {}, std::string(300, 'B')};
  Bytes b = wire::dataPacket(p);
  // Of 128 bytes, 127 carry text: index 126 is the last 'A' and index 127 the NUL.
  EXPECT_EQ(b[4 + 126], 'A');
  EXPECT_EQ(b[4 + 127], 0);
  EXPECT_EQ(b[360 + 127], 0);
  wire::DataPacket parsed;
  ASSERT_EQ(wire::classify(b, &parsed), wire::Received::Data);
  EXPECT_EQ(parsed.office, std::string(127, 'A'));
}

TEST(WirePacket, WhatTheServerSendsIsSortedAndTheMalformedRefused) {
  Bytes good = wire::dataPacket({"LL", 1, {-100, 60}, ""});
  // Patches a fresh copy, so cases don't affect one another. It overwrites in place, so the offset
  // plus the patch must stay within the packet.
  auto with = [&](std::size_t at, Bytes bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    wire::Received kind;
  };
  Bytes longer = good;
  longer.push_back(0);
  // A count of 50 passes and 51 is refused, though the area has 51 slots. The good packet counts
  // two elements, so patches at 152 and 156 land on elements in use.
  const Case cases[] = {
      {"ack", {0x05, 0x00}, wire::Received::Ack},
      {"any two bytes", {0xFF, 0xFF}, wire::Received::Ack},
      {"code", good, wire::Received::Data},
      {"empty", {}, wire::Received::Bad},
      {"one byte", {0x03}, wire::Received::Bad},
      {"a short packet", wire::shortPacket(wire::kConnect, 11), wire::Received::Bad},
      {"cut short", Bytes(good.begin(), good.end() - 1), wire::Received::Bad},
      {"too long", longer, wire::Received::Bad},
      {"another command", with(0, {0x04, 0x00}), wire::Received::Bad},
      {"count 51", with(356, le32(51)), wire::Received::Bad},
      {"count -1", with(356, le32(-1)), wire::Received::Bad},
      // Every int32 element is the player's to judge.
      {"a zero element", with(152, le32(0)), wire::Received::Data},
      {"a mark beyond 32767", with(156, le32(32768)), wire::Received::Data},
      {"a long idle", with(152, le32(-40000)), wire::Received::Data},
      {"an hour's idle", with(152, le32(-3600000)), wire::Received::Data},
      {"count 50, the rest zeros", with(356, le32(50)), wire::Received::Data},
  };
  for (const Case& c : cases) EXPECT_EQ(wire::classify(c.bytes), c.kind) << c.name;
}

}  // namespace
}  // namespace landline
