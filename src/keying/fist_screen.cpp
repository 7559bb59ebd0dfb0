/*
 * Draws the fist of a keying as rows of text and, after a keying, records and shows it.
 * showFistScreen takes the summary from the tally, appends a line to the fist record if the keying
 * is long enough, then prints the rows that fistPicture builds from the small row functions. The
 * class tables, the profile's lengths and the summary's classes are all indexed by the same class
 * number, so their orders must agree. Speeds come from dividing the seconds of a unit at 1 wpm by
 * the seconds of the unit measured.
 */
#include "keying/fist_screen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/speaker.hpp"
#include "keying/fist_record.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

// The timing's unit at 1 wpm and a speed adjust of 1, in ticks.
constexpr double kTicksPerUnitAtOneWpm = 21.25;

constexpr const char* kClassNames[kFistClasses] = {
    "dot",         "dash",           "long dash (L)", "extra-long dash (0)",
    "element gap", "internal space", "letter gap",    "word gap"};
constexpr const char* kRowNames[kFistClasses] = {"dot", "dash",     "L",      "0",
                                                 "gap", "internal", "letter", "word"};
// Two blanks, eight columns of name and the bar; the histogram, axis and speed rows line up only
// while they all keep to this width.
constexpr std::size_t kRowLabel = 11;  // "  internal|"
constexpr std::size_t kWidest = 79;

// A cell of a bar row, 0 empty to 4 full: shades and the full block, or ASCII.
std::string cell(int level, bool blocks) {
  static const char kBlocks[] = {' ', '\xB0', '\xB1', '\xB2', '\xDB'};
  // ASCII has no fourth shade here, so levels 3 and 4 look alike.
  static const char kAscii[] = {' ', '.', ':', '#', '#'};
  level = std::clamp(level, 0, 4);
  return std::string(1, blocks ? kBlocks[level] : kAscii[level]);
}

// A length of the profile as the file gives it: no trailing zeros.
std::string unitsText(double units) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", units);
  // There is always a point to stop at, so "10.00" loses its zeros only down to "10." and then the
  // point, while "2.50" becomes "2.5".
  std::string s = text;
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string classRow(int k, const FistClassFigures& c, double profile) {
  char row[128];
  // A class never keyed has no mean or spread to print, but its profile length is still shown.
  if (c.count == 0) {
    std::snprintf(row, sizeof row, "  %-20s %6ld %7s %9s %8s", kClassNames[k], 0L, "-", "-",
                  unitsText(profile).c_str());
  } else {
    std::snprintf(row, sizeof row, "  %-20s %6ld %7.2f %7.1f %% %8s", kClassNames[k], c.count,
                  c.meanDots, c.spreadPercent, unitsText(profile).c_str());
  }
  return row;
}

std::string histogramRow(int k, const FistClassFigures& c, bool blocks) {
  char label[32];
  std::snprintf(label, sizeof label, "  %-8s|", kRowNames[k]);
  std::string row = label;
  // Each row is scaled to its own fullest bin, so shades compare bins within a row, not between
  // rows. Rounding up keeps a rare length visible: with 100 in the fullest bin, 1 gives level 1,
  // 50 gives level 2 and 76 gives level 4.
  long most = *std::max_element(c.bins.begin(), c.bins.end());
  for (long n : c.bins) {
    int level =
        n == 0 || most == 0
            ? 0
            : static_cast<int>(std::ceil(4.0 * static_cast<double>(n) / static_cast<double>(most)));
    row += cell(level, blocks);
  }
  return row + "|";
}

std::string axisRow() {
  std::string row(kRowLabel, ' ');
  for (int d = 0; d <= kFistAxisDots; ++d) {
    std::string label = std::to_string(d);
    // The label for d dots starts at the column of the bin that begins there, whatever the width
    // of the labels before it.
    std::size_t at = kRowLabel + static_cast<std::size_t>(d * kFistBinsPerDot);
    if (row.size() < at) row.append(at - row.size(), ' ');
    row += label;
  }
  return row + " dots";
}

// Each part's speed as a bar against the fastest part: a full block near it, the lowest bar
// at half its speed or slower.
std::string speedRow(const std::vector<double>& wpm, bool blocks) {
  double high = 0;
  for (double w : wpm) high = std::max(high, w);
  std::string row = "  speed   |";
  for (double w : wpm) {
    int level = 0;
    // At the fastest speed this gives 1 + 3 = 4, at three quarters of it 1 + 2 = 3, and at half or
    // less 1. A part without a speed stays blank.
    if (w > 0 && high > 0)
      level = 1 + static_cast<int>(std::lround(std::max(0.0, 6 * w / high - 3)));
    row += cell(std::min(level, 4), blocks);
  }
  // Pads to the width of the histograms so that the closing bars align. The min keeps the unsigned
  // subtraction from wrapping when there are more parts than bins.
  row.append(static_cast<std::size_t>(kFistBins) - std::min<std::size_t>(wpm.size(), kFistBins),
             ' ');
  return row + "|";
}

std::string closeCallsRow(const std::vector<std::pair<std::string, long>>& calls) {
  std::string row = "  Close calls:";
  if (calls.empty()) return row + " none";
  const char* separator = " ";
  for (const auto& [call, count] : calls) {
    std::string item = separator + call + " " + std::to_string(count);
    // Stops at the first item that would pass the last column, so no call is cut in half and those
    // shown are the leading ones.
    if (row.size() + item.size() > kWidest) break;
    row += item;
    separator = ", ";
  }
  return row;
}

}  // namespace

// The order is that of kClassNames; fistPicture pairs the two by index.
std::array<double, kFistClasses> profileUnits(const ElementProfile& p) {
  return {p.dotUnits,        p.dashUnits,          p.longDashUnits,  p.extraLongDashUnits,
          p.elementGapUnits, p.internalSpaceUnits, p.letterGapUnits, p.wordGapUnits};
}

double unitSecondsAtOneWpm(double speedFactor) {
  return kTicksPerUnitAtOneWpm * speedFactor * speaker::kTickSeconds;
}

std::vector<std::string> fistPicture(const FistSummary& fist,
                                     const std::array<double, kFistClasses>& profile,
                                     double unitAtOneWpm, const std::string& title, bool blocks) {
  std::vector<std::string> rows;
  std::vector<double> wpm;
  double low = 0, high = 0;
  for (double unit : fist.speedUnitSeconds) {
    // A part without a unit keeps its place in the speed row as 0, but is kept out of the range,
    // where it would make the lowest speed 0.
    double w = unit > 0 ? unitAtOneWpm / unit : 0;
    wpm.push_back(w);
    if (w > 0) {
      low = low == 0 ? w : std::min(low, w);
      high = std::max(high, w);
    }
  }
  char head[160];
  if (fist.unitSeconds > 0) {
    std::snprintf(head, sizeof head, "  %s: %ld marks, %.1f wpm (%.1f to %.1f)", title.c_str(),
                  fist.marks, unitAtOneWpm / fist.unitSeconds, low, high);
  } else {
    std::snprintf(head, sizeof head, "  %s: %ld marks, none read as a code", title.c_str(),
                  fist.marks);
  }
  // A long title may fill the line, so it is cut to the screen's width here.
  rows.push_back(std::string(head).substr(0, kWidest));
  rows.push_back("");
  rows.push_back("  class                 count    mean    spread  profile");
  for (int k = 0; k < kFistClasses; ++k) {
    rows.push_back(classRow(k, fist.classes[static_cast<std::size_t>(k)],
                            profile[static_cast<std::size_t>(k)]));
  }
  rows.push_back("");
  for (int k = 0; k < kFistClasses; ++k) {
    rows.push_back(histogramRow(k, fist.classes[static_cast<std::size_t>(k)], blocks));
  }
  rows.push_back(axisRow());
  rows.push_back(speedRow(wpm, blocks));
  rows.push_back(closeCallsRow(fist.closeCalls));
  return rows;
}

void showFistScreen(Trainer& t, const FistTally& tally) {
  Machine& m = t.m;
  FistSummary fist = tally.summary();
  const double unitAtOneWpm = unitSecondsAtOneWpm(t.settings.speedFactor);
  std::string recordFailure;
  // Recording comes before the check for showing and does not depend on it. A failure is held back
  // until the picture is drawn, since the region is cleared first.
  if (fist.marks >= kFistRecordMarks && m.hasFistFile()) {
    FistRecord record = fistRecordOf(fist, unitAtOneWpm, m.dateTimeText());
    recordFailure = m.appendFistLine(formatFistLine(record), kFistHeader);
  }
  if (fist.marks < kFistLeastMarks) return;
  t.liveKeysOn = false;
  std::vector<std::string> rows =
      fistPicture(fist, profileUnits(t.profile), unitAtOneWpm, "Your fist", t.choices.blockGlyphs);
  // The picture has 23 rows; this one is the 24th, blank or holding the failure, so the height is
  // the same either way.
  rows.push_back("");
  if (!recordFailure.empty()) {
    std::string line = "  Not recorded: " + recordFailure;
    // The end of a failure holds its reason.
    if (line.size() > kWidest) line = "..." + line.substr(line.size() - (kWidest - 3));
    rows.back() = line;
  }
  m.resetPrintRegion();
  m.clearRegion();
  for (const std::string& row : rows) m.printText(row, true);
  // Printed without a line end, unlike the rows above, so the cursor stays on the prompt while the
  // key is awaited.
  m.printText("Hit any key", false);
  m.waitKey();
}

}  // namespace landline
