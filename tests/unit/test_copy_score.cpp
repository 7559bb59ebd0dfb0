/*
 * Follows a copy from the keys typed to the lesson's result. noteCopyKey builds the copy,
 * alignCopy pairs it with the sent text in pieces, scoreCopy counts those pieces, and
 * accuracyPercent and lessonPassed judge the counts. The alignment cases are written as short
 * strings through shown(), and a run over random texts compares alignments made with a small table
 * limit with those made by default.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/keyboard.hpp"
#include "practice/copy_alignment.hpp"
#include "practice/copy_score.hpp"
#include "trainer/copy_record.hpp"

namespace landline {
namespace {

// The pieces as "sent:copied", "_" for nothing, joined by blanks.
std::string shown(const std::vector<AlignedPiece>& pieces) {
  std::string out;
  for (const AlignedPiece& p : pieces) {
    if (!out.empty()) out += ' ';
    out += (p.sent.empty() ? "_" : p.sent) + ":" + (p.copied.empty() ? "_" : p.copied);
  }
  return out;
}

// The copy the copy area keeps for these keys.
std::string copyOf(const std::vector<std::string>& keys) {
  // Keys go in one at a time and in order, because Backspace and Esc act on what the record holds
  // at that moment.
  CopyRecord r;
  for (const std::string& k : keys) noteCopyKey(r, k);
  return r.copy;
}

TEST(CopyAlignment, Cases) {
  struct Case {
    const char* name;
    std::string sent, copy;
    std::string pieces;
  };
  const std::string bs = keys::kBackspace;
  const Case cases[] = {
      {"exact copy, letters without case", "ABC", "abc", "A:A B:B C:C"},
      {"one missed", "ABCDE", "ABDE", "A:A B:B C:_ D:D E:E"},
      {"one extra", "ABC", "ABXC", "A:A B:B _:X C:C"},
      {"a swapped pair: one of the two is right", "ABCD", "ACBD", "A:A _:C B:B C:_ D:D"},
      {"of as many right, a dash length rather than a guess", "50", "5LK", "5:5 0:L _:K"},
      {"as few edits, as many right", "ABCDE", "ACDEX", "A:A B:_ C:C D:D E:E _:X"},
      {"C copied split, as IE", "ACE", "AIEE", "A:A C:IE E:E"},
      {"every spaced letter split", "CORYZ&", "IEEEEIIISEES", "C:IE O:EE R:EI Y:II Z:SE &:ES"},
      {"a split form copied as its spaced letter", "AIEB", "ACB", "A:A IE:C B:B"},
      {"L copied as T", "LAT", "TAL", "L:T A:A T:L"},
      {"0 copied as L", "50", "5L", "5:5 0:L"},
      {"an empty copy", "AB", "", "A:_ B:_"},
      {"nothing sent", "", "AB", "_:A _:B"},
      {"a copy longer than the text", "AB", "ABCD", "A:A B:B _:C _:D"},
      {"blanks and line ends carry nothing", "ABCDEFGHIJ", "abcde fghij\r",
       "A:A B:B C:C D:D E:E F:F G:G H:H I:I J:J"},
      {"Backspaces take back what they follow", "ABC", copyOf({"a", "x", bs, "b", "d", bs, "c"}),
       "A:A B:B C:C"},
      {"an arrow key is taken back whole", "AB", copyOf({"a", keys::scan(keys::kUp), bs, "b"}),
       "A:A B:B"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(alignCopy(c.sent, c.copy)), c.pieces) << c.name;
}

TEST(CopyRecord, KeepsTheCopyUntilEscAndTheScoredText) {
  EXPECT_EQ(copyOf({keys::kBackspace, "a"}), "a");  // nothing to take back
  EXPECT_EQ(copyOf({"a", keys::kEsc, "b"}), "a");
  CopyRecord r;
  // Five characters go past the limit: they raise sentCount but no longer lengthen the sent text.
  for (std::size_t i = 0; i < kScoredChars + 5; ++i) noteSent(r, "E");
  EXPECT_EQ(r.sent.size(), kScoredChars);
  EXPECT_EQ(r.sentCount, kScoredChars + 5);
  noteCopyKey(r, "e");
  EXPECT_EQ(r.copy, "");  // typed long after the last scored character
}

// The long way through (the table halved again and again) finds alignments as short as the
// whole table's, with as many characters right.
TEST(CopyAlignment, DividedTableCostsTheSameAsTheWholeOne) {
  // A fixed seed gives the same texts on each run, so a failing round can be repeated.
  std::mt19937 random(18);
  const std::string alphabet = "ABCEILORSTYZ0&";
  auto text = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[random() % alphabet.size()];
    return s;
  };
  // The edits, and the characters right.
  auto cost = [](const std::vector<AlignedPiece>& pieces) {
    std::pair<int, int> n{0, 0};
    // Adds one to the second count for a right piece and to the first for any other, so a pairing
    // such as C:IE is one edit.
    for (const AlignedPiece& p : pieces) (p.step == CopyStep::Right ? n.second : n.first)++;
    return n;
  };
  for (int round = 0; round < 300; ++round) {
    // Lengths run from 0 to 39, so empty texts come up too.
    std::string sent = text(random() % 40);
    std::string copy = text(random() % 40);
    if (round % 3 == 0)
      copy = sent.substr(0, sent.size() / 2) + "IE" + sent.substr(sent.size() / 2);
    std::vector<AlignedPiece> divided = alignCopy(sent, copy, 4);
    // Only the costs are compared, because different alignments can be equally good.
    EXPECT_EQ(cost(divided), cost(alignCopy(sent, copy))) << sent << " / " << copy;
    std::string sentBack, copyBack;
    for (const AlignedPiece& p : divided) {
      sentBack += p.sent;
      copyBack += p.copied;
    }
    // The pieces joined together must give back both texts, which shows that none was lost,
    // doubled or put out of order where the table was divided.
    EXPECT_EQ(sentBack, sent);
    EXPECT_EQ(copyBack, copy);
  }
}

TEST(CopyScore, CountsWrongCharactersAndTheMorseConfusionsApart) {
  // S copied as H twice and as I once, B as D once, C as IE, IE as C, L as T; one missed,
  // one extra.
  CopyScore s = scoreCopy(alignCopy("SASBSCXIEXLKMNOP", "HAHDIIEXCXTKMNO+P"));
  EXPECT_EQ(s.sent, 16);
  EXPECT_EQ(s.right, 8);
  EXPECT_EQ(s.wrong, 8);  // S S S B, C, I and E, L
  EXPECT_EQ(s.missed, 0);
  EXPECT_EQ(s.extra, 1);
  // Only S and B are listed here, as the confusions of C, IE and L are kept apart in morse.
  ASSERT_EQ(s.mostWrong.size(), 2u);
  EXPECT_EQ(s.mostWrong[0].sent, 'S');
  EXPECT_EQ(s.mostWrong[0].count, 3);
  EXPECT_EQ(s.mostWrong[0].typed, (std::vector<std::pair<std::string, int>>{{"H", 2}, {"I", 1}}));
  EXPECT_EQ(s.mostWrong[1].sent, 'B');
  // Counts pairings, not characters: C, IE and L make 3 here but 4 of the 8 wrong characters,
  // since IE is two.
  EXPECT_EQ(s.morseCount, 3);
  EXPECT_EQ(s.morse, (std::vector<Confusion>{{"C", "IE", 1}, {"IE", "C", 1}, {"L", "T", 1}}));
  // A tally holds times sent, then times right: S was sent three times and was never right.
  EXPECT_EQ(s.perChar['S'], (CharTally{3, 0}));
  EXPECT_EQ(s.perChar['X'], (CharTally{2, 2}));
  EXPECT_EQ(s.perChar['I'], (CharTally{1, 0}));
  // An extra character lengthens the divisor: 8 right of 16 sent and 1 extra is 8 / 17, about 47
  // per cent.
  EXPECT_NEAR(accuracyPercent(s.right, s.sent, s.extra), 100.0 * 8 / 17, 1e-9);

  CopyScore missed = scoreCopy(alignCopy("ABC", "A"));
  EXPECT_EQ(missed.missed, 2);
  EXPECT_EQ(missed.sent, 3);
}

TEST(CopyScore, KochLessonPassedAtNinetyPerCentOverAHundredCharacters) {
  struct Case {
    int right, sent, extra;
    bool passed;
  };
  // The copy 99 of 99 fails for being under 100 characters. Extras count against it: 100 / 111 is
  // 90.1 per cent and passes, 100 / 112 is 89.3 and fails.
  const Case cases[] = {
      {90, 100, 0, true},  {89, 100, 0, false},  {99, 99, 0, false},    {180, 200, 0, true},
      {90, 100, 1, false}, {100, 100, 11, true}, {100, 100, 12, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lessonPassed(c.right, c.sent, c.extra), c.passed)
        << c.right << "/" << c.sent << "+" << c.extra;
  }
}

}  // namespace
}  // namespace landline
