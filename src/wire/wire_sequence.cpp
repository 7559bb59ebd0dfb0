#include "wire/wire_sequence.hpp"

namespace landline {

std::int32_t sequenceAfter(std::int32_t last, std::int64_t step) {
  // In a wider type, then cut to the field's 32 bits as the wire's senders wrap.
  auto wide = static_cast<std::uint64_t>(std::int64_t{last} + step);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(wide & 0xFFFFFFFFu));
}

Arrival arrive(OfficeSequence& s, bool isId, std::int32_t sequence) {
  bool fresh = !s.heard;
  s.heard = true;
  if (isId) {
    if (fresh || sequence == sequenceAfter(s.last, 1) || sequence == sequenceAfter(s.last, 2)) {
      s.last = sequence;
    }
    return Arrival::Id;
  }
  if (!fresh && sequence == s.last) return Arrival::Duplicate;
  bool follows = !fresh && s.codeHeard && sequence == sequenceAfter(s.last, 1);
  s.last = sequence;
  s.codeHeard = true;
  return follows ? Arrival::Code : Arrival::Break;
}

}  // namespace landline
