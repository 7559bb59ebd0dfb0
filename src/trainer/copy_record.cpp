/*
 * Collects the characters sent and the learner's copy, both kept to a bounded length.
 */
#include "trainer/copy_record.hpp"

#include "console/keyboard.hpp"

namespace landline {

void noteSent(CopyRecord& r, const std::string& printed) {
  ++r.sentCount;
  if (r.sent.size() < kScoredChars) r.sent += printed;
}

void noteCopyKey(CopyRecord& r, const std::string& keyString) {
  // With 10000 scored characters, keys still count when 10001 have been sent and are dropped from
  // 10002 on.
  if (r.closed || keyString.empty() || r.sentCount > kScoredChars + 1) return;
  if (keyString == keys::kEsc) {
    r.closed = true;
  } else if (keyString == keys::kBackspace) {
    if (!r.copy.empty()) r.copy.pop_back();
  } else if (r.copy.size() < kCopyKeys) {
    r.copy.push_back(keyString.size() == 1 ? keyString[0] : '\0');
  }
}

}  // namespace landline
