/*
 * Builds and reads the packets of the wire, whose fields sit at fixed offsets with the low byte
 * first. shortPacket and dataPacket fill a zeroed buffer through the put helpers; classify goes
 * the other way, checking size, command and count before it takes elements and texts out.
 */
#include "morse/wire_packet.hpp"

#include <algorithm>

#include "morse/code_list.hpp"

namespace landline::wire {

namespace {

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::int16_t v) {
  auto u = static_cast<std::uint16_t>(v);
  b[at] = static_cast<std::uint8_t>(u & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

// Shifting the unsigned value fixes the byte order whatever the machine's own: -2 becomes FE FF FF
// FF.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>((u >> (8 * i)) & 0xFF);
}

std::int16_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)));
}

std::int32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t u = 0;
  // The byte is widened to unsigned first, since as an int its top bit could be shifted into the
  // sign.
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}

// A text in its field: cut to leave room for the NUL that ends it.
void putText(std::vector<std::uint8_t>& b, std::size_t at, std::size_t size,
             const std::string& text) {
  // Relies on the buffer being zeroed: the bytes after the text are its NUL.
  std::size_t n = std::min(text.size(), size - 1);
  std::copy_n(text.begin(), n, b.begin() + static_cast<std::ptrdiff_t>(at));
}

// A field's text up to its first NUL (a sender that fills it ends it there).
std::string getText(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t size) {
  auto first = b.begin() + static_cast<std::ptrdiff_t>(at);
  auto end = std::find(first, first + static_cast<std::ptrdiff_t>(size), 0);
  return std::string(first, end);
}

}  // namespace

std::vector<std::uint8_t> shortPacket(std::int16_t command, std::int16_t wireNumber) {
  std::vector<std::uint8_t> b(kShortSize, 0);
  put16(b, 0, command);
  put16(b, 2, wireNumber);
  return b;
}

std::vector<std::uint8_t> dataPacket(const DataPacket& p) {
  std::vector<std::uint8_t> b(kDataSize, 0);
  put16(b, at::kCommand, kData);
  put16(b, at::kLength, static_cast<std::int16_t>(kDataLength));
  putText(b, at::kOffice, at::kOfficeSize, p.office);
  put32(b, at::kSequence, p.sequence);
  put32(b, at::kIdFlag, p.isId() ? 1 : 0);
  // Elements beyond the limit are dropped, and the count written is that of the ones kept.
  std::size_t n = std::min(p.elements.size(), code::kMostPerPacket);
  for (std::size_t i = 0; i < n; ++i) put32(b, at::kElements + 4 * i, p.elements[i]);
  put32(b, at::kCount, static_cast<std::int32_t>(n));
  putText(b, at::kText, at::kTextSize, p.text);
  return b;
}

Received classify(const std::vector<std::uint8_t>& b, DataPacket* packet) {
  if (b.size() == kAckSize) return Received::Ack;
  // The size is tested before any field is read, as the get helpers check no bounds.
  if (b.size() != kDataSize || get16(b, at::kCommand) != kData) return Received::Bad;
  std::int32_t n = get32(b, at::kCount);
  // The count comes from the sender, so it is checked before it sets how many elements are read.
  if (n < 0 || n > static_cast<std::int32_t>(code::kMostPerPacket)) return Received::Bad;
  std::vector<std::int32_t> elements;
  for (std::int32_t i = 0; i < n; ++i) elements.push_back(get32(b, at::kElements + 4 * i));
  // A null packet asks for the kind alone; for Ack and Bad the packet is left untouched.
  if (packet != nullptr) {
    packet->office = getText(b, at::kOffice, at::kOfficeSize);
    packet->sequence = get32(b, at::kSequence);
    packet->elements = std::move(elements);
    packet->text = getText(b, at::kText, at::kTextSize);
  }
  return Received::Data;
}

}  // namespace landline::wire
