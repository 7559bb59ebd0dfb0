/*
 * Checks the conversions between numbers and text: a single written out, values placed in a "#"
 * format, text read as a number, a double narrowed to a single or a single to an integer, and one
 * text item taken from a line. Each test walks a table of inputs and expected results, and prints
 * the input when a row fails, since the loop's line alone would not tell which row it was. Refusal
 * takes two forms here: an empty optional from toSingle and takeTextItem, and a thrown Failure
 * from roundToInteger on NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "console/failure.hpp"
#include "console/number_text.hpp"

namespace landline {
namespace {

TEST(NumberText, ConsoleNumberForm) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {750, " 750"},
      {-3, "-3"},
      {0.5f, " .5"},
      {12.5f, " 12.5"},
      {0.05f, " .05"},
      {0, " 0"},
      {15, " 15"},
      {1.229167f, " 1.229167"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {1234567, " 1234567"},
      {9999999.0f, " 9999999"},
      {12345678, " 1.234568E+07"},
      {12345665, " 1.234567E+07"},  // tie on the exact value: away from zero
      {1e7f, " 1E+07"},
      {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"},
      {1e-10f, " 1E-10"},
      {-1.5e20f, "-1.5E+20"},
      {3.4e38f, " 3.4E+38"},
      {1e-30f, " 1E-30"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.value;
}

TEST(NumberText, ElapsedTimeFormat) {
  // Each value rounded to its field's places on its exact decimal value, half away from
  // zero, and padded with blanks on the left; what does not fit is written in full after "%".
  struct Case {
    double minutes, seconds;
    const char* text;
  };
  const Case cases[] = {
      {3, 7.25, " 3: 7.3"},
      {0, 0.04, " 0: 0.0"},
      {1, 59.97, " 1:60.0"},  // no carry into the minutes
      {12, 34.3, "12:34.3"},
      {0, 5, " 0: 5.0"},
      {0, 0, " 0: 0.0"},
      // far below the last place
      {0, 0.0039, " 0: 0.0"},
      {0, 0.0004, " 0: 0.0"},
      {0, 1e-30, " 0: 0.0"},
      {0, 4.9e-324, " 0: 0.0"},
      // just below and above a rounding point
      {0, 0.0499, " 0: 0.0"},
      {0, 0.05, " 0: 0.1"},  // the double just above .05
      {0, 0.35, " 0: 0.3"},  // the double just below .35
      {0, 0.25, " 0: 0.3"},  // exactly half: away from zero
      {0, 9.949, " 0: 9.9"},
      {0, 9.96, " 0:10.0"},
      {0, 59.94, " 0:59.9"},
      {0, 59.95, " 0:60.0"},
      {0, 99.94, " 0:99.9"},
      {98.4, 0, "98: 0.0"},
      {99.5, 0, "%100: 0.0"},
      // negative values: the "-" takes a digit place; a value rounded to 0 has no sign
      {-1, -0.5, "-1:-0.5"},
      {-9, -9.94, "-9:-9.9"},
      {0, -0.04, " 0: 0.0"},
      {0, -0.0004, " 0: 0.0"},
      // values that do not fit
      {100, 1, "%100: 1.0"},
      {-10, 0, "%-10: 0.0"},
      {0, 99.95, " 0:%100.0"},
      {0, -10, " 0:%-10.0"},
      {0, 123456.78, " 0:%123456.8"},
  };
  for (const auto& c : cases) {
    // One format takes both values in order: the "##" before the colon gets the minutes, "##.#"
    // the seconds. So -9.94 fills its two leading places with "-9", while -10 needs three and gets
    // the "%".
    EXPECT_EQ(formatNumbers("##:##.#", {c.minutes, c.seconds}), c.text)
        << c.minutes << " " << c.seconds;
  }
  struct OtherCase {
    const char* format;
    double value;
    const char* text;
  };
  // Characters other than the field's own are copied through, as x and y are. With no place before
  // the point, 0.999 rounds to 1.00 and overflows, giving "%1.00".
  const OtherCase others[] = {
      {"x##y", 5, "x 5y"},        {".##", 0.256, ".26"}, {".##", 0.004, ".00"},
      {".##", 0.999, "%1.00"},    {"#.#", 0.25, "0.3"},  {"#.#", 0.04, "0.0"},
      {"###", 0.4, "  0"},        {"###", 0.5, "  1"},   {"#.###", 0.00049, "0.000"},
      {"#.###", 0.0005, "0.001"},
  };
  for (const auto& c : others) EXPECT_EQ(formatNumbers(c.format, {c.value}), c.text) << c.format;
}

// Blanks, tabs and line ends are skipped even between digits, so "1 2" is 12. Reading stops at the
// first character that cannot continue the number: "1.2.3" gives 1.2, "1E" drops its unfinished
// exponent, and "&o8" gives 0 because 8 is no octal digit.
TEST(NumberText, TextToNumber) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"1 2", 12},    {"12abc", 12},  {"abc", 0},       {"", 0},    {"-.5", -0.5},
      {"&H1F", 31},   {"&h1f", 31},   {"&O17", 15},     {"&o8", 0}, {" 1 . 5", 1.5},
      {"1e3", 1000},  {"1D2", 100},   {"2.5d-1", 0.25}, {"1E", 1},  {"1E+", 1},
      {"+7", 7},      {"1.2.3", 1.2}, {"-", 0},         {".", 0},   {"\t3\r\n4", 34},
      {"0.84", 0.84}, {"--1", 0},     {"1,5", 1},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(textToNumber(c.text), c.value) << c.text;
}

TEST(NumberText, ToSingleRefusesWhatASingleCannotHold) {
  const double maxSingle = std::numeric_limits<float>::max();
  struct Case {
    double value;
    std::optional<float> single;
  };
  // The nextafter row is the closest call: a plain cast to float would round it back to the
  // largest single, so the range has to be judged on the double.
  const Case cases[] = {
      {0.84, 0.84f},
      {3e38, 3e38f},
      {maxSingle, std::numeric_limits<float>::max()},
      {-maxSingle, -std::numeric_limits<float>::max()},
      {1e39, std::nullopt},
      {-1e39, std::nullopt},
      {std::nextafter(maxSingle, 1e300), std::nullopt},
      {textToNumber("1e400"), std::nullopt},  // beyond even a double
      {1e-50, 0.0f},                          // too small: zero
  };
  for (const auto& c : cases) EXPECT_EQ(toSingle(c.value), c.single) << c.value;
}

TEST(NumberText, RoundToIntegerTiesToEven) {
  struct Case {
    float value;
    int result;
  };
  // Values beyond the 16-bit range are held at its ends, so 40000 gives 32767.
  const Case cases[] = {{2.5f, 2},      {3.5f, 4},      {-2.5f, -2},     {-3.5f, -4},
                        {2.4f, 2},      {2.6f, 3},      {0.5f, 0},       {1.5f, 2},
                        {32767, 32767}, {40000, 32767}, {-40000, -32768}};
  for (const auto& c : cases) EXPECT_EQ(roundToInteger(c.value), c.result) << c.value;
  // NaN is neither above nor below a limit, so it has no end to be held at and throws instead.
  EXPECT_THROW(roundToInteger(std::nanf("")), Failure);
}

// A blank line is an empty item, not a refusal. A comma outside quotes refuses the line, as does
// text after a closing quote; a quote counts only at the start of the item, so ab"c is kept whole.
TEST(NumberText, TextItemOfALine) {
  struct Case {
    const char* line;
    std::optional<std::string> item;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  C ", "C"},
      {"\t x y ", "x y"},
      {"a,b", std::nullopt},
      {"1,5", std::nullopt},
      {"SEND1.TXT,X", std::nullopt},
      {"\"A,B\"", "A,B"},
      {"  \"A,B\"  ", "A,B"},
      {"\"A,B\"x", std::nullopt},
      {"\"\"", ""},
      {"\"open", "open"},
      {"a,", std::nullopt},
      {"ab\"c", "ab\"c"},
  };
  for (const auto& c : cases) EXPECT_EQ(takeTextItem(c.line), c.item) << c.line;
}

}  // namespace
}  // namespace landline
