/*
 * Checks how recomputeTiming turns a trainer's speeds and element profile into stored durations.
 * Each case goes through run, which loads a Trainer and recomputes; the result is compared bit for
 * bit with expectedTiming, a second derivation written here, and then loosely with closed
 * formulas. The remaining tests cover equal speeds, a character speed below the overall one, and
 * speeds that give no usable durations. A Trainer is reused from case to case, so settings and
 * durations left by one run are there when the next begins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tools/headless_machine.hpp"
#include "tools/trainer_setup.hpp"
#include "trainer/timing.hpp"
#include "trainer/trainer.hpp"

namespace landline {
namespace {

const float kStandardFactor = kStandardSpeedFactor;  // 1.229167

// All five arguments are floats, so a swapped pair still compiles; the order is dot, dash, long
// dash, extra long dash, element gap.
ElementProfile profileOf(float dot, float dash, float longDash, float extraLong, float elementGap) {
  ElementProfile p;
  p.dotUnits = dot;
  p.dashUnits = dash;
  p.longDashUnits = longDash;
  p.extraLongDashUnits = extraLong;
  p.elementGapUnits = elementGap;
  return p;
}

struct TimingCase {
  float charWpm, overallWpm, speedFactor;
  ElementProfile profile;
};

// Each field rounded to a single as it is stored, later fields built on the rounded ones.
Timing expectedTiming(const TimingCase& c) {
  // The single nearest 33.6587, widened to double. Writing the constant as a double would shift
  // the sums slightly and could break the exact comparisons.
  const double k = 33.6587f;
  // A character speed below the overall one counts as the overall one, as recomputeTiming raises
  // it.
  const double cw = std::max(c.charWpm, c.overallWpm), ow = c.overallWpm;
  Timing e;
  e.charSpacing = float((60 * cw - k * cw) / (cw * cw));
  e.overallSpacing = float((60 * cw - k * ow) / (cw * ow));
  // At 20/10 the spacings are about 1.317 and 4.317, so the stretch is about 3.278.
  e.spacingStretch = ow >= cw ? 1.0f : float(double(e.overallSpacing) / double(e.charSpacing));
  // At 20 wpm with the standard factor: 21.25 * 1.229167 / 20, about 1.306.
  e.unit = float(21.25 * double(c.speedFactor) / cw);
  // Only the part beyond one unit is kept: a 1.5 unit dot gives half a unit, a plain dot exactly
  // 0.
  e.markExtra = float((double(c.profile.dotUnits) - 1) * e.unit);
  e.gapExtra = float((double(c.profile.elementGapUnits) - 1) * e.unit);
  e.dashLength = float(double(c.profile.dashUnits) * e.unit);
  e.longDashLength = float(double(c.profile.longDashUnits) * e.unit);
  e.extraLongDashLength = float(double(c.profile.extraLongDashUnits) * e.unit);
  e.spacingUnit = float(double(e.unit) * e.spacingStretch);
  return e;
}

// Returns a copy of the durations, but the trainer keeps its settings, including a character speed
// that recomputeTiming raised.
Timing run(Trainer& t, const TimingCase& c) {
  t.settings.charWpm = c.charWpm;
  t.settings.overallWpm = c.overallWpm;
  t.settings.speedFactor = c.speedFactor;
  t.profile = c.profile;
  recomputeTiming(t);
  return t.timing;
}

TEST(RecomputeTiming, StoresEachStepAsASingle) {
  // The exact comparisons below rest on this literal rounding to this very single.
  ASSERT_EQ(std::bit_cast<std::uint32_t>(33.6587f), 0x4206A282u);
  testing::HeadlessMachine h;
  Trainer t(h.m);
  const ElementProfile shipped = profileOf(1, 3, 6, 9, 1);
  // Dot and gap differ from one unit here, so markExtra and gapExtra are not 0 as they are with
  // the shipped profile.
  const ElementProfile heavy = profileOf(1.5f, 3.25f, 5.5f, 8, 1.25f);
  const std::vector<TimingCase> cases = {
      {20, 20, kStandardFactor, shipped}, {20, 10, kStandardFactor, shipped},
      {13, 5, kStandardFactor, heavy},    {35, 18, 1.5f * kStandardFactor, heavy},
      {7.3f, 7.3f, 0.8f, heavy},          {18, 4.5f, kStandardFactor, shipped},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.charWpm << "/" << c.overallWpm << " x" << c.speedFactor);
    const Timing got = run(t, c);
    const Timing want = expectedTiming(c);
    EXPECT_EQ(got.charSpacing, want.charSpacing);
    EXPECT_EQ(got.overallSpacing, want.overallSpacing);
    EXPECT_EQ(got.spacingStretch, want.spacingStretch);
    EXPECT_EQ(got.unit, want.unit);
    EXPECT_EQ(got.markExtra, want.markExtra);
    EXPECT_EQ(got.gapExtra, want.gapExtra);
    EXPECT_EQ(got.dashLength, want.dashLength);
    EXPECT_EQ(got.longDashLength, want.longDashLength);
    EXPECT_EQ(got.extraLongDashLength, want.extraLongDashLength);
    EXPECT_EQ(got.spacingUnit, want.spacingUnit);

    // The closed forms the steps stand for.
    const double cw = c.charWpm, ow = c.overallWpm;
    const double unit = 21.25 * c.speedFactor / cw;
    // The overall spacing divided by the character spacing, with cw * cw cancelled out. It holds
    // because no case here has the overall speed above the character speed.
    const double stretch = (60 * cw / ow - 33.6587) / (60 - 33.6587);
    // Relative tolerances, since the stored singles have been rounded and these doubles have not.
    EXPECT_NEAR(got.unit, unit, unit * 1e-6);
    EXPECT_NEAR(got.spacingStretch, stretch, stretch * 1e-5);
    EXPECT_NEAR(got.spacingUnit, unit * stretch, unit * stretch * 1e-5);
    EXPECT_NEAR(got.unit + got.markExtra, c.profile.dotUnits * unit, unit * 1e-5);
    EXPECT_NEAR(got.unit + got.gapExtra, c.profile.elementGapUnits * unit, unit * 1e-5);
    if (c.overallWpm < c.charWpm) {
      EXPECT_GT(got.spacingStretch, 1.0f);
    }
  }
}

TEST(RecomputeTiming, EqualSpeedsDoNotStretch) {
  testing::HeadlessMachine h;
  Trainer t(h.m);
  for (float wpm : {1.0f, 5.0f, 7.3f, 13.0f, 20.0f, 33.3f, 60.0f, 99.9f}) {
    const Timing got = run(t, {wpm, wpm, kStandardFactor, profileOf(1, 3, 6, 9, 1)});
    // Exact equality on purpose: even speeds a single cannot hold exactly, such as 7.3, must give
    // a stretch of 1 with no rounding residue.
    EXPECT_EQ(got.spacingStretch, 1.0f) << wpm;
    EXPECT_EQ(got.spacingUnit, got.unit) << wpm;
    EXPECT_EQ(got.markExtra, 0.0f) << wpm;
    EXPECT_EQ(got.gapExtra, 0.0f) << wpm;
  }
}

TEST(RecomputeTiming, RaisesTheCharacterSpeedToTheOverallSpeedAndKeepsIt) {
  testing::HeadlessMachine h;
  Trainer t(h.m);
  const Timing got = run(t, {5, 12, kStandardFactor, profileOf(1, 3, 6, 9, 1)});
  EXPECT_EQ(t.settings.charWpm, 12.0f);
  EXPECT_EQ(t.settings.overallWpm, 12.0f);
  EXPECT_EQ(got.spacingStretch, 1.0f);
  EXPECT_EQ(got.unit, float(21.25 * double(kStandardFactor) / 12));
  // A later run sees the raised value.
  t.settings.overallWpm = 6;
  // Now 12/6: the character speed does not fall back to 5, so the spacing stretches to about
  // 3.278.
  recomputeTiming(t);
  EXPECT_EQ(t.settings.charWpm, 12.0f);
  EXPECT_GT(t.timing.spacingStretch, 1.0f);
}

TEST(RecomputeTiming, KeepsTheLastDurationsForSpeedsThatCannotTime) {
  testing::HeadlessMachine h;
  Trainer t(h.m);
  const TimingCase good{20, 10, kStandardFactor, profileOf(1, 3, 6, 9, 1)};
  const Timing before = run(t, good);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<TimingCase> bad = {
      {20, 0, kStandardFactor, good.profile},
      {20, -3, kStandardFactor, good.profile},
      {0, 0, kStandardFactor, good.profile},
      {-5, -5, kStandardFactor, good.profile},
      {20, 10, 0, good.profile},
      {20, 10, -1, good.profile},
      {nan, 10, kStandardFactor, good.profile},
      {20, nan, kStandardFactor, good.profile},
      {inf, 10, kStandardFactor, good.profile},
      {20, inf, kStandardFactor, good.profile},
      {20, 10, nan, good.profile},
      {20, 10, inf, good.profile},
  };
  for (const TimingCase& c : bad) {
    SCOPED_TRACE(::testing::Message() << c.charWpm << "/" << c.overallWpm << " x" << c.speedFactor);
    const Timing got = run(t, c);
    // Compared with the one good run before the loop, so the durations must survive all the bad
    // cases in a row, byte for byte.
    EXPECT_EQ(std::memcmp(&got, &before, sizeof got), 0);
    // A NaN never equals itself, so it is left out. For the others the speed must stay as entered:
    // with 20 and an infinite overall speed, 20 is not raised.
    if (!std::isnan(c.charWpm)) {
      EXPECT_EQ(t.settings.charWpm, c.charWpm);
    }
  }
  // A zero character speed under a usable overall speed is raised like any lower one.
  const Timing raised = run(t, {0, 8, kStandardFactor, good.profile});
  EXPECT_EQ(t.settings.charWpm, 8.0f);
  EXPECT_EQ(raised.spacingStretch, 1.0f);
  EXPECT_TRUE(std::isfinite(raised.unit));
}

}  // namespace
}  // namespace landline
