#include "trainer/timing.hpp"

#include <bit>
#include <cmath>

#include "console/speaker.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

// The constants are singles; each step is worked out in double and stored as a single.
constexpr double kSecondsPerMinute = 60.0f;
constexpr double kCharPartOfWord = std::bit_cast<float>(0x4206A282u);  // 33.6587
constexpr double kTicksPerUnitAtOneWpm = 21.25f;
constexpr double kOne = 1.0f;

bool usable(float value) {
  return std::isfinite(value) && value > 0;
}

}  // namespace

void recomputeTiming(Trainer& t) {
  Settings& s = t.settings;
  const ElementProfile& p = t.profile;
  Timing& tm = t.timing;

  // A speed or speed factor that is not a positive number times nothing: the durations of
  // the last usable speeds stay in effect, and the settings are left as they are.
  if (!usable(s.overallWpm) || !usable(s.speedFactor)) return;
  if (s.charWpm < s.overallWpm) s.charWpm = s.overallWpm;
  if (!usable(s.charWpm)) return;

  const double cw = s.charWpm;
  const double ow = s.overallWpm;
  tm.charSpacing = static_cast<float>((kSecondsPerMinute * cw - kCharPartOfWord * cw) / (cw * cw));
  tm.overallSpacing =
      static_cast<float>((kSecondsPerMinute * cw - kCharPartOfWord * ow) / (cw * ow));
  tm.spacingStretch = static_cast<float>(static_cast<double>(tm.overallSpacing) / tm.charSpacing);
  // Equal speeds must not stretch at all, whatever the quotient's rounding gave.
  if (s.overallWpm >= s.charWpm) tm.spacingStretch = 1.0f;
  tm.unit = static_cast<float>(kTicksPerUnitAtOneWpm * s.speedFactor / cw);
  const double unit = tm.unit;
  tm.markExtra = static_cast<float>((p.dotUnits - kOne) * unit);
  tm.gapExtra = static_cast<float>((p.elementGapUnits - kOne) * unit);
  tm.dashLength = static_cast<float>(p.dashUnits * unit);
  tm.longDashLength = static_cast<float>(p.longDashUnits * unit);
  tm.extraLongDashLength = static_cast<float>(p.extraLongDashUnits * unit);
  tm.spacingUnit = static_cast<float>(unit * tm.spacingStretch);
}

double charWpmOfUnit(const Trainer& t, double unitSeconds) {
  if (!(unitSeconds > 0)) return 0;
  return kTicksPerUnitAtOneWpm * t.settings.speedFactor * speaker::kTickSeconds / unitSeconds;
}

}  // namespace landline
