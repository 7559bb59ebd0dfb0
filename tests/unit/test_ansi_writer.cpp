#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "console/cp437.hpp"
#include "console/screen.hpp"
#include "console/terminal/ansi_writer.hpp"

namespace landline {
namespace {

// The writer's output without its escape sequences: what the terminal prints.
std::string printed(const std::string& out) {
  static const std::regex csi("\x1b\\[[0-9;?]*[A-Za-z]");
  return std::regex_replace(out, csi, "");
}

TEST(AnsiWriter, FirstFrameClearsAndDrawsEverything) {
  ScreenState s;
  AnsiWriter w;
  std::string out = w.frame(s);
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_EQ(printed(out), std::string(80 * 25, ' '));
  EXPECT_EQ(out.substr(out.size() - 6), "\x1b[1;1H");  // the cursor where the model has it
}

TEST(AnsiWriter, SendsOnlyTheCellsThatChanged) {
  ScreenState s;
  AnsiWriter w;
  w.frame(s);
  EXPECT_EQ(w.frame(s), "");
  s.cells[2][9] = Cell{'X', 7, 0};
  s.cells[2][10] = Cell{'Y', 7, 0};
  s.cells[9][0] = Cell{'Z', 14, 1};
  s.cursorRow = 10;
  s.cursorColumn = 2;
  EXPECT_EQ(w.frame(s), "\x1b[3;10H\x1b[0;37;40mXY\x1b[10;1H\x1b[0;93;44mZ\x1b[10;2H");
  EXPECT_EQ(w.frame(s), "");
  s.cursorColumn = 5;  // only the cursor moved
  EXPECT_EQ(w.frame(s), "\x1b[10;5H");
}

// Until a colour is set the screen is in the console's own colours, which on a terminal are
// its default colours: a light-themed terminal stays light. Cells written after a colour was
// set are in that colour, grey on black included; the older ones keep the terminal's.
TEST(AnsiWriter, TheConsoleColoursAreTheTerminalsDefaults) {
  ScreenState s;
  s.printText("AB", false);
  AnsiWriter w;
  std::string first = w.frame(s);
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[2J\x1b[1;1H\x1b[0mAB", 0), 0u);
  EXPECT_EQ(first.find("\x1b[0;"), std::string::npos);  // no PC colour anywhere
  s.setColors(7, 0);
  s.printText("C", false);
  EXPECT_EQ(w.frame(s), "\x1b[1;3H\x1b[0;37;40mC\x1b[1;4H");
  s.clearRegion();  // cleared in the colours set
  EXPECT_EQ(w.frame(s).find("\x1b[0m"), std::string::npos);
}

TEST(AnsiWriter, InvalidateRedrawsInFull) {
  ScreenState s;
  s.printText("hello", false);
  AnsiWriter w;
  w.frame(s);
  w.invalidate();
  std::string out = w.frame(s);
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_EQ(printed(out).substr(0, 5), "hello");
  EXPECT_EQ(printed(out).size(), 80u * 25u);
}

TEST(AnsiWriter, PcColoursAndBlink) {
  struct {
    int fg, bg;
    const char* sgr;
  } cases[] = {
      {7, 0, "\x1b[0;37;40m"},    {7, 1, "\x1b[0;37;44m"},  {16, 7, "\x1b[0;5;30;47m"},
      {1, 2, "\x1b[0;34;42m"},    {3, 4, "\x1b[0;36;41m"},  {5, 6, "\x1b[0;35;43m"},
      {8, 0, "\x1b[0;90;40m"},    {12, 3, "\x1b[0;91;46m"}, {14, 5, "\x1b[0;93;45m"},
      {15, 9, "\x1b[0;97;44m"},   {6, 15, "\x1b[0;33;47m"}, {31, 8, "\x1b[0;5;97;40m"},
      {20, 0, "\x1b[0;5;31;40m"},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiWriter::sgr(c.fg, c.bg), c.sgr) << c.fg << "/" << c.bg;
}

TEST(AnsiWriter, EveryCodeIsDrawnAsItsGlyph) {
  ScreenState s;
  std::string expected;
  for (int code = 0; code < 256; ++code) {
    int row = code / 80 + 1, column = code % 80 + 1;
    s.cells[row - 1][column - 1] = Cell{static_cast<std::uint8_t>(code), 7, 0};
  }
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) expected += cp437::toUtf8(s.cell(r, c).code);
  }
  AnsiWriter w;
  std::string text = printed(w.frame(s));
  EXPECT_EQ(text, expected);
  for (unsigned char b : text)
    EXPECT_TRUE(b >= 0x20 && b != 0x7f) << int(b);  // no C0 control, no DEL
  EXPECT_EQ(text.substr(0, 1 + 3 * 3), " \u263A\u263B\u2665");
}

TEST(AnsiWriter, CursorAtThePendingColumnShowsInColumn80) {
  ScreenState s;
  s.printText(std::string(80, 'x'), false);
  ASSERT_EQ(s.cursorColumn, ScreenState::kPendingColumn);
  AnsiWriter w;
  std::string out = w.frame(s);
  EXPECT_EQ(out.substr(out.size() - 7), "\x1b[1;80H");
}

TEST(Cp437, GlyphsOfTheControlAndHighCodes) {
  struct {
    int code;
    char32_t glyph;
  } cases[] = {
      {0, U' '},        {1, U'\u263A'},   {7, U'\u2022'},   {8, U'\u25D8'},   {10, U'\u25D9'},
      {13, U'\u266A'},  {24, U'\u2191'},  {25, U'\u2193'},  {27, U'\u2190'},  {31, U'\u25BC'},
      {65, U'A'},       {127, U'\u2302'}, {128, U'\u00C7'}, {155, U'\u00A2'}, {176, U'\u2591'},
      {196, U'\u2500'}, {219, U'\u2588'}, {224, U'\u03B1'}, {225, U'\u00DF'}, {254, U'\u25A0'},
      {255, U'\u00A0'},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cp437::toUnicode(static_cast<std::uint8_t>(c.code)), c.glyph) << c.code;
}

TEST(Cp437, DistinctGlyphsAndAReverseMapForKeys) {
  std::set<char32_t> glyphs;
  for (int code = 1; code < 256; ++code) {
    char32_t g = cp437::toUnicode(static_cast<std::uint8_t>(code));
    EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << code;  // never a control
    glyphs.insert(g);
    bool isKey = (code >= 32 && code < 127) || code >= 128;
    EXPECT_EQ(cp437::fromUnicode(g), isKey ? code : -1) << code;
  }
  EXPECT_EQ(glyphs.size(), 255u);
  EXPECT_EQ(cp437::fromUnicode(U'\u20AC'), -1);  // the euro sign has no code
}

TEST(SizeNotice, WrapsToANarrowTerminal) {
  std::string out = sizeNotice(30, 10);
  EXPECT_NE(out.find("at least 80x25"), std::string::npos);
  EXPECT_NE(out.find("Ctrl-C"), std::string::npos);  // how to quit from it
  EXPECT_NE(out.find("quit"), std::string::npos);
  EXPECT_NE(out.find("\x1b[1;1Hlandline needs a terminal of\x1b[2;1H"), std::string::npos);
  EXPECT_NE(out.find("\x1b[3;1H"), std::string::npos);  // took more than two lines
}

}  // namespace
}  // namespace landline
