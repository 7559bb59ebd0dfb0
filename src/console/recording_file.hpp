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

// The stand-in of tests: the recording kept in memory, with failures to order.
class MemoryRecordingFile : public RecordingFile {
 public:
  std::string append(std::string_view line) override {
    if (!appendError.empty()) return appendError;
    text.append(line);
    text.push_back('\n');
    return "";
  }
  std::string text;
  std::string appendError;
};

}  // namespace landline
