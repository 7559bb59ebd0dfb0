#pragma once

#include <string>
#include <string_view>

namespace landline {

// The whole of the progress record as read.
struct ProgressText {
  bool exists = false;
  std::string text;
  std::string error;  // why it could not be read; "" when it was read or is not there
};

// The progress record: the one file the program keeps from one run to the next.
class ProgressFile {
 public:
  virtual ~ProgressFile() = default;
  // Appends one line and its line end in a single write, so that a crash never leaves half
  // a line; the folder is made where it is missing, and `header` goes first into a new
  // file. Returns "" or why it could not, naming the file or folder.
  virtual std::string append(std::string_view line, std::string_view header) = 0;
  virtual ProgressText read() = 0;
  // Where the record lies, for messages.
  virtual std::string path() const = 0;
};

}  // namespace landline
