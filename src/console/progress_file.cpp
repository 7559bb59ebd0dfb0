/*
 * Cuts incoming bytes into lines, carrying an unfinished line over to the next call so that chunks
 * may break anywhere, and builds the whole-text reading on the line-by-line one.
 */
#include "console/progress_file.hpp"

namespace landline {

void ProgressLines::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view part = bytes.substr(0, end);
    if (!overlong) {
      // Cannot wrap below zero, since pending never grows past the limit.
      std::size_t room = kProgressLineBytes - pending.size();
      if (part.size() > room) {
        pending.append(part.substr(0, room));
        sink(pending, false);
        pending.clear();
        overlong = true;
      } else {
        pending.append(part);
      }
    }
    if (end == std::string_view::npos) return;
    // An overlong line was already given in part, so its line end only ends the skipping.
    if (!overlong) sink(pending, true);
    pending.clear();
    overlong = false;
    bytes.remove_prefix(end + 1);
  }
}

void ProgressLines::finish() {
  if (!overlong && !pending.empty()) sink(pending, false);
  pending.clear();
  overlong = false;
}

ProgressText ProgressFile::read() {
  ProgressText out;
  ProgressStatus status = read([&](std::string_view line, bool whole) {
    out.text.append(line);
    if (whole) out.text.push_back('\n');
  });
  out.exists = status.exists;
  out.error = status.error;
  if (!out.error.empty()) out.text.clear();
  return out;
}

}  // namespace landline
