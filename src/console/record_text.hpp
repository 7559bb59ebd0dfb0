#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace landline {

// The text of the records kept beside each other (progress, fist): tab-separated fields, a
// date and time as "2026-05-01 14:03:22", and bars drawn in a terminal.

// The fields of a line, split at each tab.
std::vector<std::string_view> tabFields(std::string_view line);
bool isDigitChar(char c);
// "2026-05-01 14:03:22", exactly.
bool isDateTime(std::string_view text);
// A bar of `cells` cells for a fraction 0..1, padded with blanks: whole blocks and one of the
// seven eighth blocks in UTF-8, a "#" for each full cell otherwise.
std::string blockBar(double fraction, int cells, bool utf8);

}  // namespace landline
