/*
 * Helpers for splitting and checking record lines and for drawing bars.
 */
#include "console/record_text.hpp"

#include <algorithm>
#include <cmath>

namespace landline {

std::vector<std::string_view> tabFields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    // On the last field the length is huge and substr cuts it to the end. An empty line thus gives
    // one empty field, and a closing tab adds one.
    out.push_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

bool isDigitChar(char c) {
  return c >= '0' && c <= '9';
}

bool isDateTime(std::string_view text) {
  if (text.size() != 19) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the shape is checked, so a month of 99 passes.
    char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '#';
    if (expected == '#' ? !isDigitChar(text[i]) : text[i] != expected) return false;
  }
  return true;
}

std::string blockBar(double fraction, int cells, bool utf8) {
  fraction = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
  std::string out;
  int drawn = 0;
  if (utf8) {
    // A fraction of 0.33 over 10 cells gives 26 eighths: three whole blocks, one two-eighths block
    // and six blanks.
    long eighths = std::lround(fraction * cells * 8);
    for (long i = 0; i < eighths / 8; ++i, ++drawn) out += "\u2588";
    // U+258F is one eighth, U+2589 seven eighths.
    static const char* const kPartial[8] = {"",       "\u258F", "\u258E", "\u258D",
                                            "\u258C", "\u258B", "\u258A", "\u2589"};
    if (eighths % 8 != 0) {
      out += kPartial[eighths % 8];
      ++drawn;
    }
  } else {
    drawn = static_cast<int>(std::lround(fraction * cells));
    out.assign(static_cast<std::size_t>(drawn), '#');
  }
  // Padding goes by cells drawn, because a block takes three bytes in UTF-8.
  out.append(static_cast<std::size_t>(cells - drawn), ' ');
  return out;
}

}  // namespace landline
