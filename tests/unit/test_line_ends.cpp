#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/profile_file.hpp"
#include "tools/trainer_rig.hpp"

namespace landline {
namespace {

using testing::TrainerRig;

// The same texts with each kind of line end: DOS (CR LF), old Macintosh (CR alone), Linux
// (LF alone), and the three mixed as an edited file has them. Every reader must see the
// same lines in all four.
struct LineEnds {
  const char* what;
  std::vector<std::string> ends;  // used in turn, one for each line end of a text
};

const LineEnds kLineEnds[] = {
    {"CR LF", {"\r\n"}},
    {"CR alone", {"\r"}},
    {"LF alone", {"\n"}},
    {"mixed", {"\n", "\r\n", "\r"}},
};

// The lines joined by the line ends, each used in turn, with one after the last line too.
std::string joined(const std::vector<std::string>& lines, const LineEnds& e) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + e.ends[i % e.ends.size()];
  return out;
}

TEST(LineEnds, EveryReaderEndsALineAtEachKindOfLineEnd) {
  for (const LineEnds& e : kLineEnds) {
    SCOPED_TRACE(e.what);

    // The element profile: numbers one per line and an empty line (a 0) among them.
    TrainerRig profile;
    profile.dir.write("A-ELE.DTA", joined({"1.25", "3", "6", "9", "1.5", "3.5", "4", "8", "",
                                           "2500 .12", "800", ".08", "2"},
                                          e));
    readElementProfile(profile.t);
    const ElementProfile& p = profile.t.profile;
    EXPECT_EQ((std::vector<float>{p.dotUnits, p.dashUnits, p.longDashUnits,
                                  p.extraLongDashUnits, p.elementGapUnits, p.internalSpaceUnits,
                                  p.letterGapUnits, p.wordGapUnits, p.clickDownHz,
                                  p.clickDownTicks, p.clickUpHz, p.clickUpTicks, p.keyPort}),
              (std::vector<float>{1.25f, 3, 6, 9, 1.5f, 3.5f, 4, 8, 0, 2500, 0.12f, 800, 0.08f}));

    // Send-text lines, an empty one among them.
    TrainerRig send;
    send.dir.write("SEND1.TXT", joined({"CQ CQ", "", "DE W1AW"}, e));
    send.h.m.openTextFile("SEND1.TXT");
    std::vector<std::string> lines;
    while (!send.h.m.atEndOfFile()) lines.push_back(send.h.m.readFileLine());
    EXPECT_EQ(lines, (std::vector<std::string>{"CQ CQ", "", "DE W1AW"}));

    // A practice file: each line end is a new line on the screen and a word gap in the
    // sound, so the words at the ends of the lines never run together.
    TrainerRig practice;
    practice.dir.write("P.TXT", joined({"ab cd", "ef gh", "ij"}, e));
    practice.answer({"4", "P.TXT", "", ""});
    EXPECT_EQ(practice.pass(), "back");
    EXPECT_EQ(practice.rows(5, 8), "AB CD|EF GH|IJ|");
    EXPECT_EQ(practice.sounds(), practice.soundsOf("AB CD EF GH IJ "));
  }
}

// Two line feeds are two line ends; a line feed right after a carriage return is part of it.
TEST(LineEnds, ALineFeedAfterACarriageReturnIsNoSecondLineEnd) {
  TrainerRig r;
  r.dir.write("P.TXT", "e\r\n\ne\n\r\ne");
  r.answer({"4", "P.TXT", "", ""});
  EXPECT_EQ(r.pass(), "back");
  EXPECT_EQ(r.rows(5, 10), "E||E||E|");
  EXPECT_EQ(r.sounds(), r.soundsOf("E  E  E"));
}

}  // namespace
}  // namespace landline
