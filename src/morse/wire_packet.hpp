#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace landline::wire {

// The KOB wire protocol's datagrams: little-endian, texts latin-1 padded with NUL.
inline constexpr std::int16_t kDisconnect = 2;
inline constexpr std::int16_t kData = 3;
inline constexpr std::int16_t kConnect = 4;
inline constexpr std::size_t kShortSize = 4;
inline constexpr std::size_t kAckSize = 2;
inline constexpr std::size_t kDataSize = 496;
inline constexpr std::int32_t kDataLength = 492;  // the bytes after the first two fields
inline constexpr int kHighestWire = 32767;

// Where each field of a data packet (an ID or code) lies.
namespace at {
inline constexpr std::size_t kCommand = 0;
inline constexpr std::size_t kLength = 2;
inline constexpr std::size_t kOffice = 4;  // char[128]
inline constexpr std::size_t kOfficeSize = 128;
inline constexpr std::size_t kSequence = 136;
inline constexpr std::size_t kIdFlag = 140;
inline constexpr std::size_t kElements = 152;  // int32[51]
inline constexpr std::size_t kElementSlots = 51;
inline constexpr std::size_t kCount = 356;
inline constexpr std::size_t kText = 360;  // char[128]
inline constexpr std::size_t kTextSize = 128;
}  // namespace at

// An office ID keeps at most this many bytes, so that a NUL ends it in its field.
inline constexpr std::size_t kLongestOffice = at::kOfficeSize - 1;

// A data packet: an ID (no elements) or up to 50 code elements.
struct DataPacket {
  std::string office;
  std::int32_t sequence = 0;
  std::vector<std::int32_t> elements;  // empty: an ID packet
  std::string text;                    // an ID's program and version; code's characters, if any
  bool isId() const { return elements.empty(); }
  bool operator==(const DataPacket&) const = default;
};

// CON or DIS with the wire's number (DIS carries 0).
std::vector<std::uint8_t> shortPacket(std::int16_t command, std::int16_t wireNumber);
std::vector<std::uint8_t> dataPacket(const DataPacket& packet);

// What a datagram from the server is.
enum class Received { Ack, Data, Bad };
// Data packets come back parsed, every int32 element as it came (a silence of any length, a 0,
// are the player's to judge); anything malformed (its length or command, its count out of
// 0 to 50) is Bad and never played.
Received classify(const std::vector<std::uint8_t>& bytes, DataPacket* packet = nullptr);

}  // namespace landline::wire
