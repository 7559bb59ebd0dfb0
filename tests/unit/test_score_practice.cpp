#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "practice/progress_record.hpp"
#include "tools/trainer_rig.hpp"

namespace landline {
namespace {

using testing::TrainerRig;
using Presses = std::vector<std::pair<double, std::string>>;

// The copy typed key by key, a tenth of a second apart from `from` on: ahead of what is
// sent, but never more keys between two echoes of the copy area than the type-ahead holds.
Presses typed(const std::string& copy, double from = 0.2) {
  Presses out;
  for (std::size_t i = 0; i < copy.size(); ++i) {
    out.emplace_back(from + 0.1 * static_cast<double>(i), std::string(1, copy[i]));
  }
  return out;
}

Presses then(Presses presses, double at, const std::string& key) {
  presses.emplace_back(at, key);
  return presses;
}

std::string withoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

// The text a practice sends for these answers until Esc after `seconds`, learnt from a run
// of its own: the practice draws the same characters when it starts at the same moment.
std::string textSent(std::initializer_list<std::string> answers, double seconds) {
  TrainerRig first;
  first.answer(answers);
  first.pressAfterAnswers(seconds);
  EXPECT_EQ(first.pass(), "back");
  return withoutBlanks(first.textArea());
}

TEST(ScorePractice, RandomPracticeWithAScriptedCopy) {
  // The character sent as the Esc came is cut short and never shown: it is not scored.
  std::string sent = textSent({"1", "1", "20", "20"}, 60);
  sent.pop_back();
  ASSERT_GE(sent.size(), 60u);
  // One character wrong, one missed, one extra, a slip put right with Backspace, and the
  // groups apart as the learner hears them.
  std::string copy;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    char c = static_cast<char>(sent[i] - 'A' + 'a');
    if (i == 3) c = c == 'q' ? 'x' : 'q';
    if (i == 7) continue;
    if (i == 10) copy += "z";
    if (i == 12) copy += "j\b";
    copy += c;
    if (i % 5 == 4) copy += ' ';
  }
  TrainerRig r;
  r.t.choices.scoreOn = true;
  r.answer({"1", "1", "20", "20"});
  r.pressAfterAnswers(then(then(typed(copy), 60, keys::kEsc), 65, " "));
  ASSERT_EQ(r.pass(), "back");
  EXPECT_EQ(r.t.practice.copyRecord.sent, sent);
  const int n = static_cast<int>(sent.size());
  auto count = [](const char* label, int value) {
    char row[64];
    std::snprintf(row, sizeof row, "  %-18s%6d", label, value);
    return std::string(row);
  };
  EXPECT_EQ(r.rows(4, 8), count("Characters sent", n) + "|" + count("Copied right", n - 2) + "|" +
                              count("Wrong", 1) + "|" + count("Missed", 1) + "|" +
                              count("Extra", 1));
  EXPECT_EQ(r.h.row(11), "  Most often wrong");
  EXPECT_EQ(r.h.row(12).substr(0, 5), std::string("    ") + sent[3]);
  // One line recorded, with the counts.
  ProgressLog log = parseProgress(r.h.progress.text);
  ASSERT_EQ(log.practices.size(), 1u);
  EXPECT_EQ(log.skippedLines, 0);
  const PracticeRecord& line = log.practices[0];
  EXPECT_EQ(line.choice, 1);
  EXPECT_EQ(line.sent, n);
  EXPECT_EQ(line.right, n - 2);
  EXPECT_EQ(line.extra, 1);
  EXPECT_EQ(line.overallWpm, 20);
  EXPECT_EQ(line.dateTime.substr(0, 11), "2026-01-01 ");
}

// Esc in the middle of a practice: what the screen showed is what was sent, so a copy of all
// of it is right in every character, and the character whose sound the Esc cut is left out.
TEST(ScorePractice, EscCountsOnlyWhatWasShown) {
  for (double seconds : {10.0, 20.5, 31.25}) {
    std::string shown = textSent({"1", "1", "20", "20"}, seconds);
    ASSERT_FALSE(shown.empty());
    shown.pop_back();
    std::string copy = shown;
    for (char& c : copy) c = static_cast<char>(c - 'A' + 'a');
    TrainerRig r;
    r.t.choices.scoreOn = true;
    r.answer({"1", "1", "20", "20"});
    r.pressAfterAnswers(then(then(typed(copy), seconds, keys::kEsc), seconds + 5, " "));
    ASSERT_EQ(r.pass(), "back");
    EXPECT_EQ(r.t.practice.copyRecord.sent, shown) << seconds;
    ProgressLog log = parseProgress(r.h.progress.text);
    ASSERT_EQ(log.practices.size(), 1u);
    EXPECT_EQ(log.practices[0].sent, static_cast<int>(shown.size())) << seconds;
    EXPECT_EQ(log.practices[0].right, static_cast<int>(shown.size())) << seconds;
    EXPECT_EQ(log.practices[0].missed, 0) << seconds;
  }
}

// A file practice ends by itself; its result screen, row by row, then the menu.
TEST(ScorePractice, ResultScreenRows) {
  struct Case {
    std::string recordFailure;
    std::vector<std::string> lastRows;
  };
  const std::vector<std::string> scoreRows = {
      "",
      "  Result of the copy",
      "",
      "  Characters sent       10",
      "  Copied right           5",
      "  Wrong                  4",
      "  Missed                 1",
      "  Extra                  1",
      "  Accuracy            45.5 %",
      "",
      "  Most often wrong",
      "    S  1 time, typed as H 1",
      "",
      "  Errors of the ear for spacing and length (American Morse): 3",
      "    C as IE 1, T as L 1, 0 as L 1",
  };
  const Case cases[] = {
      {"", {"", "Hit any key"}},
      {"/s/landline: Permission denied",
       {"", "  Not recorded: /s/landline: Permission denied", "", "Hit any key"}},
  };
  for (const Case& c : cases) {
    TrainerRig r;
    r.t.choices.scoreOn = true;
    r.h.progress.appendError = c.recordFailure;
    r.dir.write("P.TXT", "salt core 50\r\n");
    r.answer({"4", "P.TXT", "20", "20"});
    // S as H, T as L, C as IE, E missed, 0 as L and an extra K.
    r.pressAfterAnswers(typed("hall ieor 5lk"));
    EXPECT_EQ(r.pass(), "stall");  // at "Hit any key"
    std::vector<std::string> expected = scoreRows;
    expected.insert(expected.end(), c.lastRows.begin(), c.lastRows.end());
    for (std::size_t row = 1; row <= 25; ++row) {
      EXPECT_EQ(r.h.row(static_cast<int>(row)), row <= expected.size() ? expected[row - 1] : "")
          << row;
    }
    EXPECT_EQ(r.h.progress.appends, c.recordFailure.empty() ? 1 : 0);
    r.answer({"7"});
    EXPECT_EQ(r.pass(), "end");
  }
  TrainerRig r;
  r.t.choices.scoreOn = true;
  r.dir.write("P.TXT", "salt core 50\r\n");
  r.answer({"4", "P.TXT", "20", "20"});
  r.pressAfterAnswers(then(typed("hall ieor 5lk"), 60, "x"));
  EXPECT_EQ(r.pass(), "back");
  const std::string line = r.h.progress.text.substr(r.h.progress.text.find('\n') + 1);
  EXPECT_EQ(line.substr(19),
            "\t4\t20\t20\t0\t10\t5\t4\t1\t1\t0=1/0\t5=1/1\tA=1/1\tC=1/0\tE=1/0\tL=1/1\tO=1/1\tR=1/"
            "1\tS=1/0\tT=1/0\n");
}

// A Koch practice of four characters at 50 wpm, copied with every `nth` character wrong (0:
// none), Esc after `seconds`. Returns the rig after the result screen.
struct KochRun {
  TrainerRig r;
  int sent = 0;
  KochRun(double seconds, std::size_t nth) {
    std::string text = textSent({"5", "4", "50", "50"}, seconds);
    text.pop_back();  // cut by the Esc and never shown
    sent = static_cast<int>(text.size());
    std::string copy = text;
    for (std::size_t i = nth == 0 ? copy.size() : nth - 1; i < copy.size(); i += nth) {
      copy[i] = copy[i] == 'K' ? 'M' : 'K';
    }
    r.t.choices.scoreOn = true;
    r.answer({"5", "4", "50", "50"});
    r.pressAfterAnswers(then(then(typed(copy), seconds, keys::kEsc), seconds + 5, " "));
    EXPECT_EQ(r.pass(), "back");
  }
};

TEST(ScorePractice, KochDefaultRaisedAtNinetyPerCentOverAHundredCharacters) {
  struct Case {
    double seconds;
    std::size_t nth;
    bool raised;
  };
  const Case cases[] = {
      {45, 0, true},   // all right
      {45, 10, true},  // 90 % and a little more
      {45, 9, false},  // below 90 %
      {10, 0, false},  // all right, but under 100 characters
  };
  for (const Case& c : cases) {
    KochRun run(c.seconds, c.nth);
    TrainerRig& r = run.r;
    const std::string name = std::to_string(c.seconds) + " s, " + std::to_string(c.nth);
    EXPECT_EQ(run.sent >= 100, c.seconds > 10) << name << ": " << run.sent;
    EXPECT_EQ(r.t.settings.kochCount, c.raised ? 5 : 4) << name;
    const std::string lesson = c.raised
                                   ? "  Next lesson ready: 5 Koch characters"
                                   : "  The next lesson needs 90 % over at least 100 characters";
    EXPECT_NE(r.rows(1, 25).find("||" + lesson + "||Hit any key"), std::string::npos)
        << name << ": " << r.rows(1, 25);
    r.answer({""});
    EXPECT_EQ(r.pass(), "stall");
    EXPECT_EQ(r.h.row(15), c.raised ? "Enter number of Koch characters (2-43) [ 5 ] ?"
                                    : "Enter number of Koch characters (2-43) [ 4 ] ?")
        << name;
  }
}

// After two recorded practices, one Enter at the user-string question drills the characters
// copied worst.
TEST(ScorePractice, UserStringDefaultAfterAFewRecordedPractices) {
  TrainerRig r;
  r.t.choices.scoreOn = true;
  std::string text;
  for (int k = 0; k < 10; ++k) text += "ABCDEFGH ";
  r.dir.write("P.TXT", text);
  // Each block of ABCDEFGH copied with A always wrong, B six times in ten, C four, D
  // three, E two, F once, and G once in the first practice only.
  auto copyOf = [](int practice) {
    std::string copy;
    for (int k = 0; k < 10; ++k) {
      const int wrongUpTo[] = {10, 6, 4, 3, 2, 1, practice == 0 ? 1 : 0, 0};
      for (int c = 0; c < 8; ++c) copy += k < wrongUpTo[c] ? 'x' : static_cast<char>('a' + c);
      copy += ' ';
    }
    return copy;
  };
  for (int practice = 0; practice < 2; ++practice) {
    r.answer({practice == 0 ? "4" : "", "P.TXT", "50", "50"});
    r.pressAfterAnswers(then(typed(copyOf(practice)), 60, " "));
    ASSERT_EQ(r.pass(), "back") << practice;
    EXPECT_EQ(r.h.row(5), "  Copied right          " + std::string(practice == 0 ? "53" : "54"))
        << practice;
  }
  EXPECT_EQ(parseProgress(r.h.progress.text).practices.size(), 2u);
  r.answer({"2"});
  EXPECT_EQ(r.pass(), "stall");
  EXPECT_EQ(r.h.row(11), "Enter user string [ ABCDEF ] ?");
  r.answer({"", "", "", "50", "50"});
  r.pressAfterAnswers(5);
  EXPECT_EQ(r.pass(), "stall");  // the result screen waits
  EXPECT_EQ(r.t.practice.userString, "ABCDEF");
}

// Without --score nothing of this happens: the practice ends on its own screen and the menu
// follows, nothing is kept or recorded, the sound is the text's.
TEST(ScorePractice, WithoutTheOptionThePracticeEndsAndTheMenuComesAsBefore) {
  TrainerRig r;
  r.answer({"1", "1", "20", "20"});
  r.pressAfterAnswers(then(then(typed("abc"), 10, keys::kEsc), 10, "2"));
  ASSERT_EQ(r.pass(), "back");
  EXPECT_EQ(r.h.row(4), std::string(80, '-'));
  EXPECT_EQ(r.h.row(15), std::string(80, '-'));
  EXPECT_EQ(r.h.row(16), "abc");
  EXPECT_EQ(r.sounds(), r.soundsOf(r.textArea()));
  EXPECT_EQ(r.t.practice.copyRecord.sent, "");
  EXPECT_EQ(r.t.practice.copyRecord.copy, "");
  EXPECT_EQ(r.h.progress.appends, 0);
  EXPECT_EQ(r.pass(), "stall");
  const std::string menu[] = {
      "",
      "  1  Random",
      "  2  User characters",
      "  3  Keyboard",
      "  4  File name",
      "  5  Koch",
      "  6  Manual Key Sending",
      "  7  End program",
      "Enter menu number (1-7) [ 1 ] ?",  // the key typed after Esc is dropped
  };
  for (int row = 1; row <= 9; ++row) EXPECT_EQ(r.h.row(row), menu[row - 1]) << row;
  for (int row = 10; row <= 25; ++row) EXPECT_EQ(r.h.row(row), "") << row;

  // With it, the same practice ends in the result screen, sounding the same.
  TrainerRig scored;
  scored.t.choices.scoreOn = true;
  scored.answer({"1", "1", "20", "20"});
  scored.pressAfterAnswers(then(then(typed("abc"), 10, keys::kEsc), 10, "2"));
  EXPECT_EQ(scored.pass(), "stall");
  EXPECT_EQ(scored.h.row(2), "  Result of the copy");
  EXPECT_EQ(scored.sounds(), r.sounds());
}

}  // namespace
}  // namespace landline
