/*
 * Turns recorded keying into printable reports. fistReport pulls lines one at a time, sorts them
 * by sender, and plays each line's code into open and closed spans whose changes go to that
 * sender's tally and reader. What the reader gives goes back into the tally, and only after the
 * last line are the readers flushed and the summaries drawn. fistDaysReport works separately, from
 * totals already gathered per day.
 */
#include "app/fist_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "console/cp437.hpp"
#include "console/record_text.hpp"
#include "keying/fist_screen.hpp"
#include "morse/code_list.hpp"
#include "morse/recording_format.hpp"
#include "trainer/code_table.hpp"
#include "trainer/reader_seed.hpp"
#include "trainer/settings.hpp"

namespace landline {

namespace {

// The shipped A-ELE.DTA, which a recording is read and measured against.
constexpr std::array<double, kFistClasses> kShippedProfile = {1, 3, 6, 9, 1, 3, 4, 8};
// A recording names at most this many offices that are read; the rest are left out.
constexpr std::size_t kMostOffices = 16;
// An office's name in a title, at most this long.
constexpr std::size_t kLongestName = 30;

// What is kept for one sender. Lines of several senders may be interleaved in a recording, so each
// has its own reader, tally, player and clock, and one's timing never leaks into another's.
struct Office {
  Office(const std::vector<ReaderCode>& codes, const ReaderSeed& seed)
      : reader(codes, seed), tally(codes, kShippedProfile) {
    reader.setFeedback(true);  // its close calls are shown
  }
  MorseReader reader;
  FistTally tally;
  CircuitPlayer player;
  // Moves on only by the spans of this sender's own code; lines of other offices take no time
  // here.
  double nowSeconds = 1;
  // The circuit state last reported to tally and reader; it starts open.
  bool closed = false;
};

// What an office's name may show: printable ASCII, the rest "?".
std::string shownName(const std::string& office) {
  std::string out;
  for (char c : office.substr(0, kLongestName)) {
    out += c >= ' ' && c <= '~' ? c : '?';
  }
  return out;
}

// A recording's lines that name no office, by their source.
std::string sourceName(const std::string& source) {
  if (source == std::to_string(recording::kSourceWire)) return "the wire";
  if (source == std::to_string(recording::kSourcePlayer)) return "the player";
  if (source == std::to_string(recording::kSourceKey)) return "the key";
  if (source == std::to_string(recording::kSourceKeyboard)) return "the keyboard";
  return "the recording";
}

}  // namespace

// On a refusal the result has error set and text empty, however many good lines came before.
FistReport fistReport(const RecordingLineSource& next, const std::string& name, bool utf8) {
  FistReport report;
  const std::vector<ReaderCode> table = readerCodes(shippedCodeTable());
  const double unitAtOneWpm = unitSecondsAtOneWpm(kStandardSpeedFactor);
  // The reader's start before a sender's own elements teach it: the profile at 15 wpm.
  ReaderSeed seed;
  {
    // The profile is in units, and the reader's seed in seconds. A unit at 15 wpm lasts a
    // fifteenth of one at 1 wpm, so an entry of 3 becomes 3 * u.
    double u = unitAtOneWpm / 15;
    const auto& p = kShippedProfile;
    seed = {p[0] * u, p[1] * u, p[2] * u, p[3] * u, p[4] * u, p[5] * u, p[6] * u, p[7] * u};
  }
  // The map sorts by key; this list keeps the order in which offices first appear, which is the
  // order of the report.
  std::vector<std::string> order;
  std::map<std::string, std::unique_ptr<Office>> offices;
  std::size_t lineNumber = 0, codeLines = 0;
  bool officesLeftOut = false;
  std::string text;
  bool tooLong = false;
  while (next(recording::kMaxLineBytes, text, tooLong)) {
    ++lineNumber;
    auto refuse = [&](const std::string& why) {
      report.error = name + " line " + std::to_string(lineNumber) + ": " + why;
      report.text.clear();
      return report;
    };
    if (tooLong)
      return refuse("longer than " + std::to_string(recording::kMaxLineBytes) + " bytes");
    ParsedRecordingLine parsed = parseRecordingLine(text);
    if (parsed.kind == ParsedRecordingLine::Kind::Bad) return refuse(parsed.why);
    // Skipped before the count and the lookup, so a line without code neither uses up the limit
    // nor makes an office.
    if (parsed.kind == ParsedRecordingLine::Kind::Comment || parsed.line.code.empty()) continue;
    // Counted before comparing, so exactly kMaxCodeLines are accepted and the next one is refused.
    if (++codeLines > recording::kMaxCodeLines) return refuse("too many code lines");
    const RecordingLine& line = parsed.line;
    // The \x01 prefix keeps a line without an office but with source 2 apart from one whose office
    // is named "2". It also means that a key is never empty, which the key[0] test below relies
    // on.
    std::string key = line.office.empty() ? "\x01" + std::to_string(line.source) : line.office;
    auto found = offices.find(key);
    if (found == offices.end()) {
      // Only a new office is turned away; those already in the map go on being read. Lines of the
      // others still count and must still parse.
      if (offices.size() >= kMostOffices) {
        officesLeftOut = true;
        continue;
      }
      found = offices.emplace(key, std::make_unique<Office>(table, seed)).first;
      order.push_back(key);
    }
    Office& o = *found->second;
    for (const CircuitSpan& span : o.player.play(line.code)) {
      // Neighbouring spans in the same state merge: closed for 0.1 s and again for 0.2 s makes one
      // mark of 0.3 s, even across two lines. The change is stamped with the start of its span, so
      // the clock moves on only afterwards.
      if (span.closed != o.closed) {
        o.tally.edge(span.closed, o.nowSeconds);
        o.tally.read(o.reader.feed(span.closed, o.nowSeconds));
        o.closed = span.closed;
      }
      o.nowSeconds += span.seconds;
    }
  }
  for (const std::string& key : order) {
    Office& o = *offices[key];
    // A recording can stop with the circuit closed. Opening it at the time reached gives the last
    // mark its end, as no later span will.
    if (o.closed) {
      o.tally.edge(false, o.nowSeconds);
      o.tally.read(o.reader.feed(false, o.nowSeconds));
    }
    // Must come before summary(), so that what the reader still held back is counted.
    o.tally.read(o.reader.flush());
    std::string title =
        key[0] == '\x01' ? "Fist of " + sourceName(key.substr(1)) : "Fist of " + shownName(key);
    if (!report.text.empty()) report.text += "\n";
    FistSummary fist = o.tally.summary();
    if (fist.marks < kFistLeastMarks) {
      report.text += "  " + title + ": " + std::to_string(fist.marks) + " mark" +
                     (fist.marks == 1 ? "" : "s") + ", too few to show\n";
      continue;
    }
    for (const std::string& row : fistPicture(fist, kShippedProfile, unitAtOneWpm, title, utf8)) {
      report.text += (utf8 ? cp437::textToUtf8(row) : row) + "\n";
    }
  }
  if (officesLeftOut) {
    report.text +=
        "\n  (the offices after the first " + std::to_string(kMostOffices) + " left out)\n";
  }
  // No sender was found, so the text is this one line rather than empty.
  if (order.empty()) report.text = "  " + name + ": no code recorded\n";
  return report;
}

// Gives an empty string when there is nothing to tell; skipped lines alone still bring the heading
// and the closing note.
std::string fistDaysReport(const FistDays& days, bool utf8) {
  if (days.keyings == 0 && days.skippedLines == 0) return "";
  constexpr int kWidth = 7;
  std::string out = "\nFist per day: speed, dash against dot, spread of dots and of letter gaps\n";
  if (days.earlierDaysLeftOut) out += "  (earlier days left out)\n";
  for (const auto& [day, d] : days.days) {
    // The day's fields are sums over its keyings, so each is divided by their number: a wpm sum of
    // 60 over 3 keyings shows as 20.0.
    double n = static_cast<double>(d.keyings);
    double wpm = d.wpm / n, ratio = d.dashPerDot / n, dots = d.dotSpreadPercent / n,
           letters = d.letterSpreadPercent / n;
    char head[64], ratioText[32], dotText[32], letterText[32];
    std::snprintf(head, sizeof head, "  %s  %5.1f wpm ", day.c_str(), wpm);
    std::snprintf(ratioText, sizeof ratioText, "  %4.2f ", ratio);
    std::snprintf(dotText, sizeof dotText, "  %5.1f %% ", dots);
    std::snprintf(letterText, sizeof letterText, "  %5.1f %% ", letters);
    // Each bar gets its value as a share of a fixed full scale: 40 wpm, a ratio of 6, or a spread
    // of 40 %. A speed of 20 wpm and a ratio of 3 both give 0.5.
    out += head + blockBar(wpm / 40, kWidth, utf8) + ratioText + blockBar(ratio / 6, kWidth, utf8) + dotText +
           blockBar(dots / 40, kWidth, utf8) + letterText + blockBar(letters / 40, kWidth, utf8) + "\n";
  }
  if (days.skippedLines > 0) {
    out += std::to_string(days.skippedLines) + " damaged line" +
           (days.skippedLines == 1 ? "" : "s") + " of the fist record skipped\n";
  }
  return out;
}

}  // namespace landline
