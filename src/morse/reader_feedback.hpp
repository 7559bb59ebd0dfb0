#pragma once

#include <cstddef>
#include <cstdint>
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

// A code as the reader looks it up: its symbols (". - = _", the internal space " ", and "~"
// for marks beyond any code) three bits each, the first the highest, so that joining two
// builds no string. A code too long for the bits is marked as such and is no code.
struct CodeKey {
  static constexpr int kMostSymbols = 21;
  std::uint64_t bits = 0;
  int length = 0;  // symbols; beyond kMostSymbols, too long
  static int symbolValue(char symbol);
  void add(char symbol) {
    bits = bits << 3 | static_cast<std::uint64_t>(symbolValue(symbol));
    ++length;
  }
  // This code, an internal space when spaced, then the other.
  CodeKey joined(const CodeKey& other, bool spaced) const {
    CodeKey k = *this;
    if (spaced) k.add(' ');
    if (k.length + other.length > kMostSymbols) {
      k.length = kMostSymbols + 1;
      return k;
    }
    k.bits = k.bits << (3 * other.length) | other.bits;
    k.length += other.length;
    return k;
  }
  bool tooLong() const { return length > kMostSymbols; }
  static CodeKey of(const std::string& symbols);
  std::string text() const;
};

// The codes the reader knows, and how pieces of marks joined by silences that may be internal
// spaces are cut into them.
class CodeBook {
 public:
  explicit CodeBook(const std::vector<ReaderCode>& codes);
  bool knows(const CodeKey& code) const { return find(code) != nullptr; }
  bool knows(const std::string& code) const { return knows(CodeKey::of(code)); }
  // The text shown for a code; "#" for marks that are no code.
  const std::string& shown(const CodeKey& code) const;
  // The text shown for a known code; nullptr for one that is no code.
  const std::string* shownIfKnown(const CodeKey& code) const {
    const Entry* e = find(code);
    return e == nullptr ? nullptr : &e->shown;
  }
  const std::string& shown(const std::string& code) const { return shown(CodeKey::of(code)); }
  // How pieces are cut into characters: where each starts, and which pieces are joined to
  // the one before as by a gap rather than an internal space. It keeps its room between
  // cuts, so that cutting again allocates nothing.
  struct Cut {
    std::vector<std::size_t> starts;
    std::vector<bool> byGap;
    std::vector<double> best;
    std::vector<std::size_t> from;
    std::vector<unsigned> joins;
  };
  // Cuts pieces into characters: every character a known code where that can be, and the
  // cuts where the silences were longest. cutCost[i] is the cost of a cut before piece i,
  // gapCost[i] (where i < gapCount) that of taking the silence before it as a gap.
  void cut(const CodeKey* pieces, std::size_t n, const double* cutCost, const double* gapCost,
           std::size_t gapCount, Cut& out) const;
  Cut cut(const std::vector<std::string>& pieces, const std::vector<double>& cutCost,
          const std::vector<double>& gapCost = {}) const;

 private:
  struct Entry {
    std::uint64_t bits = 0;
    int length = 0;  // 0: an empty slot
    std::string shown;
  };
  const Entry* find(const CodeKey& code) const;
  std::vector<Entry> slots;  // open addressing, a power of two long
  std::string noCode = "#";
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
