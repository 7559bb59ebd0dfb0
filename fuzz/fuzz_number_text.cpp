// textToNumber over any bytes, and the printed forms of the numbers it gives: numberText
// (printNumber) and formatNumbers (printFormatted).
#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "console/number_text.hpp"
#include "fuzz_check.hpp"

using namespace landline;

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The console's number form: sign position, at most 7 significant digits, no trailing zero
// after a point, no zero before it, and an exponent of at least two digits; it reads back
// as the single it came from, to within the rounding of the 7th digit.
void checkNumberText(float value) {
  std::string text = numberText(value);
  FUZZ_CHECK(text.size() >= 2 && (text[0] == ' ' || text[0] == '-'));
  if (std::isnan(value)) {
    FUZZ_CHECK(text == " NaN");
    return;
  }
  if (std::isinf(value)) {
    FUZZ_CHECK(text == (value < 0 ? "-INF" : " INF"));
    return;
  }
  FUZZ_CHECK(text.size() <= 14);
  std::string body = text.substr(1);
  std::size_t e = body.find('E');
  std::string mantissa = body.substr(0, e);
  int digits = 0;
  for (char c : mantissa) {
    FUZZ_CHECK(isDigit(c) || c == '.');
    if (isDigit(c)) ++digits;
  }
  FUZZ_CHECK(digits >= 1 && digits <= 7);
  std::size_t point = mantissa.find('.');
  if (point != std::string::npos) {
    FUZZ_CHECK(mantissa.back() != '0' && mantissa.back() != '.');
    FUZZ_CHECK(mantissa.find('.', point + 1) == std::string::npos);
  }
  if (e == std::string::npos) {
    FUZZ_CHECK(mantissa == "0" || mantissa[0] != '0');
  } else {
    FUZZ_CHECK(isDigit(mantissa[0]) && mantissa[0] != '0');
    FUZZ_CHECK(point == std::string::npos || point == 1);
    std::string exponent = body.substr(e + 1);
    FUZZ_CHECK(exponent.size() >= 3 && (exponent[0] == '+' || exponent[0] == '-'));
    for (std::size_t i = 1; i < exponent.size(); ++i) FUZZ_CHECK(isDigit(exponent[i]));
  }
  FUZZ_CHECK((text[0] == '-') == (value < 0));
  double back = textToNumber(text);
  double exact = value;
  FUZZ_CHECK(std::fabs(back - exact) <= 5.0000001e-7 * std::fabs(exact));
}

// Each field of the format is filled to its width, or written in full after "%", and the
// text in it reads back as the value rounded to the field's places.
void checkFormatted(const std::string& format, double minutes, double seconds) {
  std::string out = formatNumbers(format, {minutes, seconds});
  FUZZ_CHECK(out.size() < format.size() + 2 * 1100);
  if (format != "##:##.#" || !std::isfinite(minutes) || !std::isfinite(seconds)) return;
  std::size_t colon = out.find(':');
  FUZZ_CHECK(colon != std::string::npos);
  std::string first = out.substr(0, colon), second = out.substr(colon + 1);
  FUZZ_CHECK(first[0] == '%' || first.size() == 2);
  FUZZ_CHECK(second[0] == '%' || second.size() == 4);
  if (second[0] != '%') FUZZ_CHECK(second[2] == '.');
  auto readBack = [](const std::string& field) {
    return textToNumber(field[0] == '%' ? field.substr(1) : field);
  };
  // The decimal digits of a double near a half-way case may round either way by its last bit.
  auto near = [](double shown, double value, double half) {
    return std::fabs(shown - value) <= half * (1 + 1e-9) + 1e-12 * std::fabs(value);
  };
  FUZZ_CHECK(near(readBack(first), minutes, 0.5));
  FUZZ_CHECK(near(readBack(second), seconds, 0.05));
}

// The same reading done another way: the blanks taken out, D made an E, and the longest
// decimal beginning read by from_chars. Nothing when from_chars cannot say (out of range).
std::optional<double> otherReading(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    s.push_back(c == 'D' || c == 'd' ? 'e' : c);
  }
  if (s.size() >= 2 && s[0] == '&') return std::nullopt;  // &H and &O: whole numbers
  std::size_t start = 0;
  if (!s.empty() && s[0] == '+') start = 1;
  if (start == 1 && s.size() > 1 && s[1] == '-') return 0.0;
  // Only digits and a point may begin the number: from_chars would also take "inf" and "nan".
  std::size_t first = start < s.size() && s[start] == '-' ? start + 1 : start;
  if (first >= s.size() || !(isDigit(s[first]) || s[first] == '.')) return 0.0;
  double value = 0;
  auto [end, error] = std::from_chars(s.data() + start, s.data() + s.size(), value);
  if (error == std::errc::result_out_of_range) return std::nullopt;
  if (error != std::errc()) return 0.0;  // a point with no digit
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  double value = textToNumber(text);
  FUZZ_CHECK(!std::isnan(value));
  if (std::optional<double> other = otherReading(text)) FUZZ_CHECK(value == *other);
  if (std::optional<float> single = toSingle(value)) {
    FUZZ_CHECK(std::isfinite(*single));
    checkNumberText(*single);
  } else {
    FUZZ_CHECK(std::isinf(value) || std::fabs(value) > 3.4e38);
  }

  // The same bytes as raw numbers, NaN, infinities and subnormals among them.
  FuzzedDataProvider in(data, size);
  float raw;
  std::uint32_t bits = in.ConsumeIntegral<std::uint32_t>();
  std::memcpy(&raw, &bits, sizeof raw);
  checkNumberText(raw);
  double minutes = in.ConsumeFloatingPoint<double>();
  double seconds = in.ConsumeProbability<double>() * 120.0;
  if (in.ConsumeBool()) seconds = in.ConsumeFloatingPoint<double>();
  std::string format = in.ConsumeBool() ? "##:##.#" : in.ConsumeRandomLengthString(64);
  checkFormatted(format, minutes, seconds);
  return 0;
}
