#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace landline {

// How one piece of the sent text came out in the copy.
enum class CopyStep {
  Right,   // one character, copied as sent
  Wrong,   // one character, copied as another
  Split,   // a spaced letter copied as its split form (C as IE)
  Merged,  // the two characters of a split form copied as the spaced letter (IE as C)
  Missed,  // one character sent, nothing copied for it
  Extra,   // one character copied where nothing was sent
};

struct AlignedPiece {
  CopyStep step;
  std::string sent;    // one character, two for Merged, none for Extra
  std::string copied;  // one character, two for Split, none for Missed
  bool operator==(const AlignedPiece&) const = default;
};

// The characters of a text that take part in the comparison: letters in upper case, and
// without the blanks, line ends, control characters and keys without a character (kept
// in a copy record as code 0), which carry no character of their own.
std::string comparableText(std::string_view text);

// L copied as T and the like: the dash lengths taken for each other (dash, long dash of L,
// extra-long dash of 0).
bool isLengthConfusion(char sent, char copied);

// Aligns the copy with the sent text by the fewest edits, each counting one: a character
// copied wrong, missed or extra, or a spaced letter and its split form taken for each other;
// of alignments with as few edits, the one with the most characters right. One character
// missed therefore costs one, and everything after it still lines up. Both texts are
// compared as comparableText gives them. Works in memory proportional to the texts'
// lengths; a table of at most fullTableCells cells is solved whole.
std::vector<AlignedPiece> alignCopy(std::string_view sent, std::string_view copy,
                                    std::size_t fullTableCells = 1 << 20);

}  // namespace landline
