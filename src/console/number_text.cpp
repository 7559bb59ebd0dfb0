/*
 * Turns numbers into console text and back. Output starts from the exact decimal digits of a
 * double, rounds them once at a chosen place, and lays them out either as a free-standing number
 * or inside the "#" fields of a format. Working on exact digits keeps a value from being rounded
 * twice. Input runs the other way: text is reduced to a plain number, and a separate step checks
 * that it fits a single.
 */
#include "console/number_text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "console/failure.hpp"

namespace landline {

double roundHalfEven(double value) {
  return std::nearbyint(value);
}  // default mode: to even

int roundToInteger(float value) {
  // NaN compares false with both limits below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) fail(kIllegalFunctionCall, "roundToInteger");
  // Rounding comes before the range check, so 32767.5 becomes 32768 and is then held at 32767.
  // Infinities are caught by the same limits.
  double r = roundHalfEven(value);
  if (r < -32768.0) return -32768;
  if (r > 32767.0) return 32767;
  return static_cast<int>(r);
}

namespace {

// The exact decimal digits of a finite, non-negative double and the position of its point:
// value = 0.d1d2d3... x 10^pointPos.
struct Decimal {
  std::string digits;  // no leading zeros; empty for zero
  int pointPos = 0;
};

// 12.5 prints as 1.25000...e+01 and gives digits "125" with pointPos 2, that is 0.125 x 10^2.
Decimal exactDecimal(double magnitude) {
  Decimal d;
  if (magnitude == 0) return d;
  // A double's exact expansion has at most 767 significant digits; %.*e prints them exactly.
  char buf[1100];
  std::snprintf(buf, sizeof buf, "%.800e", magnitude);
  std::string s(buf);
  auto e = s.find('e');
  int exponent = std::atoi(s.c_str() + e + 1);
  std::string mantissa = s.substr(0, e);
  for (char c : mantissa) {
    if (c != '.') d.digits.push_back(c);
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // printf puts one digit before the point and Decimal none, hence one more.
  d.pointPos = exponent + 1;
  return d;
}

// Keeps `keep` digits, rounding half away from zero on the exact digits.
void roundDigits(Decimal& d, int keep) {
  if (keep < 0) {
    // Below half the last place kept: zero, with no digits left to place.
    d.digits.clear();
    d.pointPos = 0;
    return;
  }
  if (static_cast<int>(d.digits.size()) <= keep) return;
  // With keep 0 the first digit alone decides: 0.75 rounds up, the loop has nothing to carry
  // through, and the inserted "1" with pointPos 1 makes the value 1.
  bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') {
      d.digits[i] = '0';
      --i;
    }
    // The carry ran through every kept digit: 9.96 kept to two digits goes from "99" to "00" to
    // "100", and the point moves one place right, giving 10.
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.pointPos += 1;
    } else {
      ++d.digits[i];
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // Zero has one form, no digits and pointPos 0, which callers test by digits being empty.
  if (d.digits.empty()) d.pointPos = 0;
}

// Plain digits of a rounded decimal: integer part ("" when below 1), fraction part.
std::string plainDigits(const Decimal& d, bool zeroBeforePoint, int fractionPlaces) {
  std::string intPart, frac;
  int n = static_cast<int>(d.digits.size());
  // Places past the last digit are zeros: "12" with pointPos 4 gives 1200.
  for (int i = 0; i < d.pointPos; ++i) intPart.push_back(i < n ? d.digits[i] : '0');
  // A negative pointPos stands for zeros right after the point: "5" with pointPos -2 gives .005.
  for (int i = d.pointPos; i < n; ++i) frac.push_back(i < 0 ? '0' : d.digits[i]);
  if (fractionPlaces >= 0) {
    while (static_cast<int>(frac.size()) < fractionPlaces) frac.push_back('0');
  }
  if (intPart.empty() && zeroBeforePoint) intPart = "0";
  if (frac.empty()) return intPart;
  return intPart + "." + frac;
}

}  // namespace

std::string numberText(float value) {
  // Negative zero gets the blank, not the minus.
  std::string sign = std::signbit(value) && value != 0 ? "-" : " ";
  if (std::isnan(value)) return " NaN";
  if (std::isinf(value)) return sign + "INF";
  Decimal d = exactDecimal(std::fabs(static_cast<double>(value)));
  roundDigits(d, 7);
  if (d.digits.empty()) return " 0";
  int lastPlace = static_cast<int>(d.digits.size()) - d.pointPos;  // places after the point
  // Plain form needs at most seven places on either side of the point. So .0012 stays plain, while
  // 0.001234567 would need nine places and becomes 1.234567E-03, and 12345678 becomes
  // 1.234568E+07.
  if (d.pointPos <= 7 && lastPlace <= 7) return sign + plainDigits(d, false, -1);
  std::string out = sign + d.digits.substr(0, 1);
  if (d.digits.size() > 1) out += "." + d.digits.substr(1);
  int exponent = d.pointPos - 1;
  char buf[16];
  std::snprintf(buf, sizeof buf, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + buf;
}

std::string formatNumbers(std::string_view format, std::initializer_list<double> values) {
  std::string out;
  std::size_t pos = 0;
  // Copies literal text up to the next field and tells whether there is one; pos is left on the
  // field's first character. A point starts a field only when a "#" follows it.
  auto literalUntilField = [&] {
    while (pos < format.size()) {
      bool fieldStart = format[pos] == '#' ||
                        (format[pos] == '.' && pos + 1 < format.size() && format[pos + 1] == '#');
      if (fieldStart) return true;
      out.push_back(format[pos++]);
    }
    return false;
  };
  for (double value : values) {
    // Values left over once the format has no more fields are dropped.
    if (!literalUntilField()) break;
    int before = 0, after = 0;
    bool point = false;
    while (pos < format.size() && format[pos] == '#') ++before, ++pos;
    if (pos < format.size() && format[pos] == '.') {
      point = true;
      ++pos;
      while (pos < format.size() && format[pos] == '#') ++after, ++pos;
    }
    int width = before + after + (point ? 1 : 0);
    if (!std::isfinite(value)) {  // no digits to place: written in full, as what does not fit
      // The sign position is cut off unless it holds a minus, so infinity gives "%INF".
      out += "%" + numberText(static_cast<float>(value)).substr(value < 0 ? 0 : 1);
      continue;
    }
    Decimal d = exactDecimal(std::fabs(value));
    // Digits are counted from the first significant one, so pointPos is added to the places
    // wanted: 12.345 with one place keeps 2 + 1 digits. The sum is negative for very small values,
    // which roundDigits turns into zero.
    roundDigits(d, d.pointPos + after);
    std::string text = plainDigits(d, before > 0, point ? after : -1);
    if (text.empty() || text == ".") text = before > 0 ? "0" : "";
    if (point && text.find('.') == std::string::npos) text += "." + std::string(after, '0');
    // A value that rounded to zero loses its minus: -0.04 in "##.#" prints as " 0.0".
    if (value < 0 && !d.digits.empty()) text = "-" + text;
    // The minus takes up a place of the field, so -12 in "##" does not fit and prints as "%-12".
    if (static_cast<int>(text.size()) > width) {
      out += "%" + text;
    } else {
      out += std::string(width - text.size(), ' ') + text;
    }
  }
  // Copies the literal text after the last filled field, and stops at a field that has no value
  // left.
  literalUntilField();
  return out;
}

double textToNumber(std::string_view text) {
  // Blanks go first, so "1 2" reads as 12.
  std::string s;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s.push_back(c);
  }
  std::size_t i = 0;
  if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
    int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    double v = 0;
    for (i = 2; i < s.size(); ++i) {
      char c = s[i];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      // The first character that is no digit of the base ends the number; "&H" alone gives 0.
      if (digit < 0 || digit >= base) break;
      v = v * base + digit;
    }
    return v;
  }
  std::string number;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) number.push_back(s[i++]);
  bool digits = false, point = false;
  while (i < s.size()) {
    if (s[i] >= '0' && s[i] <= '9') {
      digits = true;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number.push_back(s[i++]);
  }
  // A lone sign or point is no number and counts as 0.
  if (!digits) return 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    // strtod does not know the D exponent, so both letters are rewritten as "e".
    std::string exponent = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent.push_back(s[j++]);
    bool expDigits = false;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      exponent.push_back(s[j++]);
      expDigits = true;
    }
    // An exponent letter without digits is ignored with all that follows: "5E+" reads as 5.
    if (expDigits) number += exponent;
  }
  return std::strtod(number.c_str(), nullptr);
}

std::optional<float> toSingle(double value) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return std::nullopt;
  return static_cast<float>(value);
}

std::optional<std::string> takeTextItem(std::string_view line) {
  auto isSkip = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::size_t i = 0;
  while (i < line.size() && isSkip(line[i])) ++i;
  std::string item;
  // Between quotes, commas and blanks belong to the item, and a missing closing quote is accepted
  // at the end of the line.
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') item.push_back(line[i++]);
    if (i < line.size()) ++i;  // the closing quote
  } else {
    while (i < line.size() && line[i] != ',') item.push_back(line[i++]);
    while (!item.empty() && item.back() == ' ') item.pop_back();
  }
  while (i < line.size() && isSkip(line[i])) ++i;
  // Whatever still stands here, such as a comma, means a second item. An empty line is one empty
  // item, not a failure.
  if (i < line.size()) return std::nullopt;
  return item;
}

}  // namespace landline
