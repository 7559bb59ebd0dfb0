#pragma once

#include <cstddef>
#include <string>

namespace landline {

// What a scored practice keeps for its result: the characters it sent and the learner's
// copy, taken from the copy area as it echoes them.
struct CopyRecord {
  std::string sent;  // as printed in the text area, in order
  // The keys of the copy area after their backspaces; a key without a character (an arrow
  // key) is kept as code 0, so that a backspace takes it away whole.
  std::string copy;
  std::size_t sentCount = 0;  // every character sent, also those past kScoredChars
  bool closed = false;        // Esc was typed: the copy ends there
};

// A practice is scored over its first characters only, so that the alignment of a very long
// one stays quick; the copy is kept until the character after the last scored one was sent.
inline constexpr std::size_t kScoredChars = 10000;
// A key held down for an hour must not make the copy that long.
inline constexpr std::size_t kCopyKeys = 2 * kScoredChars;

void noteSent(CopyRecord& r, const std::string& printed);
void noteCopyKey(CopyRecord& r, const std::string& keyString);

}  // namespace landline
