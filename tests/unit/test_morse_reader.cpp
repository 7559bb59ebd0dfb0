#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "morse/morse_reader.hpp"
#include "tools/hand_sending.hpp"

namespace landline {
namespace {

using testing::CharClass;
using testing::Fist;
using testing::KeyedEdge;
using testing::readEdges;
using testing::readerCodes;
using testing::seedAt;
using testing::unitSeconds;

Fist steady(double wpm, double jitter, double weight = 0, unsigned seed = 7) {
  Fist f;
  f.wpm = [wpm](double) { return wpm; };
  f.jitter = jitter;
  f.weight = weight;
  f.seed = seed;
  return f;
}

// Each class alone, at several speeds and jitters; the reader starts at 15 wpm each time.
struct ClassCase {
  const char* name;
  std::string alphabet;
  CharClass scored;
  double wpm, jitter, atLeast;
  bool exactAfterStart;  // every word after the first two read as sent
};
const std::string kLetters = "ABDEFGHIJKMNPQSTUVWX";
const std::string kSpaced = "CORYZ";
const std::string kPunctuation = ".,?/:'-();&!=$+*\"";
const ClassCase kClassCases[] = {
    {"LettersAt12", kLetters, CharClass::Letter, 12, 0, 0.97, true},
    {"LettersAt25Jittered", kLetters, CharClass::Letter, 25, 0.1, 0.97, true},
    {"LettersAt18VeryJittered", kLetters, CharClass::Letter, 18, 0.2, 0.97, false},
    {"SpacedLettersAt12", kSpaced + "EIS", CharClass::SpacedLetter, 12, 0, 0.97, true},
    {"SpacedLettersAt25Jittered", kSpaced + "EIS", CharClass::SpacedLetter, 25, 0.1, 0.97, true},
    {"SpacedLettersAt18VeryJittered", kSpaced + "EIS", CharClass::SpacedLetter, 18, 0.2, 0.95,
     false},
    {"LAt12AmongTAndZero", "LT0EAN", CharClass::L, 12, 0, 0.97, true},
    {"LAt25Jittered", "LT0EAN", CharClass::L, 25, 0.1, 0.97, true},
    {"ZeroAt18VeryJittered", "LT0EAN", CharClass::Zero, 18, 0.2, 0.95, false},
    {"DigitsAt20Jittered", "123456789", CharClass::Digit, 20, 0.1, 0.97, true},
    {"PunctuationAt15Jittered", kPunctuation, CharClass::Punctuation, 15, 0.1, 0.97, true},
    {"PunctuationAt22VeryJittered", kPunctuation, CharClass::Punctuation, 22, 0.2, 0.95, false},
};

class ReaderClasses : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ReaderClasses, ReadsGeneratedSending) {
  const ClassCase& c = GetParam();
  std::string text = testing::randomText(600, 11, c.alphabet);
  std::string read = readEdges(keyText(text, steady(c.wpm, c.jitter)), seedAt(15));
  testing::Score s = testing::score(text, read);
  EXPECT_GE(s.share(c.scored), c.atLeast)
      << "sent " << text.substr(0, 200) << "\nread " << read.substr(0, 200);
  if (c.exactAfterStart) {
    std::string tail = text.substr(text.find(' ', text.find(' ') + 1) + 1);
    ASSERT_GE(read.size(), tail.size());
    EXPECT_EQ(read.substr(read.size() - tail.size()), tail);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderClasses, ::testing::ValuesIn(kClassCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The edges of a text whose elements are given in units at one speed: a mark, then the
// silence after it, in turn.
std::vector<KeyedEdge> unitsAt(double wpm, const std::vector<double>& units) {
  double u = unitSeconds(wpm), now = 1;
  std::vector<KeyedEdge> edges;
  for (std::size_t i = 0; i < units.size(); ++i) {
    edges.push_back({i % 2 == 0, now});
    now += units[i] * u;
  }
  if (units.size() % 2 == 1) edges.push_back({false, now});
  return edges;
}

// Spaced letters against their split forms, and the long dashes against the dash and each
// other, each sent at the profile's lengths with the one element in question changed: what
// is read, and the line about the last character.
struct CallCase {
  const char* name;
  std::vector<double> units;  // after "PARIS " at the profile's lengths, to settle the speed
  std::string read;
  std::string feedback;
};
const CallCase kCallCases[] = {
    {"CWithItsSpace",
     {1, 1, 1, 3, 1},
     "C",
     "C  read as .. .: dot 1.0, gap 1.0, internal space 3.0 dots"},
    {"CWithTooLongASpaceIsIE",
     {1, 1, 1, 3.6, 1},
     "IE",
     "C  letter space 3.6 dots, needs under 3.5: read as IE"},
    {"IEWithTooShortALetterSpaceIsC",
     {1, 1, 1, 3.3, 1},
     "C",
     "IE  internal space 3.3 dots, needs 3.5 or more: read as C"},
    {"OAndEE", {1, 3, 1, 8, 1, 4, 1}, "O EE", "E  read as .: dot 1.0 dots"},
    {"ColonWithBothSpaces",
     {3, 1, 1, 1, 3, 3, 1, 3, 1},
     ":",
     ":  read as -.- . .: dot 1.0, dash 3.0, gap 1.0, internal space 3.0 dots"},
    {"LongDashTooShortIsT", {3.8, 1}, "T", "L  dash 3.8 dots, needs 4.0 or more: read as T"},
    {"LongDash", {6, 1}, "L", "L  read as =: long dash 6.0 dots"},
    {"ExtraLongDashTooShortIsL",
     {7, 1},
     "L",
     "0  long dash 7.0 dots, needs 7.2 or more: read as L"},
    {"ExtraLongDash", {9, 1}, "0", "0  read as _: extra-long dash 9.0 dots"},
    {"DashTooShortForAIsI", {1, 1, 1.4, 1}, "I", "A  dot 1.4 dots, needs 1.5 or more: read as I"},
    {"GapTooLongForSIsR",
     {1, 1.9, 1, 1, 1},
     "R",
     "S  internal space 1.9 dots, needs under 1.5: read as R"},
    {"EightDotsAreNoCode",
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
     "#",
     "#  no code for ........: dot 1.0, gap 1.0 dots"},
};

class ReaderCalls : public ::testing::TestWithParam<CallCase> {};

TEST_P(ReaderCalls, ReadsTheCloseCallAndSaysWhy) {
  const CallCase& c = GetParam();
  // PARIS and a word space, at the profile's lengths: ..... (P) .- (A) . .. (R) .. (I) ...
  std::vector<double> units = {1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 1, 1, 3, 4, 1,
                               3, 1, 1, 1, 4, 1, 1, 1, 4, 1, 1, 1, 1, 1, 8};
  units.insert(units.end(), c.units.begin(), c.units.end());
  if (units.size() % 2 == 1)
    units.push_back(8);
  else
    units.back() = 8;
  std::vector<std::string> feedback;
  std::string read = readEdges(unitsAt(18, units), seedAt(18), &feedback);
  EXPECT_EQ(read, "PARIS " + c.read);
  ASSERT_FALSE(feedback.empty());
  EXPECT_EQ(feedback.back(), c.feedback);
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderCalls, ::testing::ValuesIn(kCallCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The speed the reader starts at, or one the sender changes to, is found again: the first
// words may be misread, the rest are read right.
struct SpeedCase {
  const char* name;
  double seedWpm, fromWpm, toWpm, weight;
};
const SpeedCase kSpeedCases[] = {
    {"FasterHalfWay", 15, 15, 25, 0},
    {"SlowerHalfWay", 15, 25, 12, 0},
    {"StartsFarSlowerThanTheTrainer", 25, 12, 12, 0},
    {"StartsFarFasterThanTheTrainer", 10, 30, 30, 0},
    {"HeavyFist", 15, 18, 18, 0.35},
    {"LightFist", 15, 18, 18, -0.35},
    {"HeavyFistSlowingDown", 15, 22, 14, 0.25},
};

class ReaderSpeeds : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(ReaderSpeeds, FindsTheSpeedAndReadsTheRest) {
  const SpeedCase& c = GetParam();
  std::string first = testing::randomText(200, 21);
  std::string second = testing::randomText(200, 22);
  Fist fist;
  double from = c.fromWpm, to = c.toWpm;
  std::string text = first + " " + second;
  double split = double(first.size()) / double(text.size() - 1);
  fist.wpm = [=](double at) { return at <= split ? from : to; };
  fist.jitter = 0.1;
  fist.weight = c.weight;
  std::string read = readEdges(keyText(text, fist), seedAt(c.seedWpm));
  testing::Score s = testing::score(text, read);
  for (int k = 0; k < 6; ++k) {
    EXPECT_GE(s.share(static_cast<CharClass>(k)), 0.95) << testing::kClassNames[k];
  }
  // The last two thirds of the text after the change are read as sent.
  std::string tail = second.substr(second.size() / 3);
  tail = tail.substr(tail.find(' ') + 1);
  ASSERT_GE(read.size(), tail.size());
  EXPECT_EQ(read.substr(read.size() - tail.size()), tail) << read;
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderSpeeds, ::testing::ValuesIn(kSpeedCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Once the sender's first marks are read, a character is settled once the silence after it
// is a letter space, not before; a word space once it is one, and only once.
TEST(MorseReader, SettlesAsTheSilenceGrows) {
  MorseReader reader(readerCodes(), seedAt(18));
  double u = unitSeconds(18);
  EXPECT_EQ(reader.nextDeadline(), std::numeric_limits<double>::infinity());
  std::string first;
  for (const KeyedEdge& e : keyText("PARIS PARIS", steady(18, 0))) {
    for (const ReadCharacter& c : reader.feed(e.down, e.atSeconds)) first += c.text;
  }
  for (const ReadCharacter& c : reader.advance(60)) first += c.text;
  EXPECT_EQ(first, "PARIS PARIS ");
  EXPECT_EQ(reader.nextDeadline(), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(reader.feed(true, 100).empty());
  EXPECT_TRUE(reader.feed(false, 100 + u).empty());  // E
  double deadline = reader.nextDeadline();
  EXPECT_GT(deadline, 100 + 4 * u);  // after the internal space
  EXPECT_LT(deadline, 100 + 5 * u);  // before the letter space is over
  EXPECT_TRUE(reader.advance(deadline - 0.001).empty());
  std::vector<ReadCharacter> e = reader.advance(deadline);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].text, "E");
  double wordAt = reader.nextDeadline();
  EXPECT_GT(wordAt, 100 + 6 * u);
  EXPECT_LT(wordAt, 100 + 9 * u);
  std::vector<ReadCharacter> space = reader.advance(wordAt);
  ASSERT_EQ(space.size(), 1u);
  EXPECT_EQ(space[0].text, " ");
  EXPECT_TRUE(reader.advance(wordAt + 60).empty());
  EXPECT_EQ(reader.nextDeadline(), std::numeric_limits<double>::infinity());
  // An edge that comes late settles what its silence decided first.
  reader.feed(true, wordAt + 61);
  reader.feed(false, wordAt + 61 + 3 * u);  // T
  std::vector<ReadCharacter> t = reader.feed(true, wordAt + 61 + 13 * u);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].text, "T");
  EXPECT_EQ(t[1].text, " ");
}

// Edges out of order or doubled are taken as they would have been had they come right.
TEST(MorseReader, DoubledAndBackwardEdgesChangeNothing) {
  double u = unitSeconds(18);
  MorseReader reader(readerCodes(), seedAt(18));
  std::string read;
  auto take = [&](const std::vector<ReadCharacter>& out) {
    for (const ReadCharacter& c : out) read += c.text;
  };
  take(reader.feed(false, 1));  // up before any down
  take(reader.feed(true, 2));
  take(reader.feed(true, 2 + u / 2));  // down again
  take(reader.feed(false, 2 + u));
  take(reader.feed(true, 2 + 2 * u));
  take(reader.feed(false, 1));  // earlier than the last edge: at it
  take(reader.advance(100));
  EXPECT_EQ(read, "I ");
}

}  // namespace
}  // namespace landline

namespace landline {
namespace {

// Edges no hand sends (a flood at one moment, contacts bouncing, a clock that runs backwards
// or gives no number) leave the reader sound: its speed a length, its deadline a time, what
// it settles from them a few characters at most, and a text keyed after them read as sent.
struct HostileCase {
  const char* name;
  std::function<std::vector<KeyedEdge>()> edges;  // from time 1 on, before the text
  std::size_t mostCharacters;                     // read from them
};
std::vector<KeyedEdge> flood(std::size_t count, double from, double step) {
  std::vector<KeyedEdge> edges;
  for (std::size_t i = 0; i < count; ++i) {
    edges.push_back({i % 2 == 0, from + step * static_cast<double>(i)});
  }
  return edges;
}
const HostileCase kHostileCases[] = {
    {"FloodAtOneMoment", [] { return flood(200000, 1, 0); }, 1},
    {"FloodATenthOfAMillisecondApart", [] { return flood(200000, 1, 1e-4); }, 1},
    {"FloodInBatchesOfOneMoment",
     [] {
       std::vector<KeyedEdge> edges = flood(200000, 1, 0);
       for (std::size_t i = 0; i < edges.size(); ++i) edges[i].atSeconds += 0.004 * (i / 64);
       return edges;
     },
     1},
    {"FloodInBatchesSpacedLikeLetters",
     [] {
       std::vector<KeyedEdge> edges = flood(200000, 1, 0);
       for (std::size_t i = 0; i < edges.size(); ++i) edges[i].atSeconds += 0.15 * (i / 4000);
       return edges;
     },
     50},
    {"MarksOfNoLength",
     [] {
       std::vector<KeyedEdge> edges;
       for (int i = 0; i < 1000; ++i) {
         edges.push_back({true, 1 + i * 0.5});
         edges.push_back({false, 1 + i * 0.5});
       }
       return edges;
     },
     1000},
    {"TimesRunningBackwards",
     [] {
       std::vector<KeyedEdge> edges = flood(2000, 100, -0.03);
       return edges;
     },
     1},
    {"TimesThatAreNoNumber",
     [] {
       std::vector<KeyedEdge> edges = flood(2000, 1, 0.05);
       for (std::size_t i = 0; i < edges.size(); i += 3) {
         edges[i].atSeconds = i % 2 ? std::numeric_limits<double>::quiet_NaN()
                                    : std::numeric_limits<double>::infinity();
       }
       return edges;
     },
     400},
    {"ContactsBouncing",
     [] {
       std::vector<KeyedEdge> edges;
       double now = 1;
       for (int i = 0; i < 5000; ++i) {
         edges.push_back({i % 2 == 0, now});
         now += (i % 7 == 0) ? 0.0002 : (i % 5 == 0 ? 0 : 0.003);
       }
       return edges;
     },
     20},
};

class ReaderHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(ReaderHostile, StaysSoundAndReadsWhatFollows) {
  const HostileCase& c = GetParam();
  MorseReader reader(readerCodes(), seedAt(18));
  std::vector<KeyedEdge> hostile = c.edges();
  std::size_t characters = 0;
  double last = 1;
  auto sound = [&reader] {
    EXPECT_TRUE(std::isfinite(reader.unitSeconds()) && reader.unitSeconds() > 0)
        << reader.unitSeconds();
    EXPECT_FALSE(std::isnan(reader.nextDeadline()));
  };
  for (const KeyedEdge& e : hostile) {
    for (const ReadCharacter& r : reader.feed(e.down, e.atSeconds)) characters += r.text != " ";
    if (std::isfinite(e.atSeconds)) last = std::max(last, e.atSeconds);
  }
  if (hostile.size() % 2 == 1) reader.feed(false, last);
  sound();
  for (const ReadCharacter& r : reader.advance(last + 30)) characters += r.text != " ";
  EXPECT_LE(characters, c.mostCharacters);
  sound();
  // Then a sender at 18 wpm: after the first words, read as sent.
  std::string text = testing::randomText(200, 5);
  std::string read;
  for (const KeyedEdge& e : keyText(text, steady(18, 0.1))) {
    for (const ReadCharacter& r : reader.feed(e.down, last + 60 + e.atSeconds)) read += r.text;
  }
  for (const ReadCharacter& r : reader.flush()) read += r.text;
  sound();
  std::string tail = text.substr(text.size() / 2);
  tail = tail.substr(tail.find(' ') + 1);
  while (!read.empty() && read.back() == ' ') read.pop_back();
  ASSERT_GE(read.size(), tail.size());
  EXPECT_EQ(read.substr(read.size() - tail.size()), tail);
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderHostile, ::testing::ValuesIn(kHostileCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace landline

namespace landline {
namespace {

// The code list of a recording of these edges (-n open n ms, +n closed n ms), as the KOB
// format keeps it.
std::vector<int> codeListOf(const std::vector<KeyedEdge>& edges) {
  std::vector<int> list{-14517};
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    int ms = std::max(3, static_cast<int>(std::lround(
                             1000 * (edges[i + 1].atSeconds - edges[i].atSeconds))));
    list.push_back(edges[i].down ? ms : -ms);
  }
  list.push_back(std::max(3, static_cast<int>(std::lround(
                                 1000 * (edges.back().atSeconds - edges[edges.size() - 2].atSeconds)))));
  return list;
}

// Fists the reader was never tuned to, each from the trainer's 15 wpm: a speed drifting
// within the text, light and heavy fists that weight by a share of each element, and a
// recorded sender who stretches his letter and word spaces far beyond the profile's, read
// with the reader seeded from the recording's own marks and silences.
struct FistCase {
  const char* name;
  double fromWpm, toWpm;  // drifting evenly between
  double scale, stretch, jitter;
  bool seeded;
  double atLeast;     // in every class
  bool firstWordRead;  // the first word read as sent, word space and all
};
const FistCase kFistCases[] = {
    {"DriftingLightAt10", 12, 25, 0.85, 1, 0.1, false, 0.98, true},
    {"DriftingLightAt20", 12, 25, 0.85, 1, 0.2, false, 0.93, false},
    {"DriftingHeavyAt10", 12, 25, 1 / 0.85, 1, 0.1, false, 0.98, true},
    {"DriftingEvenAt10Slowing", 25, 12, 1, 1, 0.1, false, 0.98, true},
    {"RecordedSpacingSeeded", 13, 13, 1, 1.6, 0.1, true, 1.0, true},
    {"RecordedSpacingSeededAt20", 13, 13, 0.85, 1.6, 0.2, true, 0.95, false},
};

class ReaderFists : public ::testing::TestWithParam<FistCase> {};

TEST_P(ReaderFists, ReadsThem) {
  const FistCase& c = GetParam();
  std::string text = testing::randomText(400, 31);
  Fist fist;
  double from = c.fromWpm, to = c.toWpm;
  fist.wpm = [=](double at) { return from + (to - from) * at; };
  fist.scale = c.scale;
  fist.stretch = c.stretch;
  fist.jitter = c.jitter;
  fist.seed = 41;
  std::vector<KeyedEdge> edges = keyText(text, fist);
  MorseReader reader(readerCodes(), seedAt(15));
  if (c.seeded) reader.seedFromElements(codeListOf(edges));
  std::string read;
  for (const KeyedEdge& e : edges) {
    for (const ReadCharacter& r : reader.feed(e.down, e.atSeconds)) read += r.text;
  }
  for (const ReadCharacter& r : reader.flush()) read += r.text;
  while (!read.empty() && read.back() == ' ') read.pop_back();
  testing::Score s = testing::score(text, read);
  for (int k = 0; k < 6; ++k) {
    EXPECT_GE(s.share(static_cast<CharClass>(k)), c.atLeast)
        << testing::kClassNames[k] << "\nsent " << text << "\nread " << read;
  }
  if (c.firstWordRead) {
    std::string first = text.substr(0, text.find(' ') + 1);
    EXPECT_EQ(read.substr(0, first.size()), first) << read.substr(0, 80);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderFists, ::testing::ValuesIn(kFistCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The seed found in a recording: its letter and word spaces where it sends them, not where
// the profile has them; a break, a latch and a long rest count as no element.
TEST(MorseReader, SeedOfARecordingsElements) {
  Fist fist;
  fist.wpm = [](double) { return 13.0; };
  fist.stretch = 1.6;
  fist.jitter = 0.1;
  std::vector<int> list = codeListOf(keyText(testing::randomText(200, 3), fist));
  list.insert(list.begin() + 5, {-32767, 1, -40000, 2});
  ReaderSeed seed = seedOfElements(list, seedAt(15));
  double u = unitSeconds(13);
  EXPECT_NEAR(seed.dot / u, 1, 0.1);
  EXPECT_NEAR(seed.dash / u, 3, 0.3);
  EXPECT_NEAR(seed.elementGap / u, 1, 0.1);
  EXPECT_NEAR(seed.letterSpace / u, 6.4, 0.5);
  EXPECT_NEAR(seed.wordSpace / u, 12.8, 1.0);
  // Too little to tell: the fallback stays.
  ReaderSeed none = seedOfElements({-14517, 34, -51, 32}, seedAt(15));
  EXPECT_EQ(none.letterSpace, seedAt(15).letterSpace);
}

}  // namespace
}  // namespace landline

namespace landline {
namespace {

using testing::Tape;

// The recorded tape's lengths: dots of 30 to 35 ms, dashes 150 to 165, gaps about 50, letter
// spaces 230 to 245, word spaces 400 to 440.
const Tape kTape = {{30, 35}, {150, 165}, {45, 55}, {130, 150}, {230, 245}, {400, 440}};

// Senders unlike the start the reader is given: every character and word space read, the
// first word included. A tape whose gaps are nothing like the profile's, the reader started
// at 15 and at 20 wpm; fists whose letter and word spaces are stretched far; speeds from 5 to
// 40 wpm against a start at 15.
struct UnlikeCase {
  const char* name;
  std::function<std::vector<KeyedEdge>(const std::string&)> key;
  double startWpm;
};
Fist unlike(double wpm, double stretch, double scale, double jitter) {
  Fist f = steady(wpm, jitter);
  f.stretch = stretch;
  f.scale = scale;
  return f;
}
const UnlikeCase kUnlikeCases[] = {
    {"TapeFrom15", [](const std::string& t) { return testing::keyTape(t, kTape); }, 15},
    {"TapeFrom20", [](const std::string& t) { return testing::keyTape(t, kTape); }, 20},
    {"StretchedSpacing", [](const std::string& t) { return keyText(t, unlike(13, 1.6, 1, 0.1)); },
     15},
    {"FarStretchedLight",
     [](const std::string& t) { return keyText(t, unlike(18, 2.5, 0.7, 0.1)); }, 15},
    {"At5", [](const std::string& t) { return keyText(t, unlike(5, 1, 1, 0.1)); }, 15},
    {"At8", [](const std::string& t) { return keyText(t, unlike(8, 1, 1, 0.1)); }, 15},
    {"At25", [](const std::string& t) { return keyText(t, unlike(25, 1, 1, 0.05)); }, 15},
    {"At40Heavy", [](const std::string& t) { return keyText(t, unlike(40, 1, 1.15, 0.1)); }, 15},
};

class ReaderUnlike : public ::testing::TestWithParam<UnlikeCase> {};

TEST_P(ReaderUnlike, ReadsEveryWordFromTheFirst) {
  const UnlikeCase& c = GetParam();
  for (const std::string text : {"PA ON THE WIRE NOW", "CQ CQ DE W1AW K",
                                 "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234"}) {
    EXPECT_EQ(readEdges(c.key(text), seedAt(c.startWpm)), text);
  }
}

// And so on through a long sending of every character: the word spaces where they were sent
// and nowhere else.
TEST_P(ReaderUnlike, ReadsALongSending) {
  const UnlikeCase& c = GetParam();
  std::string text = testing::randomText(400, 77);
  std::string read = readEdges(c.key(text), seedAt(c.startWpm));
  testing::Score s = testing::score(text, read);
  for (int k = 0; k < 6; ++k) {
    EXPECT_GE(s.share(static_cast<CharClass>(k)), 0.95) << testing::kClassNames[k] << "\n" << read;
  }
  EXPECT_GE(s.spaceShare(), 0.98) << read;
  EXPECT_LE(s.spacesExtra, 3) << read;
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderUnlike, ::testing::ValuesIn(kUnlikeCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A wire's office seeded from its own first code list, as each office's reader is: CQ CQ at
// 25 wpm against a start at 15 is CQ CQ from the first word.
TEST(MorseReader, SeededOfficeReadsCqAt25) {
  std::vector<KeyedEdge> edges = keyText("CQ CQ DE W1AW K", unlike(25, 1, 1, 0.05));
  MorseReader reader(readerCodes(), seedAt(15));
  std::vector<int> first = codeListOf(edges);
  first.resize(24);
  reader.seedFromElements(first);
  std::string read;
  for (const KeyedEdge& e : edges) {
    for (const ReadCharacter& r : reader.feed(e.down, e.atSeconds)) read += r.text;
  }
  for (const ReadCharacter& r : reader.flush()) read += r.text;
  while (!read.empty() && read.back() == ' ') read.pop_back();
  EXPECT_EQ(read, "CQ CQ DE W1AW K");
}

// A dash held far longer than any code's element reads as the code its other marks and
// their order make, never #; # only where no code is near.
TEST(MorseReader, HeldDashReadsAsTheNearestCode) {
  Tape held = kTape;
  held.heldDashMs = 457;
  EXPECT_EQ(readEdges(testing::keyTape("AT A MAN", held), seedAt(15)), "AT A MAN");
  held.heldDashMs = 900;
  EXPECT_EQ(readEdges(testing::keyTape("THE END NOW", held), seedAt(15)), "THE END NOW");
  EXPECT_EQ(readEdges(testing::keyTape("PARIS BOX", held), seedAt(15)), "PARIS BOX");
  // PARIS, then N with its dash held ten units and B with its dash held eight.
  std::vector<double> units = {1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 1, 1, 3, 4, 1, 3, 1, 1, 1, 4,
                               1, 1, 1, 4, 1, 1, 1, 1, 1, 8, 10, 1, 1, 4, 8, 1, 1, 1, 1, 1, 1, 8};
  EXPECT_EQ(readEdges(unitsAt(18, units), seedAt(18)), "PARIS NB");
  // Eight dots are no code, held long or not.
  units.resize(30);
  for (int i = 0; i < 8; ++i) units.insert(units.end(), {1, 1});
  units.back() = 8;
  EXPECT_EQ(readEdges(unitsAt(18, units), seedAt(18)), "PARIS #");
}

}  // namespace
}  // namespace landline
