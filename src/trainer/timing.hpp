#pragma once

namespace landline {

struct Trainer;

// The fastest speed the set-up questions and the speed keys allow, in words a minute.
inline constexpr float kFastestWpm = 50;

// Durations in clock ticks derived from the speeds, the speed factor and the profile.
struct Timing {
  float charSpacing = 0;
  float overallSpacing = 0;
  float spacingStretch = 0;
  float unit = 0;
  float markExtra = 0;
  float gapExtra = 0;
  float dashLength = 0;
  float longDashLength = 0;
  float extraLongDashLength = 0;
  float spacingUnit = 0;
};

void recomputeTiming(Trainer& t);
// The character speed whose dot unit lasts so long, at the trainer's speed factor.
double charWpmOfUnit(const Trainer& t, double unitSeconds);

}  // namespace landline
