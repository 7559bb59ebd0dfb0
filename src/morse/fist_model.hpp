#pragma once

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace landline {

// The lengths the reader expects before it has heard anything, in seconds. Every silence is
// counted from the end of the mark before it, as the listener hears it.
struct ReaderSeed {
  double dot = 0, dash = 0, longDash = 0, extraLongDash = 0;
  double elementGap = 0, internalSpace = 0, letterSpace = 0, wordSpace = 0;
};

// The lengths a sender's own marks and silences show, in the code list of a recording or a
// wire (-n open for n ms, +n closed for n ms, +1 latch, +2 unlatch, -32767 a break); what the
// list is too short to show is taken from the fallback.
// found (where given) tells whether the list showed them.
ReaderSeed seedOfElements(const std::vector<int>& codeMs, const ReaderSeed& fallback,
                          bool* found = nullptr);

// How a sender keys: one speed, and for each kind of mark and silence its own length in
// units of that speed, learned slowly from what is heard, so that a heavy or light fist and
// stretched letter spacing are read right. Marks are dot, dash, long dash (L) and extra-long
// dash (0); silences are the gap inside a letter, the internal space of C, O, R, Y, Z and &,
// the letter space and the word space. Whatever it is fed, every length stays finite and
// positive.
class FistModel {
 public:
  enum Kind { Dot, Dash, LongDash, ExtraLongDash, Gap, Internal, Letter, Word, kKinds };
  static constexpr int kTooLong = 100;  // the kind of a mark held too long for any code

  // One mark or silence as it was told.
  struct Element {
    double seconds = 0;
    int kind = Dot;
    double below = 0, above = 0;  // the boundaries it was told by (0: none below, +inf)
    double unit = 0;              // the unit it was measured in
    double typical = 0;           // its kind's length then
  };

  explicit FistModel(const ReaderSeed& seed);
  // A sender keying as start shows, within what the profile lets a fist stray to.
  FistModel(const ReaderSeed& profile, const ReaderSeed& start);

  double unit() const { return unitSeconds; }
  double length(int kind) const { return unitSeconds * shape[kind]; }
  double seedShape(int kind) const { return seedShapes[kind]; }
  // Where a length stops being of kind lower and becomes of kind lower + 1.
  double boundary(int lower) const {
    if ((knownBoundaries >> lower & 1u) == 0) {
      boundaries[lower] = boundaryNow(lower);
      knownBoundaries |= 1u << lower;
    }
    return boundaries[lower];
  }
  // Whether a length falls short of boundary(lower). The boundary by the letter space, which
  // costs several roots and logs, is not worked out for a length short of both its kinds
  // (within a tenth, as an uneven hand widens it: a gap); every other one is tested without
  // its division (the next element's kind waits on the test, and the test on the learning).
  bool isBelow(int lower, double seconds) const {
    if (lower == Internal && (knownBoundaries >> lower & 1u) == 0 &&
        seconds < std::min(length(lower), length(lower + 1)) * 0.9)
      return true;
    if (lower != Internal) {
      double a = length(lower), b = length(lower + 1);
      return seconds * (a + b) < 2 * a * b;
    }
    return seconds < boundary(lower);
  }
  // Where a boundary lay roughly before the last element was learned: known before that
  // learning is done, so that the code can go the likely way while it is. It only steers
  // (see isBelowLikely, kindOfLikely), and never decides anything.
  double roughBoundary(int lower) const { return rough[lower]; }
  // isBelow, written apart for each likely answer, so that each test goes its own way nearly
  // always: the same answer.
  bool isBelowLikely(int lower, double seconds, bool likelyBelow) const {
    if (likelyBelow) return isBelow(lower, seconds);
    return !isAtLeast(lower, seconds);
  }
  // kindOf, with the first boundary tested the way likelyFirst says: the same kind.
  int kindOfLikely(double seconds, int first, int last, bool likelyFirst) const {
    int kind = isBelowLikely(first, seconds, likelyFirst) ? first : last;
    if (kind != first) {
      for (int k = first + 1; k < last; ++k) {
        if (isBelow(k, seconds)) {
          kind = k;
          break;
        }
      }
    }
    if (last == ExtraLongDash && seconds > kHeldTooLong * length(ExtraLongDash)) kind = kTooLong;
    return kind;
  }
  // The kind, first to last, that a length is taken for now (measure's kind, alone).
  int kindOf(double seconds, int first, int last) const {
    int kind = last;
    for (int k = first; k < last; ++k) {
      if (isBelow(k, seconds)) {
        kind = k;
        break;
      }
    }
    if (last == ExtraLongDash && seconds > kHeldTooLong * length(ExtraLongDash)) kind = kTooLong;
    return kind;
  }
  // The kind, first to last, that a length is taken for now.
  Element measure(double seconds, int first, int last) const;
  // Whether a length can be keyed by a hand at all (not the contacts bouncing, not edges
  // read at one moment): only such lengths teach the model.
  static bool keyed(double seconds) {
    return seconds >= kBounceSeconds && seconds <= std::numeric_limits<double>::max();
  }
  // Moves the speed and the kind's length towards an element heard.
  void learn(const Element& e);
  // The speed is far from the one learned: starts again from the seed's shape at this one.
  void restart(double unit);
  // The speed that fits these marks and silences best (each taken as its nearest kind, the
  // rare kinds at a price), when it fits clearly better than the learned one; else 0.
  double fittingUnit(const std::vector<double>& marks, const std::vector<double>& silences) const;

  // Where, between the internal space and the letter space (0 and 1 on a log scale), a
  // silence counts as a letter space at the latest.
  static constexpr double kLetterPoint = 0.75;
  // A mark held this much longer than an extra-long dash is no mark of any code.
  static constexpr double kHeldTooLong = 2.0;
  // A mark or silence this short is the contacts bouncing, or edges read at one moment: no
  // hand keys it, and it teaches nothing.
  static constexpr double kBounceSeconds = 0.004;

 private:
  void keepApart(int moved);
  // !isBelow, as its own test (see isBelowLikely).
  bool isAtLeast(int lower, double seconds) const {
    if (lower == Internal && (knownBoundaries >> lower & 1u) == 0 &&
        !(seconds >= std::min(length(lower), length(lower + 1)) * 0.9))
      return false;
    if (lower != Internal) {
      double a = length(lower), b = length(lower + 1);
      return seconds * (a + b) >= 2 * a * b;
    }
    return seconds >= boundary(lower);
  }
  double boundaryNow(int lower) const;

  // The boundaries as last worked out, each kept until the lengths move.
  mutable std::array<double, kKinds> boundaries{};
  mutable unsigned knownBoundaries = 0;
  std::array<double, kKinds> rough{};  // see roughBoundary

  std::array<double, kKinds> shape{};  // each kind's length in units
  std::array<double, kKinds> seedShapes{};
  std::array<double, kKinds> seedLogs{};               // their logs, for fitting a speed
  std::array<double, kKinds> shapeLow{}, shapeHigh{};  // how far each kind may stray
  // Of the seed's shape, worked out once for learning.
  double seedDotGapInverse = 0, seedMarkSpanInverse = 0, seedInternalAboveGap = 0;
  std::array<double, kKinds> seedAboveDot{};
  // The log of each kind's length, moved along with it, so that an element's offness is a
  // subtraction; those of the kinds worked out in other ways are marked stale and taken
  // again when needed, and all of them every so many elements (sums gather rounding).
  static constexpr unsigned kLearnsPerLogs = 1024;
  std::array<double, kKinds> logLengths{};
  unsigned staleLogs = (1u << kKinds) - 1;
  unsigned learnsSinceLogs = 0;
  std::array<int, kKinds> heard{};
  int heardSpeed = 0;  // marks and gaps that moved the speed
  double unitSeconds = 0;
  double drift = 0;       // how far off the marks and gaps have come lately, on a log scale
  double unevenness = 0;  // each element is off by up to this share of its length
};

}  // namespace landline
