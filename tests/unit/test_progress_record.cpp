#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/progress_report.hpp"
#include "console/progress_file.hpp"
#include "practice/progress_record.hpp"

namespace landline {
namespace {

PracticeRecord koch(const std::string& dateTime, int count, int sent, int right) {
  PracticeRecord r;
  r.dateTime = dateTime;
  r.choice = 5;
  r.overallWpm = 20;
  r.charWpm = 25;
  r.kochCount = count;
  r.sent = sent;
  r.right = right;
  r.wrong = sent - right;
  r.perChar['K'] = {sent, right};
  return r;
}

TEST(ProgressRecord, LineFormatAndBackAgain) {
  PracticeRecord r;
  r.dateTime = "2026-05-01 14:03:22";
  r.choice = 2;
  r.overallWpm = 12.5f;
  r.charWpm = 20;
  r.sent = 10;
  r.right = 7;
  r.wrong = 2;
  r.missed = 1;
  r.extra = 3;
  r.perChar = {{'=', {4, 3}}, {'0', {6, 4}}};
  const std::string line = formatRecordLine(r);
  EXPECT_EQ(line, "2026-05-01 14:03:22\t2\t12.5\t20\t0\t10\t7\t2\t1\t3\t0=6/4\t==4/3");
  EXPECT_EQ(parseRecordLine(line), r);
}

TEST(ProgressRecord, DamagedLinesAreSkippedAndCounted) {
  const std::string good = "2026-05-01 14:03:22\t5\t20\t20\t2\t3\t2\t1\t0\t0\tK=2/1\tM=1/1";
  ASSERT_TRUE(parseRecordLine(good));
  const char* damaged[] = {
      "2026-05-01 14:03:22\t5\t20\t20\t2\t3\t2\t1",                      // fields missing
      "2026-05-01\t5\t20\t20\t2\t3\t2\t1\t0\t0\tK=2/1\tM=1/1",           // no time
      "2026-05-01 14:03:22\t3\t20\t20\t0\t3\t2\t1\t0\t0\tK=2/1\tM=1/1",  // keyboard: never scored
      "2026-05-01 14:03:22\t1\t20\t20\t2\t3\t2\t1\t0\t0\tK=2/1\tM=1/1",  // a Koch count, choice 1
      "2026-05-01 14:03:22\t5\t20\t20\t2\t3\t2\t0\t0\t0\tK=2/1\tM=1/1",  // sent is not the sum
      "2026-05-01 14:03:22\t5\t20\t20\t2\t3\t2\t1\t0\t0\tK=2/1\tM=1/0",  // characters don't add up
      "2026-05-01 14:03:22\t5\t20\t20\t2\t3\t2\t1\t0\t0\tK=2/1\tM=1/2",  // more right than sent
      "2026-05-01 14:03:22\t5\tfast\t20\t2\t3\t2\t1\t0\t0\tK=2/1\tM=1/1",
      "2026-05-01 14:03:22\t5\t20\t20\t2\t3\t2\t1\t0\t-0\tK=2/1\tM=1/1",
  };
  std::string text = std::string(kProgressHeader) + "\n" + good + "\n\n";
  for (const char* line : damaged) {
    EXPECT_FALSE(parseRecordLine(line)) << line;
    text += std::string(line) + "\n";
  }
  text += good + "\n" + good.substr(0, 40);  // the last line cut short
  ProgressLog log = parseProgress(text);
  EXPECT_EQ(log.practices.size(), 2u);
  EXPECT_EQ(log.skippedLines, static_cast<int>(std::size(damaged)) + 1);
}

TEST(ProgressRecord, WeakCharactersOfTheLastPractices) {
  ProgressLog log;
  // An old practice where Q was weak, then ten newer ones where it is not sent.
  PracticeRecord old = koch("2026-04-01 10:00:00", 2, 20, 20);
  old.perChar = {{'K', {10, 10}}, {'Q', {10, 0}}};
  old.wrong = 10;
  old.right = 10;
  log.practices.push_back(old);
  for (int i = 0; i < 10; ++i) {
    PracticeRecord r = koch("2026-05-01 10:00:00", 8, 0, 0);
    // Accuracy A 50 %, B 60 %, C 70 %, D 80 %, E 90 %, F 95 %, G 97.5 %; H perfect; I sent
    // too seldom to count, and copied right once.
    r.perChar = {{'A', {2, 1}},
                 {'B', {5, 3}},
                 {'C', {10, 7}},
                 {'D', {5, 4}},
                 {'E', {10, 9}},
                 {'F', {20, 19}},
                 {'G', {4, i == 0 ? 3 : 4}},
                 {'H', {5, 5}}};
    if (i == 9) r.perChar['I'] = {5, 1};
    log.practices.push_back(r);
  }
  EXPECT_EQ(weakCharacters(log), "ABCDEF");
  EXPECT_EQ(weakCharacters(log, 8), "ABCDEFG");
  EXPECT_EQ(weakCharacters(ProgressLog{}), "");
}

// A character sent fewer than 10 times is weak only where every send of it was copied wrong,
// and that at least 3 times.
TEST(ProgressRecord, WeakCharacterRule) {
  struct Case {
    int sent, right;
    bool weak;
  };
  const Case cases[] = {
      {3, 0, true},     // sent 3 times, all wrong
      {12, 11, true},   // sent 12 times, once wrong
      {2, 0, false},    // sent 2 times, all wrong: too few to tell
      {9, 1, false},    // under 10 and not always wrong
      {10, 10, false},  // always right
      {0, 0, false},
  };
  for (const Case& c : cases) {
    ProgressLog log;
    PracticeRecord r = koch("2026-05-01 10:00:00", 8, 0, 0);
    r.perChar = {{'R', {c.sent, c.right}}};
    log.practices.push_back(r);
    EXPECT_EQ(weakCharacters(log), c.weak ? "R" : "") << c.sent << " sent, " << c.right << " right";
  }
}

TEST(ProgressRecord, KochLessonReached) {
  ProgressLog log;
  EXPECT_EQ(kochLessonReached(log), 0);
  log.practices.push_back(koch("2026-05-01 10:00:00", 4, 100, 90));  // passed: 5
  log.practices.push_back(koch("2026-05-02 10:00:00", 5, 100, 89));  // not passed: 5
  EXPECT_EQ(kochLessonReached(log), 5);
  log.practices.push_back(koch("2026-05-03 10:00:00", 43, 200, 200));
  EXPECT_EQ(kochLessonReached(log), 43);
}

// A fixed record, as `landline --progress` shows it.
const std::string kRecord =
    std::string(kProgressHeader) + "\n" +
    "2026-05-01 10:00:00\t5\t20\t20\t2\t120\t108\t8\t4\t0\tK=60/59\tM=60/49\n"
    "2026-05-01 18:30:00\t2\t15\t25\t0\t10\t5\t5\t0\t2\tC=10/5\n"
    "a damaged line\n"
    "2026-05-02 09:15:00\t5\t20\t20\t3\t100\t100\t0\t0\t0\tK=40/40\tM=30/30\tR=30/30\n";

TEST(ProgressReport, FixedRecordInUtf8) {
  const std::string expected =
      "landline progress: 3 practices, 2026-05-01 to 2026-05-02\n"
      "\n"
      "Accuracy per character\n"
      "  C   50.0 %  ████████████████████                          10 sent\n"
      "  K   99.0 %  ███████████████████████████████████████▋     100 sent\n"
      "  M   87.8 %  ███████████████████████████████████▏          90 sent\n"
      "  R  100.0 %  ████████████████████████████████████████      30 sent\n"
      "\n"
      "Accuracy per day\n"
      "  2026-05-01   85.6 %  ██████████████████████████████████▎          130 sent\n"
      "  2026-05-02  100.0 %  ████████████████████████████████████████     100 sent\n"
      "\n"
      "Weak characters: CMK\n"
      "Koch lesson reached: 4 of 43 (KMRS)\n"
      "1 damaged line of the record skipped\n";
  EXPECT_EQ(progressReport(parseProgress(kRecord), "/s/landline/progress.tsv", true), expected);
}

TEST(ProgressReport, FixedRecordInPlainText) {
  const std::string report = progressReport(parseProgress(kRecord), "/s/progress.tsv", false);
  const std::string rows[] = {
      "  C   50.0 %  ####################                          10 sent\n",
      "  K   99.0 %  ########################################     100 sent\n",
      "  2026-05-01   85.6 %  ##################################           130 sent\n",
  };
  for (const std::string& row : rows) EXPECT_NE(report.find(row), std::string::npos) << row;
  std::size_t start = 0;
  for (std::size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = report.substr(start, end - start);
    EXPECT_LE(line.size(), 80u) << line;
    for (char c : line) EXPECT_GT(static_cast<unsigned char>(c), 0) << line;
    for (char c : line) EXPECT_LT(static_cast<unsigned char>(c), 128) << line;
  }
}

TEST(ProgressReport, EmptyRecordSaysHowToMakeOne) {
  const std::string expected =
      "No practice recorded yet in\n"
      "  /s/landline/progress.tsv\n"
      "Start landline with --score: each practice of menu choices 1, 2, 4 and 5 then\n"
      "adds a line to it.\n";
  EXPECT_EQ(progressReport(ProgressLog{}, "/s/landline/progress.tsv", true), expected);
  ProgressLog onlyDamaged;
  onlyDamaged.skippedLines = 2;
  EXPECT_EQ(progressReport(onlyDamaged, "/s/landline/progress.tsv", false),
            expected + "2 damaged lines of the record skipped\n");
}

// Counts near the limit of an int: one that does not fit is a damaged line, and sums over
// many lines are kept whole.
TEST(ProgressReport, CountsNearTheLimitOfAnInt) {
  const std::string big =
      "2026-05-01 10:00:00\t1\t20\t20\t0\t999999999\t999999990\t9\t0\t0\tK=999999999/999999990\n";
  const char* damaged[] = {
      // right, wrong and missed add up to sent only where the sum wraps round
      "2026-05-01 10:00:00\t1\t20\t20\t0\t999999999\t999999999\t999999999\t999999999\t0"
      "\tK=999999999/999999999",
      "2026-05-01 10:00:00\t1\t20\t20\t0\t2147483648\t2147483648\t0\t0\t0"
      "\tK=2147483648/2147483648",
      "2026-05-01 10:00:00\t1\t20\t20\t0\t999999999\t999999999\t0\t0\t0"
      "\tK=999999999/999999999\tM=999999999/999999999\tR=999999999/999999999",
  };
  std::string text = std::string(kProgressHeader) + "\n" + big + big + big;
  for (const char* line : damaged) text += std::string(line) + "\n";
  const std::string report = progressReport(parseProgress(text), "/s/progress.tsv", false);
  EXPECT_NE(
      report.find("  K  100.0 %  ########################################  2999999997 sent\n"),
      std::string::npos)
      << report;
  EXPECT_NE(report.find("  2026-05-01  100.0 %  ########################################  "
                        "2999999997 sent\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("3 damaged lines of the record skipped"), std::string::npos) << report;
  EXPECT_EQ(weakCharacters(parseProgress(text)), "K");
}

// A line far too long for a record, even without any line end, holds no more than one line
// in memory; it is one damaged line and what follows it is read.
TEST(ProgressRecord, ALineTooLongIsOneDamagedLine) {
  const std::string good = "2026-05-01 14:03:22\t5\t20\t20\t2\t3\t2\t1\t0\t0\tK=2/1\tM=1/1";
  ProgressTotals totals;
  std::size_t longest = 0;
  ProgressLines lines([&](std::string_view line, bool whole) {
    longest = std::max(longest, line.size());
    totals.addLine(line, whole);
  });
  const std::string chunk(1 << 20, 'x');
  for (int i = 0; i < 8; ++i) lines.feed(chunk);
  lines.feed("\n" + good + "\n");
  for (int i = 0; i < 8; ++i) lines.feed(chunk);
  lines.finish();
  EXPECT_EQ(totals.practices, 1);
  EXPECT_EQ(totals.skippedLines, 2);
  EXPECT_LE(longest, kProgressLineBytes);
}

TEST(ProgressReport, Utf8FromTheLocaleOfTheEnvironment) {
  struct Case {
    const char *all, *ctype, *lang;
    bool utf8;
  };
  const Case cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", true},
      {"C", nullptr, "en_US.UTF-8", false},
      {"", "C.utf8", "C", true},
      {nullptr, nullptr, nullptr, false},
      {"POSIX", nullptr, nullptr, false},
      {nullptr, "de_DE.UTF8", nullptr, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localeIsUtf8(c.all, c.ctype, c.lang), c.utf8)
        << (c.all ? c.all : "-") << (c.ctype ? c.ctype : "-") << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace landline
