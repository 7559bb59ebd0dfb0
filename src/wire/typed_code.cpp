/*
 * Turns one typed character into alternating closed and open spans in seconds, which the wire
 * office lays end to end from the moment the character may start. Lengths are worked out in clock
 * ticks from the current timing and profile, and each is rounded to whole speaker periods before
 * being summed.
 */
#include "wire/typed_code.hpp"

#include "console/speaker.hpp"
#include "trainer/code_table.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

// A length in clock ticks as the speaker plays it, in seconds; one below zero is not played.
double playedSeconds(double ticks) {
  if (ticks <= 0) return 0;
  std::uint32_t count = speaker::durationCount(static_cast<float>(ticks));
  return speaker::periodsForCount(count) * kSpeakerPeriodSeconds;
}

void addSpan(std::vector<CircuitSpan>& spans, bool closed, double seconds) {
  // Joining equal neighbours makes the element gap, internal space and letter gap one open span.
  if (!spans.empty() && spans.back().closed == closed) {
    spans.back().seconds += seconds;
  } else {
    spans.push_back({closed, seconds});
  }
}

}  // namespace

std::vector<CircuitSpan> typedCode(const Trainer& t, const std::string& character) {
  LookupResult found = lookupChar(character);
  if (found.codeIndex < 0 || found.codeIndex >= CodeTable::kEntries) return {};
  const std::string& code = t.codes.entries[static_cast<std::size_t>(found.codeIndex)].codeString;
  const Timing& tm = t.timing;
  const double unit = tm.unit;
  std::vector<CircuitSpan> spans;
  for (char symbol : code) {
    double mark = -1;
    switch (symbol) {
      case '.':
        mark = unit + tm.markExtra;
        break;
      case '-':
        mark = static_cast<double>(tm.dashLength) + tm.markExtra;
        break;
      case '=':
        mark = tm.longDashLength;
        break;
      case '_':
        mark = tm.extraLongDashLength;
        break;
      case ' ':
        if (!spans.empty()) {
          // The preceding mark's gap already holds one unit: an internal space of 2 units adds 1.
          addSpan(spans, false, playedSeconds(t.profile.internalSpaceUnits * unit - unit));
        }
        continue;
      default:
        continue;  // not a code symbol
    }
    double seconds = playedSeconds(mark);
    if (seconds <= 0) continue;
    addSpan(spans, true, seconds);
    // Added even at zero length, so that two marks never merge.
    addSpan(spans, false, playedSeconds(unit + tm.gapExtra));
  }
  if (spans.empty()) return {};
  // Tops up the last element gap: with equal units and a letter gap of 3, this adds 2.
  addSpan(spans, false,
          playedSeconds((static_cast<double>(tm.spacingUnit) - unit) +
                        (t.profile.letterGapUnits - 1.0) * tm.spacingUnit));
  return spans;
}

double typedWordGapSeconds(const Trainer& t) {
  // With gaps of 7 and 3 units, 4 are added.
  return playedSeconds((static_cast<double>(t.profile.wordGapUnits) - t.profile.letterGapUnits) *
                       t.timing.spacingUnit);
}

}  // namespace landline
