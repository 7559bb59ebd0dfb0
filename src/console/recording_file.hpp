#pragma once

#include <string>
#include <string_view>

namespace landline {

// A recording that what is sent is appended to (--record).
class RecordingFile {
 public:
  virtual ~RecordingFile() = default;
  // Appends one line and its line end in a single write, so that a crash never leaves half
  // a line. Returns "" or why it could not, naming the file.
  virtual std::string append(std::string_view line) = 0;
};

}  // namespace landline
