#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "morse/fist_statistics.hpp"

namespace landline {

// One keying, as a line of the fist record (tab-separated): date and time, the marks keyed,
// the speed, the mean dot and dash in dots, and the spread of the dots and of the letter
// gaps in percent.
struct FistRecord {
  std::string dateTime;  // "2026-05-01 14:03:22", local time
  long marks = 0;
  double wpm = 0;
  double dotDots = 0, dashDots = 0;
  double dotSpreadPercent = 0, letterSpreadPercent = 0;
  bool operator==(const FistRecord&) const = default;
};

// The first line of a new fist record, naming the fields.
extern const char* const kFistHeader;

FistRecord fistRecordOf(const FistSummary& fist, double unitAtOneWpm, const std::string& dateTime);
std::string formatFistLine(const FistRecord& r);
// Nothing for a line that is not a whole, consistent record.
std::optional<FistRecord> parseFistLine(std::string_view line);

// The fist record read line by line: per day, the means of its keyings, the latest days only,
// and how many lines were damaged.
struct FistDay {
  long keyings = 0;
  double wpm = 0, dashPerDot = 0, dotSpreadPercent = 0, letterSpreadPercent = 0;  // sums
};
struct FistDays {
  std::map<std::string, FistDay> days;  // "2026-05-01"
  long long keyings = 0;
  long long skippedLines = 0;
  bool earlierDaysLeftOut = false;
  void add(const FistRecord& r);
  // One line as a ProgressLineSink gives it; a CR before its end is no part of it.
  void addLine(std::string_view line, bool whole);
};

}  // namespace landline
