#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace landline {

// How a reading of the progress record went.
struct ProgressStatus {
  bool exists = false;
  std::string error;  // why it could not be read; "" when it was read or is not there
};

// The whole of the progress record as read.
struct ProgressText {
  bool exists = false;
  std::string text;
  std::string error;  // why it could not be read; "" when it was read or is not there
};

// Takes the record one line at a time, without its line end. `whole` is false for a line
// that has no line end (the last one, cut short) and for one too long to be a record, which
// is given only in part.
using ProgressLineSink = std::function<void(std::string_view line, bool whole)>;

// The longest line a record can have, and then some; a longer one is damaged.
inline constexpr std::size_t kProgressLineBytes = 65536;

// Cuts the bytes of a record, as they come, into lines for a sink, holding at most one
// line of kProgressLineBytes whatever the size of the record.
class ProgressLines {
 public:
  explicit ProgressLines(ProgressLineSink take) : sink(std::move(take)) {}
  void feed(std::string_view bytes);
  // The end of the record: a last line without its line end is given.
  void finish();

 private:
  ProgressLineSink sink;
  std::string pending;
  bool overlong = false;  // given already, skipped up to its line end
};

// The progress record: the one file the program keeps from one run to the next.
class ProgressFile {
 public:
  virtual ~ProgressFile() = default;
  // Appends one line and its line end in a single write, so that a crash never leaves half
  // a line; the folder is made where it is missing, and `header` goes first into a new
  // file, once whoever else appends at the same time. Returns "" or why it could not,
  // naming the file or folder.
  virtual std::string append(std::string_view line, std::string_view header) = 0;
  // Reads the record line by line in bounded memory, whatever its size.
  virtual ProgressStatus read(const ProgressLineSink& line) = 0;
  // The whole text at once, for a record known to be small.
  ProgressText read();
  // Where the record lies, for messages.
  virtual std::string path() const = 0;
};

}  // namespace landline
