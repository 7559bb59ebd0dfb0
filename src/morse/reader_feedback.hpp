#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "morse/fist_model.hpp"

namespace landline {

// One code the reader knows: its code string in the code table's symbols (". - = _" and the
// internal space " ") and the text shown for it.
struct ReaderCode {
  std::string codeString;
  std::string shown;
};

// The codes the reader knows, and how pieces of marks joined by silences that may be internal
// spaces are cut into them.
class CodeBook {
 public:
  explicit CodeBook(const std::vector<ReaderCode>& codes);
  bool knows(const std::string& code) const { return codes.count(code) != 0; }
  // The text shown for a code; "#" for marks that are no code.
  std::string shown(const std::string& code) const;
  // How pieces are cut into characters: where each starts, and which pieces are joined to
  // the one before as by a gap rather than an internal space.
  struct Cut {
    std::vector<std::size_t> starts;
    std::vector<bool> byGap;
  };
  // Cuts pieces into characters: every character a known code where that can be, and the
  // cuts where the silences were longest. cutCost[i] is the cost of a cut before piece i,
  // gapCost[i] (where given) that of taking the silence before it as a gap.
  Cut cut(const std::vector<std::string>& pieces, const std::vector<double>& cutCost,
          const std::vector<double>& gapCost = {}) const;

 private:
  std::map<std::string, std::string> codes;
};

// A mark or silence of a character as it was read: a mark by its symbol (". - = _"), a
// silence between marks as 'g' (gap) or 'i' (internal space).
struct ReadToken {
  const FistModel::Element* element;
  char symbol;
};

// The character read before, which a letter space sent short might have joined to this one.
struct CharacterBefore {
  const FistModel::Element* letterSpace = nullptr;  // the silence between, when it was one
  std::string code, shown;
};

// One line about a character read: the call that came closest to reading it otherwise, when
// one came close, else the lengths it was sent with.
std::string feedbackFor(const CodeBook& book, const std::vector<ReadToken>& tokens,
                        const std::string& code, const std::string& shown,
                        const CharacterBefore& before);

}  // namespace landline
