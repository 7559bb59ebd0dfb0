#pragma once

#include <vector>

#include "morse/morse_reader.hpp"

namespace landline {

struct Trainer;
struct CodeTable;

// The codes of the table as the reader knows them.
std::vector<ReaderCode> readerCodes(const CodeTable& table);
// The trainer's own lengths at the character speed, as the reader expects them first.
ReaderSeed seedOf(const Trainer& t);

}  // namespace landline
