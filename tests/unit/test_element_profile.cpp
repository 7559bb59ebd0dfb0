#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/profile_file.hpp"
#include "console/failure.hpp"
#include "tools/headless_machine.hpp"
#include "tools/scratch_dir.hpp"
#include "tools/trainer_setup.hpp"
#include "trainer/trainer.hpp"

namespace landline {
namespace {

namespace fs = std::filesystem;

using testing::fieldsOf;

// Each test runs in a fresh folder, where the program looks for A-ELE.DTA.
class ElementProfileTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& bytes) { scratch.write(name, bytes); }
  std::string failureOfReading() {
    return testing::failureOf([&] { readElementProfile(t); });
  }

  testing::ScratchDir scratch;
  testing::HeadlessMachine h;
  Trainer t{h.m};
};

// Every field distinct, so that a field read into the wrong place shows.
const std::vector<float> kValues = {1.25f, 3, 6, 9, 1.5f, 3.5f, 4, 8, 2500, 0.12f, 800, 0.08f, 2};

TEST_F(ElementProfileTest, LayoutOfTheFileDoesNotMatter) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"one per line",
       "1.25\r\n3\r\n6\r\n9\r\n1.5\r\n3.5\r\n4\r\n8\r\n2500\r\n.12\r\n800\r\n.08\r\n2\r\n"},
      {"one line, commas", "1.25,3,6,9,1.5,3.5,4,8,2500,.12,800,.08,2"},
      {"mixed, blanks and exponents",
       "1.25 3 6 9\r\n 1.5, 3.5 ,4,8\r\n2.5E3 1.2e-1\r\n800\r\n0.08 +2"},
      {"text after the 13th number",
       "1.25,3,6,9,1.5,3.5,4,8,2500,.12,800,.08,2,14\r\nmy sounder\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("A-ELE.DTA", c.bytes);
    t.profile = {};
    readElementProfile(t);
    EXPECT_EQ(fieldsOf(t.profile), kValues);
    EXPECT_FALSE(h.file().isOpen());
  }
}

TEST_F(ElementProfileTest, TwelveNumbersArePastTheEnd) {
  write("A-ELE.DTA", "1\r\n3\r\n6\r\n9\r\n1\r\n3\r\n4\r\n8\r\n2500\r\n.12\r\n800\r\n.08\r\n");
  EXPECT_EQ(failureOfReading(), "Input past end of file");
}

TEST_F(ElementProfileTest, MissingFileIsNotFound) {
  write("A-ELE.DTA.bak", "1,3,6,9,1,3,4,8,2500,.12,800,.08,1");
  EXPECT_EQ(failureOfReading(), "File not found");
}

TEST_F(ElementProfileTest, LowerCaseNameIsFound) {
  write("a-ele.dta", "1.25,3,6,9,1.5,3.5,4,8,2500,.12,800,.08,2");
  readElementProfile(t);
  EXPECT_EQ(fieldsOf(t.profile), kValues);
}

// The shipped profile: the standard American Morse lengths, clicks the speaker can play
// (at least 1/22 tick each) that together fit inside a dot at 50 wpm, and port 1.
TEST_F(ElementProfileTest, ShippedProfile) {
  fs::path shipped = fs::path(__FILE__).parent_path() / ".." / ".." / "data" / "A-ELE.DTA";
  ASSERT_TRUE(fs::exists(shipped)) << shipped;
  fs::copy_file(shipped, "A-ELE.DTA");
  readElementProfile(t);
  const ElementProfile& p = t.profile;
  EXPECT_EQ(fieldsOf(p), (std::vector<float>{1, 3, 6, 9, 1, 3, 4, 8, 2500, 0.12f, 800, 0.08f, 1}));
  EXPECT_EQ(fieldsOf(p), fieldsOf(testing::kShippedProfile));  // what the test kit stands in with
  EXPECT_GE(p.clickDownTicks, 1.0f / 22);
  EXPECT_GE(p.clickUpTicks, 1.0f / 22);
  EXPECT_LT(p.clickDownTicks + p.clickUpTicks, 21.25f * 1.229167f / 50);
  EXPECT_GT(p.clickDownHz, p.clickUpHz);  // the sharp down-click above the softer up-click
}

}  // namespace
}  // namespace landline
