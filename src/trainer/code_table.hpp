/*
 * Declares the code table and the lookup that turns a character into an index into it.
 */
#pragma once

#include <array>
#include <string>

namespace landline {

struct Trainer;

struct CodeEntry {
  std::string codeString;
  std::string displayChar;
};

struct CodeTable {
  static constexpr int kEntries = 54;
  std::array<CodeEntry, kEntries> entries{};
};

inline constexpr int noCode = -1;

struct LookupResult {
  // Letters come back in upper case: "q" gives "Q" with index 16.
  std::string printed;
  int codeIndex = noCode;
};

// The table as the trainer has it.
CodeTable shippedCodeTable();
void loadCodeTable(Trainer& t);
LookupResult lookupChar(const std::string& ch);

}  // namespace landline
