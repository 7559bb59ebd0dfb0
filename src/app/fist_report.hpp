#pragma once

#include <functional>
#include <string>

#include "keying/fist_record.hpp"

namespace landline {

// Gives the next line of a recording, at most `most` bytes of it (tooLong when there was
// more); false at the end.
using RecordingLineSource = std::function<bool(std::size_t most, std::string& line, bool& tooLong)>;

struct FistReport {
  std::string text;   // the pictures, one an office, in 80 columns
  std::string error;  // "NAME line N: why" where a line could not be read; then no text
};

// landline --fist: the fist of every office of a recording, in the order they first send,
// against the shipped element profile; an office of fewer marks than the fist screen needs
// gets one line saying so.
FistReport fistReport(const RecordingLineSource& next, const std::string& name, bool utf8);

// --progress: the fist record per day, as bars; "" where nothing is recorded.
std::string fistDaysReport(const FistDays& days, bool utf8);

}  // namespace landline
