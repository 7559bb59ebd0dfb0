/*
 * Gives the Morse reader its list of codes and the lengths, in seconds, that it expects at first.
 */
#include "trainer/reader_seed.hpp"

#include "console/speaker.hpp"
#include "trainer/trainer.hpp"

namespace landline {

std::vector<ReaderCode> readerCodes(const CodeTable& table) {
  std::vector<ReaderCode> codes;
  for (const CodeEntry& e : table.entries) {
    // Entries without a code are left out, so a position in this list need not be the table's
    // index.
    if (!e.codeString.empty()) codes.push_back({e.codeString, e.displayChar});
  }
  return codes;
}

// The trainer's own lengths at the character speed: a hand seldom stretches its spacing.
ReaderSeed seedOf(const Trainer& t) {
  const Timing& tm = t.timing;
  const ElementProfile& p = t.profile;
  double unit = tm.unit * speaker::kTickSeconds;
  double gap = (tm.unit + tm.gapExtra) * speaker::kTickSeconds;
  ReaderSeed seed;
  seed.dot = (tm.unit + tm.markExtra) * speaker::kTickSeconds;
  seed.dash = (tm.dashLength + tm.markExtra) * speaker::kTickSeconds;
  // No mark extra is added, as the sender plays its long dashes without it.
  seed.longDash = tm.longDashLength * speaker::kTickSeconds;
  seed.extraLongDash = tm.extraLongDashLength * speaker::kTickSeconds;
  seed.elementGap = gap;
  // The gap already holds one unit, so one is taken off: 3 units of 0.06 with a gap of 0.06 give
  // 0.18.
  seed.internalSpace = gap + (p.internalSpaceUnits - 1) * unit;
  seed.letterSpace = gap + (p.letterGapUnits - 1) * unit;
  seed.wordSpace = gap + (p.wordGapUnits - 1) * unit;
  return seed;
}

}  // namespace landline
