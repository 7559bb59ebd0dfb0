/*
 * Follows hand sending from key edges to the printed fist. Sending is generated with a known
 * speed, jitter, weight and scale; MorseReader turns its edges into characters, and FistTally uses
 * these to sort the same edges into classes and sum them up. The expected figures are worked out
 * from the generator's settings, not from the tally. The later tests take the summary on to the
 * picture, to the report of a recording file, held to golden files, and to the record's lines and
 * days.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/fist_report.hpp"
#include "keying/fist_record.hpp"
#include "keying/fist_screen.hpp"
#include "morse/fist_statistics.hpp"
#include "tools/hand_sending.hpp"

namespace landline {
namespace {

using Kind = FistModel::Kind;

// Class lengths in dots, four marks and then four spaces, in the same order as the units in
// generatedDots.
constexpr std::array<double, kFistClasses> kProfile = {1, 3, 6, 9, 1, 3, 4, 8};

// The fist of generated sending, read as the read-back reads it.
FistSummary fistOf(const std::string& text, const testing::Fist& fist) {
  std::vector<testing::KeyedEdge> edges = testing::keyText(text, fist);
  MorseReader reader(testing::readerCodes(), testing::seedAt(fist.wpm(0)));
  FistTally tally(testing::readerCodes(), kProfile);
  // The tally is given each edge before the characters the reader makes of it, so a character
  // never refers to marks the tally has not seen.
  for (const testing::KeyedEdge& e : edges) {
    tally.edge(e.down, e.atSeconds);
    tally.read(reader.feed(e.down, e.atSeconds));
  }
  // No later edge closes the last character, so a minute of silence and then a flush bring out
  // what the reader still holds; both results must reach the tally.
  tally.read(reader.advance(edges.back().atSeconds + 60));
  tally.read(reader.flush());
  return tally.summary();
}

struct Case {
  const char* name;
  testing::Fist fist;
};

// `wpm` is a function of how far the sending has come, from 0 at its start to 1 at its end: 12 + 8
// * x drifts from 12 to 20 wpm. The fixed seed is there to give the same jitter in each run.
testing::Fist fistWith(
    double jitter, double weight, double scale, double longDash = 6,
    std::function<double(double)> wpm = [](double) { return 15.0; }) {
  testing::Fist f;
  f.wpm = std::move(wpm);
  f.jitter = jitter;
  f.weight = weight;
  f.scale = scale;
  f.longDash = longDash;
  f.seed = 7;
  return f;
}

// The classes' generated lengths in units of the sender's speed as the fist tells it: a dot
// and the gap after it are two units.
std::array<double, kFistClasses> generatedDots(const testing::Fist& f) {
  // Weight adds to each mark what it takes from each space; scale multiplies marks and divides
  // spaces. Heavy sending (w 0.3, s 1) has a dot of 1.3 and a gap of 0.7, so the unit stays 1 and
  // a dash is 3.3. Light sending (s 0.85) has 0.85 and 1.18, a unit of 1.013, and so a dot of 0.84
  // and a dash of 2.52.
  double w = f.weight, s = f.scale;
  std::array<double, kFistClasses> units = {(1 + w) * s, (3 + w) * s, (f.longDash + w) * s,
                                            (9 + w) * s, (1 - w) / s, (3 - w) / s,
                                            (4 - w) / s, (8 - w) / s};
  double unit = (units[Kind::Dot] + units[Kind::Gap]) / 2;
  for (double& u : units) u /= unit;
  return units;
}

TEST(FistStatistics, FiguresAndHistogramRowsOfGeneratedFists) {
  const std::string text = testing::randomText(600, 3, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0L");
  const Case cases[] = {
      {"even", fistWith(0.1, 0, 1)},
      {"heavy", fistWith(0.1, 0.3, 1)},
      {"light", fistWith(0.1, 0, 0.85)},
      {"drifting", fistWith(0.1, 0, 1, 6, [](double x) { return 12 + 8 * x; })},
      {"dashes and L overlapping", fistWith(0.15, 0, 1, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FistSummary s = fistOf(text, c.fist);
    std::array<double, kFistClasses> expected = generatedDots(c.fist);
    // A jitter spread evenly over +-j has a standard deviation of j / sqrt(3).
    double spread = 100 * c.fist.jitter / std::sqrt(3.0);
    EXPECT_GT(s.marks, 1500);
    const bool overlapping = c.fist.longDash < 6;
    for (int k : {Kind::Dot, Kind::Dash, Kind::LongDash, Kind::Gap, Kind::Internal, Kind::Letter,
                  Kind::Word}) {
      // Where dashes and L overlap the reader chooses between them: each alone is what it
      // chose, the two together are what was sent.
      if (overlapping && (k == Kind::Dash || k == Kind::LongDash)) continue;
      const FistClassFigures& f = s.classes[static_cast<std::size_t>(k)];
      SCOPED_TRACE(k);
      // A mean of a few lengths would say little. ASSERT leaves the whole test, so the cases after
      // this one are not run either.
      ASSERT_GT(f.count, 10);
      EXPECT_NEAR(f.meanDots, expected[k], 0.02 * expected[k]);
      // A jitter of 0.1 makes the expected spread 5.8 percent and 0.15 makes it 8.7. The tolerance
      // is two percentage points, whereas the mean above may be off by 2 percent of itself.
      EXPECT_NEAR(f.spreadPercent, spread, 2.0);
      // Every length in the row lies within the jitter of the class's length, a cell aside.
      double low = expected[k] * (1 - c.fist.jitter) - 1.0 / kFistBinsPerDot;
      double high = expected[k] * (1 + c.fist.jitter) + 1.0 / kFistBinsPerDot;
      long inside = 0;
      for (int b = 0; b < kFistBins; ++b) {
        // Cell b is centred on b / kFistBinsPerDot, so it begins half a cell lower. That lower
        // edge alone is compared; the extra cell in `low` and `high` makes up for the cell's
        // width.
        double from = (double(b) - 0.5) / kFistBinsPerDot;
        if (from >= low && from <= high) inside += f.bins[static_cast<std::size_t>(b)];
      }
      // The reader may take the odd element for its neighbour where two classes overlap.
      EXPECT_GE(double(inside), 0.97 * double(f.count));
    }
    if (overlapping) {
      // What was sent is counted from the codes themselves, where '-' is a dash and '=' the long
      // dash. A dash taken for an L moves a count from one class to the other but must leave the
      // sum exact.
      long dashes = 0, longDashes = 0;
      for (char ch : text) {
        if (ch == ' ') continue;
        for (char symbol : testing::codeOf(ch)) {
          dashes += symbol == '-' ? 1 : 0;
          longDashes += symbol == '=' ? 1 : 0;
        }
      }
      const FistClassFigures& dash = s.classes[Kind::Dash];
      const FistClassFigures& longDash = s.classes[Kind::LongDash];
      EXPECT_EQ(dash.count + longDash.count, dashes + longDashes);
      // The mean over both classes, weighted by their counts, does not depend on which of the two
      // a mark was put in, so it can be compared although the single means cannot.
      double sent =
          (double(dashes) * expected[Kind::Dash] + double(longDashes) * expected[Kind::LongDash]) /
          double(dashes + longDashes);
      double read =
          (double(dash.count) * dash.meanDots + double(longDash.count) * longDash.meanDots) /
          double(dash.count + longDash.count);
      EXPECT_NEAR(read, sent, 0.02 * sent);
    }
  }
}

// With a jitter of 0.15 a dash of 3 dots reaches up to 3.45 and an L of 4 dots down to 3.4, so the
// two lengths just overlap.
TEST(FistStatistics, OverlappingDashesAndLShareHistogramColumns) {
  FistSummary s = fistOf(testing::randomText(600, 5, "TLTLMET"), fistWith(0.15, 0, 1, 4));
  const auto& dash = s.classes[Kind::Dash].bins;
  const auto& longDash = s.classes[Kind::LongDash].bins;
  int shared = 0, dashAfterL = 0;
  for (int b = 0; b < kFistBins; ++b) {
    if (dash[b] > 0 && longDash[b] > 0) ++shared;
  }
  // The starting values make an empty row fail: without any L, firstL stays at kFistBins, past
  // every possible lastDash, and no column is shared.
  int lastDash = 0, firstL = kFistBins;
  for (int b = 0; b < kFistBins; ++b) {
    if (dash[b] > 0) lastDash = b;
    if (longDash[b] > 0 && b < firstL) firstL = b;
  }
  dashAfterL = lastDash >= firstL ? 1 : 0;
  EXPECT_GE(shared + dashAfterL, 1) << "the rows of dash and L do not meet";
  EXPECT_LE(lastDash - firstL, 2) << "the reader cut between them, not a line across";
}

TEST(FistStatistics, SpeedFollowsADriftingSender) {
  FistSummary s = fistOf(testing::randomText(600, 9),
                         fistWith(0.05, 0, 1, 6, [](double x) { return 12 + 8 * x; }));
  ASSERT_EQ(s.speedUnitSeconds.size(), kFistSpeedParts);
  // A faster sender has a shorter unit, so the first part must be near the longer unit of 12 wpm
  // and the last near that of 20. The 5 percent leaves room for the drift within a part.
  double first = testing::unitSeconds(12), last = testing::unitSeconds(20);
  EXPECT_NEAR(s.speedUnitSeconds.front(), first, 0.05 * first);
  EXPECT_NEAR(s.speedUnitSeconds.back(), last, 0.05 * last);
}

// The marks are as even as good dots, yet none is classed: the class comes from the character
// read, not from the length alone. `marks` counts them all the same.
TEST(FistStatistics, MarksOfNoCodeAreCountedNotClassed) {
  FistTally tally(testing::readerCodes(), kProfile);
  double at = 1;
  // Twenty dots in a row, too many for any code: one "#".
  for (int i = 0; i < 20; ++i) {
    tally.edge(true, at);
    tally.edge(false, at + 0.08);
    at += 0.16;
  }
  tally.read({{"#", "#  no code for ...................."}});
  FistSummary s = tally.summary();
  EXPECT_EQ(s.marks, 20);
  EXPECT_EQ(s.classified, 0);
  EXPECT_EQ(s.classes[Kind::Dot].count, 0);
}

TEST(FistStatistics, CloseCallsMostFrequentFirst) {
  FistTally tally(testing::readerCodes(), kProfile);
  // Builds an explanation in the reader's form: the near miss, two spaces, then the reason. The
  // tally takes the near miss from this text, so "I  internal space ..." read as O becomes "O not
  // I".
  auto call = [](const std::string& read, const std::string& near) {
    return ReadCharacter{read,
                         near + "  internal space 2.1 dots, needs under 1.9: read as " + read};
  };
  // O comes first but once, C twice, so the order must follow the counts. The plain A is no close
  // call and must not be listed.
  tally.read({call("O", "I"),
              call("C", "IE"),
              call("C", "IE"),
              {"A", "A  read as .-: dot 1.0, dash 3.0 dots"}});
  FistSummary s = tally.summary();
  ASSERT_EQ(s.closeCalls.size(), 2u);
  EXPECT_EQ(s.closeCalls[0], (std::pair<std::string, long>{"C not IE", 2}));
  EXPECT_EQ(s.closeCalls[1], (std::pair<std::string, long>{"O not I", 1}));
}

TEST(FistPicture, FitsTheScreenWithOneRowAClassWhereTheLengthsAre) {
  FistSummary s = fistOf(testing::randomText(200, 4), fistWith(0.05, 0, 1));
  for (bool blocks : {true, false}) {
    std::vector<std::string> rows =
        fistPicture(s, kProfile, unitSecondsAtOneWpm(1.229167), "Your fist", blocks);
    // The screen has 25 rows; the fist screen needs the last two for "Not recorded" and "Hit any
    // key".
    EXPECT_LE(rows.size(), 23u);
    for (const std::string& row : rows) EXPECT_LE(row.size(), 79u) << row;
    // The dot row (the 13th) has its cells at 1 dot, the dash row at 3.
    const std::string& dot = rows[12];
    const std::string& dash = rows[13];
    ASSERT_EQ(dot.substr(0, 11), "  dot     |");
    ASSERT_EQ(dash.substr(0, 11), "  dash    |");
    // The label and its bar fill columns 0 to 10, so the cells start at 11. With a jitter of 0.05
    // the shortest dot is 0.95 and the shortest dash 3 * 0.95 = 2.85, which are the values
    // expected below.
    std::size_t firstDot = dot.find_first_not_of(' ', 11),
                firstDash = dash.find_first_not_of(' ', 11);
    EXPECT_NEAR(double(firstDot - 11) / kFistBinsPerDot, 0.95, 0.25);
    EXPECT_NEAR(double(firstDash - 11) / kFistBinsPerDot, 2.85, 0.25);
    if (!blocks) {
      EXPECT_EQ(dot.find_first_not_of(" .:#|", 11), std::string::npos) << dot;
    }
  }
}

// --fist on a recording file, line by line.
std::string fistOfFile(const std::string& path, bool utf8) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  FistReport report = fistReport(
      [&](std::size_t most, std::string& line, bool& tooLong) {
        // False tells fistReport that the lines are at an end. An overlong line is still handed
        // over, marked by `tooLong`.
        if (!std::getline(in, line)) return false;
        tooLong = line.size() > most;
        return true;
      },
      path, utf8);
  // An error is returned as text, so a failed reading shows up in the comparison with the golden
  // file.
  return report.error.empty() ? report.text : "error: " + report.error + "\n";
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The pictures printed exactly as the golden files hold them; LANDLINE_UPDATE_GOLDEN=1
// writes them anew.
TEST(FistReport, PrintsTheGoldenPicturesOfRecordings) {
  const std::string source = LANDLINE_SOURCE_DIR;
  struct Golden {
    const char* recording;
    const char* golden;
    bool utf8;
  } goldens[] = {
      {"data/STEADY.PKREC", "tests/golden/fist_steady.utf8.txt", true},
      {"data/STEADY.PKREC", "tests/golden/fist_steady.ascii.txt", false},
      {"tests/golden/two_offices.pkrec", "tests/golden/fist_two_offices.utf8.txt", true},
      {"tests/golden/two_offices.pkrec", "tests/golden/fist_two_offices.ascii.txt", false},
  };
  for (const Golden& g : goldens) {
    SCOPED_TRACE(g.golden);
    std::string text = fistOfFile(source + "/" + g.recording, g.utf8);
    // Any value counts, even an empty one. The temporary stream is closed at the end of its
    // statement, so the comparison below then reads back what was just written.
    if (std::getenv("LANDLINE_UPDATE_GOLDEN") != nullptr) {
      std::ofstream(source + "/" + g.golden, std::ios::binary) << text;
    }
    EXPECT_EQ(text, fileText(source + "/" + g.golden));
  }
}

TEST(FistReport, ABadLineIsNamedWithItsNumber) {
  std::vector<std::string> lines = {
      R"({"ts": 1, "w": 0, "s": "", "o": 4, "t": "", "c": [-120, 233]})", "{not json"};
  std::size_t at = 0;
  FistReport report = fistReport(
      [&](std::size_t, std::string& line, bool& tooLong) {
        tooLong = false;
        if (at == lines.size()) return false;
        line = lines[at++];
        return true;
      },
      "BAD.PKREC", true);
  // The good first line must leave no partial report behind, and the number in the error counts
  // from 1.
  EXPECT_EQ(report.text, "");
  EXPECT_EQ(report.error.rfind("BAD.PKREC line 2: ", 0), 0u) << report.error;
}

TEST(FistRecord, LinesRoundTripAndDamageIsSkippedAndCounted) {
  FistRecord r{"2027-01-03 19:50:00", 312, 15.3, 1.02, 3.05, 8.9, 12.1};
  std::string line = formatFistLine(r);
  EXPECT_EQ(line, "2027-01-03 19:50:00\t312\t15.3\t1.02\t3.05\t8.9\t12.1");
  EXPECT_EQ(parseFistLine(line), r);
  FistDays days;
  // The header counts as nothing and two lines are good. The speed of -3, the speed "x" with its
  // missing fields, and the cut line added after the loop are the three skipped.
  for (std::string l :
       {std::string(kFistHeader), line, std::string("2027-01-03 20:00:00\t100\t-3\t1\t3\t9\t12"),
        std::string("2027-01-04 08:00:00\t150\t17.3\t1.00\t2.95\t7.1\t10.1"),
        std::string("2027-01-04 09:00:00\t150\tx\t1\t3")}) {
    days.addLine(l, true);
  }
  days.addLine("2027-01-05 09:00:00\t150\t17", false);  // cut short
  EXPECT_EQ(days.keyings, 2);
  EXPECT_EQ(days.skippedLines, 3);
  // The third column is the dash over the dot: 3.05 / 1.02 = 2.99. The day's other line was
  // skipped, so its figures are those of the one good keying.
  std::string report = fistDaysReport(days, false);
  EXPECT_NE(
      report.find(
          "  2027-01-03   15.3 wpm ###      2.99 ###        8.9 % ##        12.1 % ##     \n"),
      std::string::npos)
      << report;
  EXPECT_NE(report.find("3 damaged lines of the fist record skipped"), std::string::npos);
  EXPECT_EQ(fistDaysReport(FistDays{}, true), "");
}

}  // namespace
}  // namespace landline
