/*
 * Runs whole manual keyings of generated sending and checks the last screen and the fist record
 * they leave. FistRun does all its work in the constructor: it sets the choices, turns the text
 * into timed key edges, hands them over when the port is opened and makes one pass through the
 * menu. The tests then look just at the copied rows and the record in memory.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/standins/fake_modem_lines.hpp"
#include "console/standins/memory_progress_file.hpp"
#include "keying/fist_record.hpp"
#include "tools/hand_sending.hpp"
#include "tools/trainer_rig.hpp"
#include "tools/wire_peer.hpp"

namespace landline {
namespace {

using testing::TrainerRig;

// Manual keying (menu choice 6) of a text on a fake key, Esc 3 s after the last edge and a
// key 2 s later; the fist record in memory.
struct FistRun {
  // Declared first and so destroyed last: the fake wire below is built on this rig's clock.
  TrainerRig r;
  MemoryProgressFile fistFile;
  std::vector<std::string> rows;

  std::unique_ptr<FakeWire> wire;

  FistRun(const std::string& text, bool fistScreen, const std::string& appendError = "",
          bool onAWire = false) {
    fistFile.appendError = appendError;
    if (onAWire) {
      // Office LL on wire 11 of a fake wire whose server ACKs each CON.
      wire = std::make_unique<FakeWire>(r.h.clock);
      r.t.choices.wireNumber = 11;
      r.t.choices.officeId = "LL";
      r.h.m.setWire(wire.get());
      testing::answerConnects(*wire, r.h.clock);
    }
    r.dir.write("SEND1.TXT", "PARIS CQ\r\n");
    // Read-back is on in each run, so a run without the fist screen still shows its copy. Block
    // glyphs are off because the tests look for '#' in the histogram.
    r.t.choices.readBack = true;
    r.t.choices.fistScreen = fistScreen;
    r.t.choices.blockGlyphs = false;
    r.h.m.setFistFile(&fistFile);
    testing::Fist fist;
    fist.jitter = 0.05;
    std::vector<testing::KeyedEdge> edges = testing::keyText(text, fist);
    // The edges count from the start of the sending, so each is moved by the clock's time at the
    // opening. They are captured by copy because the rig keeps this function after the
    // constructor's locals are gone. The text must give at least one edge, or back() has nothing
    // to return.
    r.h.openPort = [this, edges](int) -> std::unique_ptr<ModemLines> {
      auto key = std::make_unique<FakeModemLines>(r.h.clock);
      double openedAt = r.h.clock.now;
      for (const testing::KeyedEdge& e : edges) {
        if (e.down) {
          key->closeAt(openedAt + e.atSeconds);
        } else {
          key->openAt(openedAt + e.atSeconds);
        }
      }
      r.h.terminal.pressAt(openedAt + edges.back().atSeconds + 3, keys::kEsc);
      r.h.terminal.pressAt(openedAt + edges.back().atSeconds + 5, "x");
      return key;
    };
    r.answer({"6", "", ""});
    EXPECT_EQ(r.pass(), "back");
    rows = r.h.rows();
    // The machine holds a bare pointer to the wire, which is destroyed before the rig, so it is
    // taken back here.
    r.h.m.setWire(nullptr);
  }
};

// On a wire the copy area is the wire's, and the fist is shown and recorded all the same.
TEST(FistScreen, OnAWireTheFistIsShownAsWell) {
  FistRun run("PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS", true, "", true);
  ASSERT_EQ(run.rows.size(), 25u);
  EXPECT_EQ(run.rows[0].rfind("  Your fist: 135 marks, 15.", 0), 0u) << run.rows[0];
}

// PARIS has 15 marks in this code, 14 dots and the dash of A, so nine words make 135 marks and 126
// dots. rfind(..., 0) can match at the start of a row alone, which leaves the decimals after "15."
// free.
TEST(FistScreen, AfterAKeyingOfAHundredMarksShowsTheFistAndRecordsItOnce) {
  FistRun run("PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS", true);  // 135 marks
  ASSERT_EQ(run.rows.size(), 25u);
  EXPECT_EQ(run.rows[0].rfind("  Your fist: 135 marks, 15.", 0), 0u) << run.rows[0];
  EXPECT_EQ(run.rows[3].rfind("  dot                     126    1.00", 0), 0u) << run.rows[3];
  EXPECT_EQ(run.rows[12].substr(0, 17), "  dot     |     #") << run.rows[12];  // under the 1
  EXPECT_EQ(run.rows[24], "Hit any key");
  EXPECT_EQ(run.fistFile.appends, 1);
  FistDays days;
  // The record is read back with its own reader, so the written and the read format are held to
  // each other. The header must count neither as a keying nor as a damaged line.
  ProgressLines lines([&](std::string_view line, bool whole) { days.addLine(line, whole); });
  lines.feed(run.fistFile.text);
  lines.finish();
  EXPECT_EQ(run.fistFile.text.rfind(std::string(kFistHeader) + "\n", 0), 0u) << run.fistFile.text;
  EXPECT_EQ(days.keyings, 1);
  EXPECT_EQ(days.skippedLines, 0);
  ASSERT_EQ(days.days.size(), 1u);
  EXPECT_NEAR(days.days.begin()->second.wpm, 15.0, 0.3);
}

TEST(FistScreen, ARecordThatCannotBeWrittenIsSaidOnTheScreen) {
  FistRun run("PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS", true,
              "/state/landline/fist.tsv: Permission denied");
  ASSERT_EQ(run.rows.size(), 25u);
  EXPECT_EQ(run.rows[23], "  Not recorded: /state/landline/fist.tsv: Permission denied");
  EXPECT_EQ(run.rows[24], "Hit any key");
  EXPECT_EQ(run.fistFile.text, "");
}

struct Short {
  const char* text;
  bool fistScreen;
  bool shown;
};

// The third case has 135 marks, enough for the record, but with the fist screen switched off
// nothing is recorded either.
TEST(FistScreen, FewMarksShowNothingAndOnlyAHundredAreRecorded) {
  const Short cases[] = {
      {"PARIS PARIS", true, true},  // 30 marks: shown, not recorded
      {"EE", true, false},          // 2 marks: nothing
      {"PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS", false, false},  // read-back alone
  };
  for (const Short& c : cases) {
    SCOPED_TRACE(c.text);
    FistRun run(c.text, c.fistScreen);
    ASSERT_EQ(run.rows.size(), 25u);
    EXPECT_EQ(run.rows[24] == "Hit any key", c.shown);
    if (!c.shown) {
      // Without the fist screen the copy stays where it was, so this row still begins with the
      // text's first two letters.
      EXPECT_EQ(run.rows[15].substr(0, 2), std::string(c.text).substr(0, 2));
    }
    EXPECT_EQ(run.fistFile.appends, 0);
  }
}

}  // namespace
}  // namespace landline
