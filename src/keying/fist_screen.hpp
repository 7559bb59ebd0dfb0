#pragma once

#include <array>
#include <string>
#include <vector>

#include "morse/fist_statistics.hpp"
#include "trainer/element_profile.hpp"

namespace landline {

struct Trainer;

// A keying of fewer marks than this shows no fist; one of at least kFistRecordMarks adds a
// line to the fist record.
inline constexpr long kFistLeastMarks = 20;
inline constexpr long kFistRecordMarks = 100;

// The profile's lengths of the fist's classes, in units.
std::array<double, kFistClasses> profileUnits(const ElementProfile& p);

// The length of a unit at 1 wpm with a speed adjust factor, in seconds: a unit of u seconds
// is this divided by u wpm.
double unitSecondsAtOneWpm(double speedFactor);

// The picture of a fist in at most 24 rows of at most 79 columns of code page 437: the title,
// a line for each class (how many, the mean and spread in dots, the profile's length), a
// histogram row for each along one axis of dots, the speed over the session as a row of
// bars, and the close calls. Block glyphs where `blocks`, "#" and ASCII otherwise.
std::vector<std::string> fistPicture(const FistSummary& fist,
                                     const std::array<double, kFistClasses>& profile,
                                     double unitAtOneWpm, const std::string& title, bool blocks);

// After manual keying with the fist screen: the fist of the keying, as the score's result
// is shown (any key goes on), for a keying of kFistLeastMarks or more, and its line in the
// fist record for one of kFistRecordMarks or more.
void showFistScreen(Trainer& t, const FistTally& tally);

}  // namespace landline
