#pragma once

#include <cstdint>

namespace landline {

// The numbers a wire's offices give their packets, as the offices on the KOB wires number
// them: an ID the last number + 2, code the last + 1, both wrapping as the wire's 32-bit field.
std::int32_t sequenceAfter(std::int32_t last, std::int64_t step);

// What a packet is to the office that sent it.
enum class Arrival {
  Id,         // a keep-alive: heard, but no code
  Code,       // the code that follows what was heard
  Break,      // code after a gap: a new sender, a lost packet, a sender started again
  Duplicate,  // the last code again: dropped
};

// One office's numbers as heard here. Its first packet sets them (its first code is a new
// sender); an ID numbered the last + 1 or + 2 moves them on (some clients number every packet
// + 1), any other ID leaves them; code numbered the last is a duplicate, code numbered
// anything but the last + 1 is a break, a lower number included.
struct OfficeSequence {
  std::int32_t last = 0;
  bool heard = false;
  bool codeHeard = false;
};
Arrival arrive(OfficeSequence& s, bool isId, std::int32_t sequence);

}  // namespace landline
