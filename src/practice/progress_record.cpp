/*
 * Writes scored practices as tab-separated lines, reads them back with strict checks, and sums
 * them into totals that yield the weak characters and the Koch lesson. A record can be summed line
 * by line in bounded memory or loaded whole first; both ways use the same line parser and the same
 * adding step. Practices must be added in the order recorded, because the first and last dates and
 * the window of recent practices follow the order of the calls.
 */
#include "practice/progress_record.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>

#include "console/progress_file.hpp"
#include "console/record_text.hpp"
#include "trainer/settings.hpp"

namespace landline {

// A header line is recognised by comparing it with this exact text. If the text changes, the
// header of an existing file counts as a damaged line.
const char* const kProgressHeader =
    "date\tchoice\toverall_wpm\tchar_wpm\tkoch\tsent\tright\twrong\tmissed\textra\t"
    "characters (sent/right)";

namespace {

// Digits only: a sign or a blank makes a line damaged.
std::optional<int> countOf(std::string_view field) {
  int value = 0;
  // Nine digits, at most 999999999, fit a 32-bit int, so the conversion cannot overflow.
  if (field.empty() || field.size() > 9) return std::nullopt;
  for (char c : field) {
    if (!isDigitChar(c)) return std::nullopt;
  }
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<float> speedOf(std::string_view field) {
  float value = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The conversion also accepts "inf" and "nan" and stops quietly at trailing text, so each of
  // these is refused explicitly, as are zero and negative speeds.
  if (field.empty() || error != std::errc() || end != field.data() + field.size() ||
      !std::isfinite(value) || value <= 0) {
    return std::nullopt;
  }
  return value;
}

// Without a precision, to_chars gives the shortest text that reads back as the same float, so a
// speed survives being written and parsed.
std::string speedText(float wpm) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, wpm);
  return error == std::errc() ? std::string(buffer, end) : "0";
}

// "K=12/11": the character, then the times sent and copied right.
bool parseTally(std::string_view field, std::map<char, CharTally>& into) {
  // Five is the shortest tally, such as "K=1/0". The character is taken by position, so '=' and
  // '/' can be tallied too: in "/=2/1" the slash is searched for only after the '='.
  if (field.size() < 5 || field[1] != '=') return false;
  char c = field[0];
  if (static_cast<unsigned char>(c) <= ' ' || into.count(c) != 0) return false;
  std::string_view counts = field.substr(2);
  std::size_t slash = counts.find('/');
  if (slash == std::string_view::npos) return false;
  std::optional<int> sent = countOf(counts.substr(0, slash));
  std::optional<int> right = countOf(counts.substr(slash + 1));
  // Refusing a tally with nothing sent also keeps zero divisors out of the accuracy comparison
  // further down.
  if (!sent || !right || *right > *sent || *sent == 0) return false;
  into[c] = {*sent, *right};
  return true;
}

}  // namespace

// The order of the fields is fixed by the parser's indexes: date 0, choice 1, speeds 2 and 3, Koch
// count 4, counts 5 to 9, tallies from 10 on.
std::string formatRecordLine(const PracticeRecord& r) {
  std::string line = r.dateTime;
  auto add = [&](const std::string& field) { line += '\t' + field; };
  add(std::to_string(r.choice));
  add(speedText(r.overallWpm));
  add(speedText(r.charWpm));
  add(std::to_string(r.kochCount));
  for (int n : {r.sent, r.right, r.wrong, r.missed, r.extra}) add(std::to_string(n));
  for (const auto& [c, tally] : r.perChar) {
    add(std::string(1, c) + "=" + std::to_string(tally.sent) + "/" + std::to_string(tally.right));
  }
  return line;
}

std::optional<PracticeRecord> parseRecordLine(std::string_view line) {
  std::vector<std::string_view> f = tabFields(line);
  if (f.size() < 10 || !isDateTime(f[0])) return std::nullopt;
  PracticeRecord r;
  r.dateTime = std::string(f[0]);
  std::optional<int> choice = countOf(f[1]);
  if (!choice || !menu::isScored(static_cast<float>(*choice))) return std::nullopt;
  r.choice = *choice;
  std::optional<float> overall = speedOf(f[2]);
  std::optional<float> character = speedOf(f[3]);
  std::optional<int> koch = countOf(f[4]);
  if (!overall || !character || !koch || *koch > kKochLetters) return std::nullopt;
  // A Koch practice needs a count of 2 to 43; for the other choices a count of 2 or more makes the
  // line damaged.
  if ((r.choice == menu::kKoch) != (*koch >= 2)) return std::nullopt;
  r.overallWpm = *overall;
  r.charWpm = *character;
  r.kochCount = *koch;
  int* counts[] = {&r.sent, &r.right, &r.wrong, &r.missed, &r.extra};
  for (std::size_t i = 0; i < 5; ++i) {
    std::optional<int> n = countOf(f[5 + i]);
    if (!n) return std::nullopt;
    *counts[i] = *n;
  }
  // Summed wide: three counts of nine digits do not fit an int.
  if (r.sent != static_cast<long long>(r.right) + r.wrong + r.missed) return std::nullopt;
  // The tallies must add up to the line's own counts: "K=12/11" and "M=8/8" need 20 sent and 19
  // right. A repeated character was already refused, so none is summed twice.
  long long sentSum = 0;
  long long rightSum = 0;
  for (std::size_t i = 10; i < f.size(); ++i) {
    if (!parseTally(f[i], r.perChar)) return std::nullopt;
    sentSum += r.perChar[f[i][0]].sent;
    rightSum += r.perChar[f[i][0]].right;
  }
  if (sentSum != r.sent || rightSum != r.right) return std::nullopt;
  return r;
}

ProgressLog parseProgress(std::string_view text) {
  ProgressLog log;
  ProgressTotals counted;
  ProgressLineSink sink = [&](std::string_view line, bool whole) {
    long long skipped = counted.skippedLines;
    long long practices = counted.practices;
    counted.addLine(line, whole);
    // A rise in the count shows that the line was accepted. Its record is then the last in
    // `recent`, which drops old entries only from the front.
    if (counted.practices != practices) log.practices.push_back(counted.recent.back());
    log.skippedLines += counted.skippedLines - skipped;
  };
  ProgressLines lines(sink);
  lines.feed(text);
  lines.finish();
  return log;
}

namespace {

// Sums that stop at the widest value instead of wrapping round.
void addTo(long long& sum, long long n) {
  // The room left is compared, not the sum, because signed overflow is undefined. Both values must
  // be 0 or more.
  constexpr long long kMost = std::numeric_limits<long long>::max();
  sum = n > kMost - sum ? kMost : sum + n;
}

// a/b < c/d, exactly, for 0 <= a <= b and 0 <= c <= d, b and d not 0: a product of two
// sums would not fit in any integer.
bool fractionLess(unsigned long long a, unsigned long long b, unsigned long long c,
                  unsigned long long d) {
  // Compares whole parts, then the remainders turned upside down, as in Euclid's algorithm, so the
  // numbers shrink until the answer shows. For 2/3 and 3/4 the whole parts are both 0; 4/3 against
  // 3/2 gives 1 and 1; 2/1 against 3/1 decides: less.
  for (;;) {
    unsigned long long qa = a / b;
    unsigned long long qc = c / d;
    if (qa != qc) return qa < qc;
    a -= qa * b;
    c -= qc * d;
    if (a == 0) return c != 0;
    if (c == 0) return false;
    // a/b < c/d exactly when d/c < b/a.
    std::swap(a, d);
    std::swap(b, c);
  }
}

int lessonOf(const PracticeRecord& r) {
  int lesson = r.kochCount;
  if (lessonPassed(r.right, r.sent, r.extra)) lesson = std::min(lesson + 1, kKochLetters);
  return lesson;
}

}  // namespace

void ProgressTotals::add(const PracticeRecord& r) {
  ++practices;
  if (practices == 1) firstDateTime = r.dateTime;
  lastDateTime = r.dateTime;
  for (const auto& [c, tally] : r.perChar) {
    addTo(perChar[c].sent, tally.sent);
    addTo(perChar[c].right, tally.right);
  }
  // The first ten characters are the date. Dates in this form sort as text in time order, so the
  // first key in the map is the oldest day and the one to drop.
  CountSum& day = perDay[r.dateTime.substr(0, 10)];
  addTo(day.right, r.right);
  addTo(day.sent, r.sent);
  addTo(day.extra, r.extra);
  if (perDay.size() > kReportDays) {
    perDay.erase(perDay.begin());
    earlierDaysLeftOut = true;
  }
  // The maximum keeps a later practice of a lower lesson from taking back what was reached.
  if (r.choice == menu::kKoch) kochLesson = std::max(kochLesson, lessonOf(r));
  recent.push_back(r);
  if (recent.size() > kWeakPractices) recent.pop_front();
}

void ProgressTotals::addLine(std::string_view line, bool whole) {
  // The CR goes before the comparisons, so a header or an empty line with a CR LF end is still
  // recognised.
  if (whole && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line == kProgressHeader) return;
  std::optional<PracticeRecord> r = whole ? parseRecordLine(line) : std::nullopt;
  if (r) {
    add(*r);
  } else {
    ++skippedLines;
  }
}

ProgressTotals totalsOf(const ProgressLog& log) {
  ProgressTotals totals;
  for (const PracticeRecord& r : log.practices) totals.add(r);
  totals.skippedLines = log.skippedLines;
  return totals;
}

std::string weakCharacters(const ProgressTotals& totals, std::size_t count) {
  std::map<char, CountSum> recent;
  for (const PracticeRecord& r : totals.recent) {
    for (const auto& [c, tally] : r.perChar) {
      addTo(recent[c].sent, tally.sent);
      addTo(recent[c].right, tally.right);
    }
  }
  std::vector<std::pair<char, CountSum>> weak;
  for (const auto& [c, sum] : recent) {
    // 3 sent and 0 right is weak, 9 sent and 1 right is not yet, 10 sent and 9 right is.
    bool seldomButAlwaysWrong = sum.sent >= kWeakAlwaysWrongMinSent && sum.right == 0;
    if ((sum.sent >= kWeakMinSent && sum.right < sum.sent) || seldomButAlwaysWrong) {
      weak.emplace_back(c, sum);
    }
  }
  // Lowest accuracy first, then the more often sent.
  std::stable_sort(weak.begin(), weak.end(), [](const auto& a, const auto& b) {
    const CountSum& x = a.second;
    const CountSum& y = b.second;
    // Neither fraction being less means equal accuracy: 5 of 10 and 10 of 20 tie, and the one sent
    // 20 times comes first.
    if (fractionLess(x.right, x.sent, y.right, y.sent)) return true;
    if (fractionLess(y.right, y.sent, x.right, x.sent)) return false;
    return x.sent > y.sent;
  });
  std::string out;
  for (std::size_t i = 0; i < weak.size() && i < count; ++i) out += weak[i].first;
  return out;
}

std::string weakCharacters(const ProgressLog& log, std::size_t count) {
  return weakCharacters(totalsOf(log), count);
}

int kochLessonReached(const ProgressLog& log) {
  return totalsOf(log).kochLesson;
}

}  // namespace landline
