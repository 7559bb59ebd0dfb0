#pragma once

#include <vector>

#include "app/profile_file.hpp"
#include "app/startup.hpp"
#include "trainer/code_table.hpp"
#include "trainer/trainer.hpp"

namespace landline::testing {

// The element profile shipped in data/A-ELE.DTA, for a trainer that does not read the file.
inline constexpr ElementProfile kShippedProfile = {1, 3, 6, 9, 1, 3, 4, 8, 2500, 0.12f, 800, 0.08f, 1};

// The trainer as start-up leaves it after Enter at its three questions: the code table, the
// shipped profile, the standard speed factor, tone mode and the menu's first defaults.
inline void standardSetUp(Trainer& t) {
  loadCodeTable(t);
  t.profile = kShippedProfile;
  t.settings.speedFactor = kStandardSpeedFactor;
  // Not = "T", which GCC 12 inlined takes for an overlapping copy (-Wrestrict).
  t.settings.toneClickAnswer.assign(1, 'T');
  t.settings.clickMode = 0;
  setDefaults(t);
}

// The thirteen numbers of a profile, in the order of the file.
inline std::vector<float> fieldsOf(const ElementProfile& p) {
  return {p.dotUnits,        p.dashUnits,          p.longDashUnits,  p.extraLongDashUnits,
          p.elementGapUnits, p.internalSpaceUnits, p.letterGapUnits, p.wordGapUnits,
          p.clickDownHz,     p.clickDownTicks,     p.clickUpHz,      p.clickUpTicks,
          p.keyPort};
}

}  // namespace landline::testing
