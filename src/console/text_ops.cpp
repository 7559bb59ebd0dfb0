/*
 * Picks parts out of a text by 1-based positions and counts given as floats, which are rounded to
 * integers before any check.
 */
#include "console/text_ops.hpp"

#include "console/failure.hpp"
#include "console/number_text.hpp"

namespace landline {

namespace {
std::size_t countOf(float count, const char* where) {
  int n = roundToInteger(count);
  // Must come before the cast: -1 as std::size_t would be a huge count, and substr would give the
  // whole rest.
  if (n < 0) fail(kIllegalFunctionCall, where);
  return static_cast<std::size_t>(n);
}
}  // namespace

std::string midText(const std::string& text, float start, float count) {
  int from = roundToInteger(start);
  if (from < 1) fail(kIllegalFunctionCall, "midText");
  std::size_t n = countOf(count, "midText");
  // substr throws for a position past the end; "ABC" from 5 gives "" here.
  if (static_cast<std::size_t>(from) > text.size()) return "";
  return text.substr(from - 1, n);
}

std::string midText(const std::string& text, float start) {
  return midText(text, start, static_cast<float>(text.size()));
}

std::string leftText(const std::string& text, float count) {
  return text.substr(0, countOf(count, "leftText"));
}

std::string rightText(const std::string& text, float count) {
  std::size_t n = countOf(count, "rightText");
  // Comparing first keeps the unsigned subtraction from wrapping.
  return n >= text.size() ? text : text.substr(text.size() - n);
}

}  // namespace landline
