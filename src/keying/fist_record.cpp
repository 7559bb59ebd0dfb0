/*
 * Turns the summary of one keying into a tab-separated line and back, and gathers such lines into
 * sums per day. For writing, fistRecordOf fills a record that formatFistLine prints; for reading,
 * addLine passes a line through parseFistLine and on to add. Both directions share one order of
 * seven fields, so a change to it must be made in the header text, the formatter and the parser
 * together.
 */
#include "keying/fist_record.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "console/record_text.hpp"

namespace landline {

const char* const kFistHeader = "date\tmarks\twpm\tdot\tdash\tdot_spread_%\tletter_gap_spread_%";

namespace {

// The days kept, the latest ones: ten years of daily keying.
constexpr std::size_t kFistDays = 3660;
// No figure of a fist comes near this; a larger one is damage.
constexpr double kLargestFigure = 100000;

// Digits with at most one point: a sign, a blank or an exponent makes a line damaged.
std::optional<double> figureOf(std::string_view field) {
  // A digit is needed at both ends, so ".5" and "5." are refused as well as "-5".
  if (field.empty() || field.size() > 12 || !isDigitChar(field.front()) || !isDigitChar(field.back()))
    return std::nullopt;
  double value = 0;
  auto [end, error] =
      std::from_chars(field.data(), field.data() + field.size(), value, std::chars_format::fixed);
  // A second point, as in "1.2.3", stops the parse before the end of the field and is caught here.
  if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(value) ||
      value < 0 || value > kLargestFigure) {
    return std::nullopt;
  }
  return value;
}

std::string figureText(double value, int decimals) {
  char buffer[64];
  // figureOf refuses signs and words such as "nan", so a figure of that sort is written as 0 to
  // keep its field readable.
  if (!std::isfinite(value) || value < 0) value = 0;
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return error == std::errc() ? std::string(buffer, end) : "0";
}

}  // namespace

FistRecord fistRecordOf(const FistSummary& fist, double unitAtOneWpm, const std::string& dateTime) {
  FistRecord r;
  r.dateTime = dateTime;
  r.marks = fist.marks;
  // Without a unit there is no speed to divide out; the 0 stands for that, and parseFistLine
  // refuses a line whose speed is 0.
  r.wpm = fist.unitSeconds > 0 ? unitAtOneWpm / fist.unitSeconds : 0;
  r.dotDots = fist.classes[FistModel::Dot].meanDots;
  r.dashDots = fist.classes[FistModel::Dash].meanDots;
  r.dotSpreadPercent = fist.classes[FistModel::Dot].spreadPercent;
  r.letterSpreadPercent = fist.classes[FistModel::Letter].spreadPercent;
  return r;
}

std::string formatFistLine(const FistRecord& r) {
  return r.dateTime + "\t" + std::to_string(r.marks) + "\t" + figureText(r.wpm, 1) + "\t" +
         figureText(r.dotDots, 2) + "\t" + figureText(r.dashDots, 2) + "\t" +
         figureText(r.dotSpreadPercent, 1) + "\t" + figureText(r.letterSpreadPercent, 1);
}

std::optional<FistRecord> parseFistLine(std::string_view line) {
  std::vector<std::string_view> f = tabFields(line);
  if (f.size() != 7 || !isDateTime(f[0])) return std::nullopt;
  std::optional<double> marks = figureOf(f[1]);
  // Marks are a whole count: "120" passes, "120.0" does not.
  if (!marks || f[1].find('.') != std::string_view::npos) return std::nullopt;
  FistRecord r;
  r.dateTime = std::string(f[0]);
  r.marks = static_cast<long>(*marks);
  // These stand in the order formatFistLine writes them; field i + 2 skips the date and the marks.
  double* const figures[] = {&r.wpm, &r.dotDots, &r.dashDots, &r.dotSpreadPercent,
                             &r.letterSpreadPercent};
  for (std::size_t i = 0; i < 5; ++i) {
    std::optional<double> value = figureOf(f[i + 2]);
    if (!value) return std::nullopt;
    *figures[i] = *value;
  }
  if (!(r.wpm > 0)) return std::nullopt;
  return r;
}

void FistDays::add(const FistRecord& r) {
  ++keyings;
  // The first ten characters are the date, year first, so the map's text order is also the order
  // of time.
  std::string day = r.dateTime.substr(0, 10);
  // Only a new day can overflow the map. One earlier than all the kept days is left out, otherwise
  // the earliest kept day makes room; the total of keyings still counts what was dropped.
  if (days.size() >= kFistDays && days.count(day) == 0) {
    if (day < days.begin()->first) {
      earlierDaysLeftOut = true;
      return;
    }
    days.erase(days.begin());
    earlierDaysLeftOut = true;
  }
  // A new day starts from zeros. These stay sums, to be divided by the day's keyings for a mean.
  FistDay& d = days[day];
  ++d.keyings;
  d.wpm += r.wpm;
  d.dashPerDot += r.dotDots > 0 ? r.dashDots / r.dotDots : 0;
  d.dotSpreadPercent += r.dotSpreadPercent;
  d.letterSpreadPercent += r.letterSpreadPercent;
}

void FistDays::addLine(std::string_view line, bool whole) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Blank lines and the header, wherever they stand, are not counted as damaged.
  if (line.empty() || line == kFistHeader) return;
  std::optional<FistRecord> r = whole ? parseFistLine(line) : std::nullopt;
  if (!r) {
    ++skippedLines;
    return;
  }
  add(*r);
}

}  // namespace landline
