#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "practice/copy_score.hpp"

namespace landline {

// The characters of the Koch order, the most a Koch lesson can have.
inline constexpr int kKochLetters = 43;

// One scored practice, as a line of the progress record (tab-separated): date and time,
// menu choice, the two speeds, the Koch count (0 for the other choices), the counts, then
// one field per character sent, such as "K=12/11" (sent 12 times, copied right 11).
struct PracticeRecord {
  std::string dateTime;  // "2026-05-01 14:03:22", local time
  int choice = 0;
  float overallWpm = 0;
  float charWpm = 0;
  int kochCount = 0;
  int sent = 0, right = 0, wrong = 0, missed = 0, extra = 0;
  std::map<char, CharTally> perChar;
  bool operator==(const PracticeRecord&) const = default;
};

// The first line of a new record file, naming the fields.
extern const char* const kProgressHeader;

// The line of a record, without its line end.
std::string formatRecordLine(const PracticeRecord& r);
// Nothing for a line that is not a whole, consistent record.
std::optional<PracticeRecord> parseRecordLine(std::string_view line);

// The whole record file: the practices in the order recorded, and how many lines were
// damaged (the header and empty lines are not counted). For a record known to be small.
struct ProgressLog {
  std::vector<PracticeRecord> practices;
  long long skippedLines = 0;
};
ProgressLog parseProgress(std::string_view text);

// The weak characters: over the last kWeakPractices practices, those sent at least
// kWeakMinSent times and not always copied right, and those copied wrong every time over at
// least kWeakAlwaysWrongMinSent sends; lowest accuracy first, at most `count`.
inline constexpr std::size_t kWeakPractices = 10;
inline constexpr int kWeakMinSent = 10;
inline constexpr int kWeakAlwaysWrongMinSent = 3;
// The days the report keeps, the latest ones: ten years of daily practice.
inline constexpr std::size_t kReportDays = 3660;

// Counts summed over many practices, in a width no record can fill.
struct CountSum {
  long long right = 0, sent = 0, extra = 0;
};

// What is kept of a record read line by line: its sums, and only the last practices, so
// that memory stays bounded whatever the size of the record.
struct ProgressTotals {
  long long practices = 0;
  long long skippedLines = 0;
  std::string firstDateTime, lastDateTime;
  std::map<char, CountSum> perChar;
  std::map<std::string, CountSum> perDay;  // "2026-05-01": the latest kReportDays days
  bool earlierDaysLeftOut = false;
  int kochLesson = 0;                 // as kochLessonReached
  std::deque<PracticeRecord> recent;  // the last kWeakPractices, oldest first

  void add(const PracticeRecord& r);
  // One line of the record, as a ProgressLineSink gives it; a CR before its end is no part
  // of it.
  void addLine(std::string_view line, bool whole);
};
ProgressTotals totalsOf(const ProgressLog& log);

std::string weakCharacters(const ProgressTotals& totals, std::size_t count = 6);
std::string weakCharacters(const ProgressLog& log, std::size_t count = 6);

// The Koch lesson reached: the highest count practised, one more where that practice passed
// (at most 43); 0 with no Koch practice recorded.
int kochLessonReached(const ProgressLog& log);

}  // namespace landline
