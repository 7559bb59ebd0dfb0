#pragma once

#include <string>
#include <vector>

#include "morse/code_list.hpp"

namespace landline {

struct Trainer;

// A typed character's code as the trainer's sender sounds it, at the status line's speeds as
// they stand: the circuit closed for each mark and open after it (the element gap, an internal
// space, the letter gap the last), each length as the speaker plays it. Empty where the
// character has no code.
std::vector<CircuitSpan> typedCode(const Trainer& t, const std::string& character);
// The silence a typed word space adds to the letter gap before it.
double typedWordGapSeconds(const Trainer& t);

}  // namespace landline
