/*
 * Checks that a character leads to its American Morse code: lookupChar gives the form to print and
 * an index, and loadCodeTable fills the entries that the index points into. The two must agree on
 * the order of entries, so the table test reads each entry, compares it with the chart, and then
 * looks its character up again. A change of order in one of them alone makes that test fail.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/headless_machine.hpp"
#include "trainer/code_table.hpp"
#include "trainer/trainer.hpp"

namespace landline {
namespace {

// The codeIndex is a place in the table's entries, or noCode for a character that has no code.
struct LookupCase {
  std::string ch;
  std::string printed;
  int codeIndex;
};

TEST(LookupChar, MapsEveryKindOfCharacter) {
  // Letters take 0 to 25 with lower case folded to upper, digits 26 to 35 and punctuation 36 to
  // 52. A character without a code keeps its own printed form, and an empty string is accepted and
  // stays empty.
  const std::vector<LookupCase> cases = {
      {"A", "A", 0},      {"Z", "Z", 25},           {"a", "A", 0},
      {"z", "Z", 25},     {"m", "M", 12},           {"Q", "Q", 16},
      {"0", "0", 26},     {"9", "9", 35},           {"5", "5", 31},
      {".", ".", 36},     {",", ",", 37},           {"?", "?", 38},
      {"/", "/", 39},     {":", ":", 40},           {"'", "'", 41},
      {"-", "-", 42},     {"(", "(", 43},           {")", ")", 44},
      {";", ";", 45},     {"&", "&", 46},           {"!", "!", 47},
      {"=", "=", 48},     {"$", "$", 49},           {"+", "+", 50},
      {"*", "*", 51},     {"\"", "\"", 52},         {"@", "@", noCode},
      {"[", "[", noCode}, {"`", "`", noCode},       {"{", "{", noCode},
      {"", "", noCode},   {"\xE1", "\xE1", noCode}, {"\x80", "\x80", noCode},
      {"#", "#", noCode}, {"%", "%", noCode},       {"\t", "\t", noCode},
      {" ", " ", noCode}, {"\r", "\r", noCode},     {"\x1b", "\x1b", noCode},
  };
  for (const LookupCase& c : cases) {
    LookupResult r = lookupChar(c.ch);
    // The cast shows a byte such as 0xE1 as 225 even where char is signed, which leaves -1 free to
    // mean the empty string.
    EXPECT_EQ(r.printed, c.printed) << "char code " << (c.ch.empty() ? -1 : (unsigned char)c.ch[0]);
    EXPECT_EQ(r.codeIndex, c.codeIndex)
        << "char code " << (c.ch.empty() ? -1 : (unsigned char)c.ch[0]);
  }
}

// American Morse as a telegrapher's chart lists it, written out here on its own:
// character, then its code ("=" long dash, "_" extra-long dash, blank internal space).
const char* const kChart =
    "A .-|B -...|C .. .|D -..|E .|F .-.|G --.|H ....|I ..|J -.-.|K -.-|L =|M --|N -.|O . .|"
    "P .....|Q ..-.|R . ..|S ...|T -|U ..-|V ...-|W .--|X .-..|Y .. ..|Z ... .|"
    "0 _|1 .--.|2 ..-..|3 ...-.|4 ....-|5 ---|6 ......|7 --..|8 -....|9 -..-|"
    ". ..--..|, .-.-|? -..-.|/ ..- -|: -.- . .|' ..-. .-..|- .... .-..|( ..... -.|"
    ") ..... .. ..|; ... ..|& . ...|! ---.|= ----|$ ... .-..|+ .-.-.|* ...-.-|"
    "\" ..-. -.|\" ..-. -.-.";

TEST(CodeTable, HoldsTheAmericanMorseCodes) {
  testing::HeadlessMachine h;
  Trainer t(h.m);
  loadCodeTable(t);
  // A list of pairs, not a map, because order matters and the quote has two entries.
  std::vector<std::pair<std::string, std::string>> chart;
  std::stringstream in(kChart);
  // Items are cut at the bar, then into the first character and what follows the blank: "C .. ."
  // gives "C" and ".. .", its internal space kept.
  for (std::string item; std::getline(in, item, '|');)
    chart.emplace_back(item.substr(0, 1), item.substr(2));
  ASSERT_EQ(chart.size(), 54u);
  for (int i = 0; i < CodeTable::kEntries; ++i) {
    const CodeEntry& e = t.codes.entries[i];
    EXPECT_EQ(e.displayChar, chart[i].first) << "entry " << i;
    EXPECT_EQ(e.codeString, chart[i].second) << "entry " << i;
    // A code begins and ends with a mark and holds single internal spaces only.
    ASSERT_FALSE(e.codeString.empty());
    EXPECT_NE(e.codeString.front(), ' ');
    EXPECT_NE(e.codeString.back(), ' ');
    EXPECT_EQ(e.codeString.find("  "), std::string::npos);
    // Only the four marks and the blank may occur, since the chart uses no other symbol.
    EXPECT_EQ(e.codeString.find_first_not_of(".-=_ "), std::string::npos);
    EXPECT_LE(e.codeString.size(), 11u);
    // Every character the lookup gives an index prints as that entry, except the second quote.
    if (i < 53) {
      EXPECT_EQ(lookupChar(e.displayChar).codeIndex, i) << "entry " << i;
    }
  }
  // Entry 44 is ")", whose "..... .. .." has 5 + 1 + 2 + 1 + 2 = 11 characters and so reaches the
  // limit tested above.
  EXPECT_EQ(t.codes.entries[44].codeString.size(), 11u);
  for (char k : std::string("KMRSUAPTLOWI.NJEF0Y,VG5/Q9ZH38B?427C1D6X=*+")) {
    EXPECT_NE(lookupChar(std::string(1, k)).codeIndex, noCode) << k;
  }
}

}  // namespace
}  // namespace landline
