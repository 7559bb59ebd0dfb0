#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "console/keyboard.hpp"
#include "sound/sender.hpp"
#include "tools/headless_machine.hpp"
#include "tools/heard.hpp"
#include "tools/trainer_setup.hpp"
#include "trainer/timing.hpp"
#include "trainer/trainer.hpp"

namespace landline {
namespace {

using Entry = ClockedSink::Entry;
constexpr int kSilent = 32767;

using testing::Heard;

// The trainer on a headless machine, with a profile whose every factor shows in the sums.
struct SenderRig {
  testing::HeadlessMachine h;
  Trainer t{h.m};

  SenderRig() {
    testing::standardSetUp(t);
    t.profile = {1.5f, 3, 6, 9, 1.25f, 3, 4, 8, 1200.5f, 0.1f, 899.5f, 0.125f, 1};
    t.settings.charWpm = 20;
    t.settings.overallWpm = 13;
    t.settings.toneHz = 750.5f;  // handed over as 750: nearest, ties to even
    t.silentHz = kSilent;
    recomputeTiming(t);
    h.m.setPrintRegion(5, 14);  // the text area of a practice, as sendCode finds it
  }

  void send(int codeIndex) {
    t.practice.currentIndex = static_cast<float>(codeIndex);
    sendCode(t);
  }
  // Sends a code that the table does not hold, through an entry borrowed for it.
  void sendCustom(const std::string& code) {
    t.codes.entries[53].codeString = code;
    send(53);
  }

  std::vector<Heard> sounds() const { return testing::heardIn(h.sound); }
};

float sum(double a, double b) {
  return static_cast<float>(a + b);
}

// What each symbol hands to the speaker, written out from the timing fields.
std::vector<Heard> expectedSounds(const Trainer& t, const std::string& code, bool clicks) {
  const Timing& tm = t.timing;
  const ElementProfile& p = t.profile;
  const double bothClicks = double(p.clickDownTicks) + p.clickUpTicks;
  std::vector<Heard> out;
  auto mark = [&](double toneTicks, double between) {
    if (clicks) {
      out.push_back({1200, p.clickDownTicks});
      out.push_back({kSilent, float(between)});
      out.push_back({900, p.clickUpTicks});
    } else {
      out.push_back({750, float(toneTicks)});
    }
    out.push_back({kSilent, sum(tm.unit, tm.gapExtra)});
  };
  for (char c : code) {
    if (c == '.') mark(sum(tm.unit, tm.markExtra), (tm.unit - bothClicks) + tm.markExtra);
    if (c == '-')
      mark(sum(tm.dashLength, tm.markExtra), (tm.dashLength - bothClicks) + tm.markExtra);
    if (c == '=') mark(tm.longDashLength, tm.longDashLength - bothClicks);
    if (c == '_') mark(tm.extraLongDashLength, tm.extraLongDashLength - bothClicks);
    if (c == ' ') out.push_back({kSilent, float(double(p.internalSpaceUnits) * tm.unit - tm.unit)});
  }
  out.push_back({kSilent, float((double(tm.spacingUnit) - tm.unit) +
                                (double(p.letterGapUnits) - 1) * tm.spacingUnit)});
  return out;
}

TEST(Sender, HandsEverySymbolToTheSpeakerInToneAndClickMode) {
  struct Case {
    std::string code;
    float clickMode;
  };
  const std::vector<Case> cases = {
      {".-=_ .x", 0}, {".-=_ .x", 1}, {".-=_ .x", -2.5f}, {"", 0}, {" ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code \"" + c.code + "\" clickMode " + std::to_string(c.clickMode));
    SenderRig rig;
    rig.t.settings.clickMode = c.clickMode;
    rig.sendCustom(c.code);
    EXPECT_EQ(rig.sounds(), expectedSounds(rig.t, c.code, c.clickMode != 0));
  }
  // The shipped characters with long dashes: L is one long dash, zero one extra-long dash.
  SenderRig rig;
  rig.send(11);
  rig.send(26);
  const std::vector<Heard> l = expectedSounds(rig.t, "=", false),
                           zero = expectedSounds(rig.t, "_", false);
  std::vector<Heard> both = l;
  both.insert(both.end(), zero.begin(), zero.end());
  EXPECT_EQ(rig.sounds(), both);
  // In tone mode a dot lasts dotUnits units and a dash dashUnits + dotUnits - 1.
  EXPECT_NEAR(rig.t.timing.unit + rig.t.timing.markExtra, 1.5 * rig.t.timing.unit, 1e-5);
  EXPECT_NEAR(rig.t.timing.dashLength + rig.t.timing.markExtra, 3.5 * rig.t.timing.unit, 1e-5);
}

// The silences between the tones as the listener hears them, in clock ticks.
std::vector<double> heardGapsTicks(const std::vector<Entry>& log) {
  std::vector<double> gaps;
  double lastToneEnd = -1;
  for (const Entry& e : log) {
    if (e.kind != Entry::Kind::Sound || e.segment.frequencyHz == kSilent) continue;
    if (lastToneEnd >= 0)
      gaps.push_back((e.startSeconds - lastToneEnd) / kSpeakerPeriodSeconds / 33);
    lastToneEnd = e.startSeconds + e.segment.periods * kSpeakerPeriodSeconds;
  }
  return gaps;
}

TEST(Sender, ListenerHearsElementInternalLetterAndWordGaps) {
  SenderRig rig;
  rig.send(2);  // C: .. .
  wordGap(rig.t);
  rig.send(0);  // A: .-
  rig.send(4);  // E: .
  const double u = rig.t.timing.unit, su = rig.t.timing.spacingUnit;
  const ElementProfile& p = rig.t.profile;
  const double element = p.elementGapUnits * u;
  const double internal = (p.elementGapUnits + p.internalSpaceUnits - 1) * u;
  const double word = (p.elementGapUnits - 1) * u + p.wordGapUnits * su;
  const double letter = (p.elementGapUnits - 1) * u + p.letterGapUnits * su;
  const std::vector<double> want = {element, internal, word, element, letter};
  const std::vector<int> silences = {1, 2, 3, 1, 2};
  const std::vector<double> got = heardGapsTicks(rig.h.sound.log);
  ASSERT_EQ(got.size(), want.size());
  // Each silence is played to the nearest 1/22 tick in whole speaker periods: within 0.04 tick.
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i], want[i], 0.04 * silences[i]) << "gap " << i;
  }
  for (const Entry& e : rig.h.sound.log) {
    EXPECT_EQ(e.kind, Entry::Kind::Sound);
    if (&e != &rig.h.sound.log.front()) {
      EXPECT_TRUE(e.joined);
    }
  }
}

TEST(Sender, ZeroInternalSpaceAndWordGapStopTheGapInProgress) {
  SenderRig rig;
  rig.t.profile.internalSpaceUnits = 1;
  rig.t.profile.wordGapUnits = rig.t.profile.letterGapUnits;
  rig.send(2);  // C: .. .
  wordGap(rig.t);
  rig.send(4);  // E
  const std::vector<Entry>& log = rig.h.sound.log;
  // tone gap tone gap STOP tone gap letter STOP tone gap letter
  const std::vector<bool> stops = {false, false, false, false, true,  false,
                                   false, false, true,  false, false, false};
  ASSERT_EQ(log.size(), stops.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].kind == Entry::Kind::Stop, stops[i]) << "entry " << i;
    if (!stops[i]) continue;
    // The gap before the stop is cut, and the next mark follows without a pause.
    const Entry& cut = log[i - 1];
    EXPECT_LT(log[i].startSeconds, cut.startSeconds + cut.segment.periods * kSpeakerPeriodSeconds);
    EXPECT_EQ(log[i + 1].segment.frequencyHz, 750);
    EXPECT_DOUBLE_EQ(log[i + 1].startSeconds, log[i].startSeconds);
  }
}

TEST(Sender, LeavesOutSilencesThatComeOutBelowZero) {
  SenderRig rig;
  rig.t.settings.clickMode = 1;
  rig.t.profile.clickDownTicks = 1;  // both clicks longer than a dot of 1.5 units at 20 wpm
  rig.t.profile.clickUpTicks = 1;
  rig.t.profile.internalSpaceUnits = 0.5f;
  rig.t.profile.letterGapUnits = 0.25f;
  rig.t.settings.overallWpm = 20;
  recomputeTiming(rig.t);
  ASSERT_LT(rig.t.timing.unit + rig.t.timing.markExtra, 2.0f);
  rig.send(2);  // C: .. .
  rig.send(1);  // B: -...
  const float gap = sum(rig.t.timing.unit, rig.t.timing.gapExtra);
  const Heard down{1200, 1}, up{900, 1}, elementGap{kSilent, gap};
  const Heard dashBetween{kSilent, float((rig.t.timing.dashLength - 2.0) + rig.t.timing.markExtra)};
  const std::vector<Heard> want = {
      down, up,          elementGap, down,       up,   elementGap, down,
      up,   elementGap,  // C
      down, dashBetween, up,         elementGap, down, up,         elementGap,
      down, up,          elementGap, down,       up,   elementGap,  // B
  };
  EXPECT_EQ(rig.sounds(), want);
  for (const Entry& e : rig.h.sound.log) EXPECT_EQ(e.kind, Entry::Kind::Sound);
}

TEST(Sender, LiveKeysChangeTheNextMarkInsideACharacter) {
  SenderRig rig;
  rig.h.m.bindFunctionKey(2, [&] { rig.t.settings.toneHz += 100; });
  rig.h.m.enableFunctionKey(2);
  rig.h.m.bindFunctionKey(1, [&] { rig.t.settings.clickMode = 1; });
  rig.h.m.enableFunctionKey(1);
  // B is a dash and three dots: the dash sounds 0 to 0.26 s, its gap to 0.35, the first dot
  // to 0.46, its gap to 0.56, the second dot to 0.67. F2 comes during the dash, F1 during the
  // second dot: each is serviced once the gap after that mark has been handed over.
  rig.h.terminal.pressAt(0.05, keys::function(2));
  rig.h.terminal.pressAt(0.60, keys::function(1));
  rig.send(1);
  std::vector<int> pitches;
  for (const Heard& s : rig.sounds()) {
    if (s.frequencyHz != kSilent) pitches.push_back(s.frequencyHz);
  }
  EXPECT_EQ(pitches, (std::vector<int>{750, 850, 850, 1200, 900}));
}

}  // namespace
}  // namespace landline

namespace landline {
namespace {

TEST(Sender, AnIndexOutsideTheTableIsAnIllegalFunctionCall) {
  for (float index : {-1.0f, 54.0f, 1e6f}) {
    SenderRig r;
    r.t.practice.currentIndex = index;
    EXPECT_EQ(testing::failureOf([&] { sendCode(r.t); }), "Illegal function call") << index;
    EXPECT_TRUE(r.h.sound.log.empty());
  }
}

}  // namespace
}  // namespace landline
