#pragma once

#include <string>

#include "practice/progress_record.hpp"

namespace landline {

// What `landline --progress` prints for a record file at `path`: the accuracy per character
// and per day with a bar each, the weak characters and the Koch lesson reached, within 80
// columns. The bars are Unicode blocks when utf8, else "#". Ends with a line end.
std::string progressReport(const ProgressTotals& totals, const std::string& path, bool utf8);
std::string progressReport(const ProgressLog& log, const std::string& path, bool utf8);

// Whether the locale the environment names writes UTF-8: the first of LC_ALL, LC_CTYPE and
// LANG that is set and not empty decides (null for unset).
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace landline
