#include "morse/fist_model.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "console/forever.hpp"
#include "morse/fast_math.hpp"

namespace landline {

namespace {

using Kind = FistModel::Kind;

// How fast the speed follows each kind (a share of the way, on a log scale, per element): the
// marks and gaps lead; the rare kinds, which a speed far off misreads first, barely move it.
// While the sender keeps a steady speed it follows slowly, so that one uneven element moves
// the boundaries little; once the marks and gaps all come out long or short, it hurries.
constexpr double kSpeedRate[] = {0.15, 0.15, 0.05, 0.05, 0.1, 0.03, 0.06, 0.02};
constexpr double kSteadyShare = 0.1;
constexpr double kDriftRate = 0.2;  // of the running mean of how far off they come
// Beyond this (log) on average, more than an uneven hand explains, it hurries; this much
// further, at the full rate.
constexpr double kSteadyDrift = 0.08, kHurryDrift = 0.1;
// How unevenly the sender keys at first (each element off by up to this share of its length),
// how fast that is learned from the marks and gaps, and the most it is taken to be.
constexpr double kFirstUnevenness = 0.15, kUnevennessRate = 0.03, kMostUneven = 0.3;
// How much overlap (log) of the internal and the letter spaces moves their boundary all the
// way to its point near the letter space.
constexpr double kOverlapToLean = 0.1;
// How far each kind's learned length may stray from the profile's: weighting moves marks and
// gaps, stretched spacing the letter and word spaces.
constexpr double kShapeLow[] = {0.6, 0.7, 0.7, 0.7, 0.6, 0.7, 0.7, 0.7};
constexpr double kShapeHigh[] = {1.6, 1.4, 1.4, 1.4, 1.6, 1.5, 4.0, 4.0};
// How fast each kind's own length in units is learned once a few have been heard. The long
// dashes follow the dot and the dash (too few are heard to learn them alone, and they are told
// apart by their length against the dash whatever the fist's weight), and the internal space
// follows the gap (what is read as one is cut off at the letter space, and learning it alone
// would shrink it).
constexpr double kShapeRate[] = {0.03, 0.03, 0, 0, 0.03, 0, 0.04, 0.04};
// The first few of the frequent kinds are averaged (the profile counting as this many), so
// that a fist far from the profile is learned in a letter or two; the rare kinds, never
// heard often enough for that, learn at their rate alone.
constexpr double kSeedWeight = 3;
// So are the first dots and gaps for the speed, up to this many, the seed counting as this
// many of them.
constexpr int kEarlyElements = 12;
constexpr double kEarlyWeight = 2;
// Neighbouring kinds never come closer than this (a profile may say otherwise, a fist too).
constexpr double kMarkSpread = 1.35;
constexpr double kSilenceSpread = 1.2;
// The speeds a sender can have: beyond them no element says anything (a key bouncing, a
// flood of edges at one moment, a key left down).
constexpr double kShortestUnit = 0.01, kLongestUnit = 2.0;  // 120 and 0.6 wpm
// The price of taking an element as a rare kind when fitting a speed.
constexpr double kRarePrice[] = {0, 0, 0.4, 0.4, 0, 0.3, 0.5, 0.5};
// A speed is fitted to this many marks and as many silences at most: enough to tell, and
// bounded work.
constexpr std::size_t kMostFitElements = 32;
// A speed is fitted when the elements have at least this many elements to tell by, and only
// taken when they fit it better by this much (on a log scale, summed, and per element).
constexpr std::size_t kFitElements = 5;
constexpr double kRefitMargin = 0.6, kRefitPerElement = 0.05;

bool usable(double seconds) {
  return seconds > 0 && std::isfinite(seconds);
}

}  // namespace

FistModel::FistModel(const ReaderSeed& seed) {
  const double lengths[] = {seed.dot,           seed.dash,       seed.longDash,
                            seed.extraLongDash, seed.elementGap, seed.internalSpace,
                            seed.letterSpace,   seed.wordSpace};
  unitSeconds = (seed.dot + seed.elementGap) / 2;
  if (!usable(unitSeconds)) unitSeconds = 0.08;  // 15 wpm: a seed of nothing still reads
  unitSeconds = std::clamp(unitSeconds, kShortestUnit, kLongestUnit);
  for (int k = 0; k < kKinds; ++k) shape[k] = usable(lengths[k]) ? lengths[k] / unitSeconds : 1;
  for (int k = 1; k < kKinds; ++k) {
    if (k == Gap) continue;
    double spread = k < Gap ? kMarkSpread : kSilenceSpread;
    shape[k] = std::max(shape[k], shape[k - 1] * spread);
  }
  seedShapes = shape;
  unevenness = kFirstUnevenness;
  seedDotGapInverse = 1 / (seedShapes[Dot] + seedShapes[Gap]);
  seedMarkSpanInverse = 1 / (seedShapes[Dash] - seedShapes[Dot]);
  for (int k = 0; k < kKinds; ++k) seedAboveDot[k] = seedShapes[k] - seedShapes[Dot];
  seedInternalAboveGap = seedShapes[Internal] - seedShapes[Gap];
  for (int k = 0; k < kKinds; ++k) {
    seedLogs[k] = std::log(seedShapes[k]);
    shapeLow[k] = seedShapes[k] * kShapeLow[k];
    shapeHigh[k] = seedShapes[k] * kShapeHigh[k];
  }
}

FistModel::FistModel(const ReaderSeed& profile, const ReaderSeed& start) : FistModel(profile) {
  FistModel begun(start);
  unitSeconds = begun.unitSeconds;
  for (int k = 0; k < kKinds; ++k) {
    shape[k] = std::clamp(begun.shape[k], shapeLow[k], shapeHigh[k]);
  }
  staleLogs = (1u << kKinds) - 1;
  keepApart(Dot);
}

double FistModel::boundaryNow(int lower) const {
  double a = length(lower), b = length(lower + 1);
  if (lower == Internal) {
    // Between the longest internal space and the shortest letter space this hand sends. Where
    // they overlap, nearer the letter space: a letter space sent short joins two letters
    // only where together they make a code, while an internal space sent long always splits
    // its letter.
    double longestInternal = a * (1 + unevenness), shortestLetter = b * (1 - unevenness);
    double between = std::sqrt(longestInternal * shortestLetter);
    // (Where they do not overlap, as nearly always, no log is needed to tell.)
    if (longestInternal <= shortestLetter) return between;
    double overlap = fastmath::log(longestInternal / shortestLetter) / kOverlapToLean;
    double lean = std::clamp(overlap, 0.0, 1.0);
    if (lean == 0) return between;
    // a (b / a) to the letter point, 0.75, as two square roots: a power costs several.
    static_assert(kLetterPoint == 0.75);
    double root = std::sqrt(b / a);
    double lettered = a * root * std::sqrt(root) / between;
    return between * (lean == 1 ? lettered : std::exp(lean * std::log(lettered)));
  }
  // Elsewhere where the two are off by the same share of their lengths.
  return 2 * a * b / (a + b);
}

FistModel::Element FistModel::measure(double seconds, int first, int last) const {
  Element e;
  e.seconds = seconds;
  e.unit = unitSeconds;
  e.kind = last;
  for (int k = first; k < last; ++k) {
    if (isBelow(k, seconds)) {
      e.kind = k;
      break;
    }
  }
  e.below = e.kind > first ? boundary(e.kind - 1) : 0;
  e.above = e.kind < last ? boundary(e.kind) : kForever;
  e.typical = length(std::min(e.kind, static_cast<int>(kKinds) - 1));
  if (last == ExtraLongDash && seconds > kHeldTooLong * length(ExtraLongDash)) e.kind = kTooLong;
  return e;
}

namespace {

// 1 / (n + w) for the first counts, worked out once: the rates of the first elements.
template <int N>
struct Reciprocals {
  std::array<double, N> of{};
  explicit Reciprocals(double w) {
    for (int n = 0; n < N; ++n) of[n] = 1.0 / (n + w);
  }
};
// Beyond this many heard, every frequent kind learns at its own rate.
constexpr int kCountedHeard = 64;
const Reciprocals<kEarlyElements + 1> kEarlyRates(kEarlyWeight);
const Reciprocals<kCountedHeard> kSeedRates(kSeedWeight);
const double kLogHalf = std::log(0.5), kLogTwo = std::log(2.0);
// The speed's rate for each kind while the sender is steady (no hurry).
constexpr std::array<double, FistModel::kKinds> kSteadyRate = [] {
  std::array<double, FistModel::kKinds> rates{};
  for (int k = 0; k < FistModel::kKinds; ++k)
    rates[k] = kSpeedRate[k] * (kSteadyShare + (1 - kSteadyShare) * 0.0);
  return rates;
}();

// Of each kind, whether it tells the drift and the unevenness (the dot, the dash and the
// gap), whether it moves the speed early (the dot and the gap), and whether it is one of the
// frequent kinds: as numbers, so that the kind, which follows the text, takes no branch.
constexpr double kTellsDrift[] = {1, 1, 0, 0, 1, 0, 0, 0};
constexpr int kEarlySpeed[] = {1, 0, 0, 0, 1, 0, 0, 0};
constexpr bool kFrequent[] = {true, true, false, false, true, false, true, false};

}  // namespace

void FistModel::learn(const Element& e) {
  int k = e.kind;
  if (k < 0 || k >= kKinds || !keyed(e.seconds)) return;
  knownBoundaries = 0;
  double unitBefore = unitSeconds;
  rough[Dot] = unitBefore * (shape[Dot] + shape[Dash]) * 0.5;
  rough[Gap] = unitBefore * (shape[Gap] + shape[Internal]) * 0.5;
  rough[Internal] = unitBefore * (shape[Internal] + shape[Letter]) * 0.5;
  // How far off the element came, as the difference of two logs: the element's own is known
  // before the model is, and the kind's is kept (see logLengths), so that the next element
  // waits on neither a division nor a log.
  if ((staleLogs >> k & 1u) != 0) {
    logLengths[k] = fastmath::log(unitBefore * shape[k]);
    staleLogs &= ~(1u << k);
  }
  double logLength = logLengths[k];
  double logOff = fastmath::log(e.seconds) - logLength;
  double off = fastmath::clamp(logOff, kLogHalf, kLogTwo);
  // An element off by up to J of its length either way is off by J / 2 on average.
  double tells = kTellsDrift[k];
  drift += tells * (kDriftRate * (off - drift));
  unevenness +=
      tells * (kUnevennessRate * (fastmath::clamp(2 * std::abs(off), 0.0, kMostUneven) - unevenness));
  // While the sender keeps a steady speed (nearly always) the rate is the kind's steady one,
  // known before the drift is: the speed's step need not wait for it.
  double speedRate = kSteadyRate[k];
  if (std::abs(drift) > kSteadyDrift) {
    double hurry = fastmath::clamp((std::abs(drift) - kSteadyDrift) * (1 / kHurryDrift), 0.0, 1.0);
    speedRate = kSpeedRate[k] * (kSteadyShare + (1 - kSteadyShare) * hurry);
  }
  // The first dots and gaps of a sender are averaged: nothing else tells the speed the
  // sender starts at. (A first dash may be a long dash at a higher speed.)
  heardSpeed += kEarlySpeed[k];
  if (heardSpeed <= kEarlyElements && kEarlySpeed[k] != 0)
    speedRate = std::max(speedRate, kEarlyRates.of[heardSpeed]);
  // The speed and the kind's length are worked in locals and stored once.
  double speedStep = off * speedRate;
  double unit = unitBefore * fastmath::expSmall(speedStep);
  double kindShape = shape[k];
  double shapeStep = 0;  // the log of what the kind's own length grew by
  if (kShapeRate[k] > 0) {
    // Its length against the kind's, now that the speed has moved by off * speedRate.
    double logRatio = fastmath::clamp(logOff - speedStep, kLogHalf, kLogTwo);
    double rate = kShapeRate[k];
    if (kFrequent[k] && heard[k] < kCountedHeard) {
      ++heard[k];
      rate = std::max(rate, heard[k] < kCountedHeard ? kSeedRates.of[heard[k]] : 0.0);
    }
    shapeStep = rate * logRatio;
    double grown = kindShape * fastmath::expSmall(shapeStep);
    double kept = fastmath::clamp(grown, shapeLow[k], shapeHigh[k]);
    if (kept != grown) shapeStep = fastmath::log(kept / kindShape);
    kindShape = kept;
    shape[k] = kindShape;
  }
  // A dot and the gap after it make the same number of units whatever the weighting: what
  // they grew or shrank by together is the speed, for every kind, and only what they moved
  // apart is the fist's. They are in nearly every letter.
  double dot = k == Dot ? kindShape : shape[Dot];
  double gap = k == Gap ? kindShape : shape[Gap];
  double scale = (dot + gap) * seedDotGapInverse;
  double unscale = 1 / scale;
  shape[Dot] = dot * unscale;
  shape[Gap] = gap * unscale;
  double scaled = unit * scale;
  unitSeconds = fastmath::clamp(scaled, kShortestUnit, kLongestUnit);
  // Every length moves with the speed, the dot's and the gap's not with the scale (which
  // they were divided by); the kind's own by what it grew by. A speed held at its bounds
  // moves them otherwise: they are worked out again.
  double logScale = fastmath::log1pSmall(scale - 1);
  // (The dot's and the gap's, and the kind's when it is one of them, are worked without the
  // scale's log, which comes last: the next element is most often one of them.)
  double withSpeed = speedStep + logScale;
  double logDot = logLengths[Dot] + speedStep, logGap = logLengths[Gap] + speedStep;
  double kindLog;
  if (k == Dot || k == Gap)
    kindLog = logLength + (speedStep + shapeStep);
  else
    kindLog = logLength + (withSpeed + shapeStep);
  // (The long dashes' and the internal space's are taken again when needed: keepApart works
  // them out anew from the others each time.)
  logLengths[Dash] += withSpeed;
  logLengths[Letter] += withSpeed;
  logLengths[Word] += withSpeed;
  logLengths[Dot] = logDot;
  logLengths[Gap] = logGap;
  logLengths[k] = kindLog;
  // The sums gather rounding: now and then they are worked out again.
  if (unitSeconds != scaled || ++learnsSinceLogs >= kLearnsPerLogs) {
    staleLogs = (1u << kKinds) - 1;
    learnsSinceLogs = 0;
  }
  keepApart(k);
}

// The kinds that go with another keep to it: the long dashes to the dash (in proportion),
// the internal space to the gap (between the gap and two units more, and the gap in
// proportion, which are a fist that weights by a fixed amount and one that weights by a
// share); then neighbouring kinds keep their distance.
[[gnu::always_inline]] inline void FistModel::keepApart(int moved) {
  // A fist keys a mark of n units as n units times a share, plus or less a fixed amount:
  // the dot and the dash tell both, and so the long dashes; a silence it keys the other way.
  double markShare = (shape[Dash] - shape[Dot]) * seedMarkSpanInverse;
  shape[LongDash] = shape[Dot] + seedAboveDot[LongDash] * markShare;
  shape[ExtraLongDash] = shape[Dot] + seedAboveDot[ExtraLongDash] * markShare;
  shape[Internal] = shape[Gap] + seedInternalAboveGap / markShare;
  staleLogs |= 1u << LongDash | 1u << ExtraLongDash | 1u << Internal;
  // Whichever moved keeps its place; its neighbour makes room. (Each pair in turn, written
  // out: this runs for every element.)
  auto room = [&](int j, double spread) {
    if (shape[j] < shape[j - 1] * spread) {
      int made = j == moved ? j - 1 : j;
      if (j == moved)
        shape[j - 1] = shape[j] / spread;
      else
        shape[j] = shape[j - 1] * spread;
      staleLogs |= 1u << made;
    }
  };
  room(Dash, kMarkSpread);
  room(LongDash, kMarkSpread);
  room(ExtraLongDash, kMarkSpread);
  room(Internal, kSilenceSpread);
  room(Letter, kSilenceSpread);
  room(Word, kSilenceSpread);
}

void FistModel::restart(double unit) {
  if (!usable(unit)) return;
  unitSeconds = std::clamp(unit, kShortestUnit, kLongestUnit);
  knownBoundaries = 0;
  shape = seedShapes;
  staleLogs = (1u << kKinds) - 1;
  heard = {};
  heardSpeed = 0;
  drift = 0;
}

double FistModel::fittingUnit(const std::vector<double>& marks,
                              const std::vector<double>& silences) const {
  // Lengths as logs, so that each candidate costs a subtraction per element and kind; held
  // in place, as fitting is tried at every odd run.
  std::array<double, kMostFitElements> markLogBuffer, silenceLogBuffer;
  std::size_t markCount = 0, silenceCount = 0;
  for (double m : marks) {
    if (keyed(m) && markCount < kMostFitElements) markLogBuffer[markCount++] = std::log(m);
  }
  for (double g : silences) {
    if (keyed(g) && silenceCount < kMostFitElements) silenceLogBuffer[silenceCount++] = std::log(g);
  }
  std::span<const double> markLogs(markLogBuffer.data(), markCount);
  std::span<const double> silenceLogs(silenceLogBuffer.data(), silenceCount);
  std::size_t elements = markLogs.size() + silenceLogs.size();
  if (elements < kFitElements) return 0;
  // The cost of taking the elements at a speed, summed until it reaches bound (the terms are
  // never negative, so a sum that reached it ends there or above).
  auto misfit = [&](double logUnit, double bound) {
    auto nearest = [&](double x, int first, int last) {
      double c = kForever;
      double off = x - logUnit;
      for (int k = first; k <= last; ++k)
        c = std::min(c, std::abs(off - seedLogs[k]) + kRarePrice[k]);
      return c;
    };
    double cost = 0;
    for (double m : markLogs) {
      cost += nearest(m, Dot, ExtraLongDash);
      if (cost >= bound) return cost;
    }
    for (double g : silenceLogs) {
      cost += nearest(g, Gap, Letter);
      if (cost >= bound) return cost;
    }
    return cost;
  };
  // A speed is taken only when it fits better than the learned one by what is needed: the
  // search looks for no other, and stops summing a speed's misfit once it passes that (with a
  // little to spare for rounding, so that the speed it finds is the one the whole search
  // would). A learned speed that fits well enough needs no search.
  double now = misfit(std::log(unitSeconds), kForever);
  double needed = kRefitMargin + kRefitPerElement * static_cast<double>(elements);
  double enough = now - needed + 1e-9 * (1 + std::abs(now));
  if (!(enough > 0)) return 0;
  // The best speed takes some element at exactly the length of its kind. A speed clearly
  // within the bounds needs no exp to tell; only the best one found is worked out.
  static const double logShortest = std::log(kShortestUnit) + 1e-9;
  static const double logLongest = std::log(kLongestUnit) - 1e-9;
  double bestLog = 0, bestCost = kForever;
  bool found = false;
  auto tryUnit = [&](double logUnit) {
    if (!(logUnit > logShortest && logUnit < logLongest)) {
      double u = std::exp(logUnit);
      if (u < kShortestUnit || u > kLongestUnit) return;
    }
    double bound = std::min(bestCost, enough);
    if (double cost = misfit(logUnit, bound); cost < bound)
      bestCost = cost, bestLog = logUnit, found = true;
  };
  for (double m : markLogs) {
    tryUnit(m - seedLogs[Dot]);
    tryUnit(m - seedLogs[Dash]);
  }
  for (double g : silenceLogs) tryUnit(g - seedLogs[Gap]);
  double best = found ? std::exp(bestLog) : 0;
  double better = now - bestCost;
  if (best == 0 || better < needed) return 0;
  return best;
}

}  // namespace landline

namespace landline {

namespace {

constexpr int kLatch = 1, kUnlatch = 2, kBreak = -32767;
// A silence longer than this is the sender resting, as a player shortens it.
constexpr double kLongestSilence = 5.0;
// Two kinds are told apart in a recording's lengths only when each has this many and their
// middles lie this far apart.
constexpr std::size_t kFewestOfAKind = 3;
constexpr double kDotDashApart = 1.8, kLetterWordApart = 1.4;
// A silence this much longer than an internal space is a letter space at least.
constexpr double kBeyondInternal = 1.15;
// Spaces within this share of the internal space, with the rest this many times longer, are
// internal spaces sent long.
constexpr double kStillInternal = 1.6, kBeyondLongInternal = 2.4;
// Marks no longer than this many gaps are dots, where the marks alone do not split.
constexpr double kDotsAsGaps = 1.8;
// Letter spaces and word spaces are two groups with this many letter spaces at least, and
// fewer than kFewestOfAKind word spaces only where the nearest of the two groups lie this
// far apart.
constexpr std::size_t kFewestLetterSpaces = 2;
constexpr double kWordsClearlyApart = 1.25;

double median(std::vector<double>::const_iterator from, std::vector<double>::const_iterator to) {
  return *(from + (to - from) / 2);
}

// Where sorted lengths split best into a shorter and a longer kind, on a log scale (the split
// that leaves the two the most apart for their numbers): the index of the first longer one.
std::size_t splitAt(const std::vector<double>& sorted) {
  std::size_t n = sorted.size(), best = 0;
  double total = 0, below = 0, bestScore = 0;
  for (double s : sorted) total += std::log(s);
  for (std::size_t i = 1; i < n; ++i) {
    below += std::log(sorted[i - 1]);
    double a = static_cast<double>(i), b = static_cast<double>(n - i);
    double apart = below / a - (total - below) / b;
    double score = a * b * apart * apart;
    if (score > bestScore) bestScore = score, best = i;
  }
  return best;
}

}  // namespace

ReaderSeed seedOfElements(const std::vector<int>& codeMs, const ReaderSeed& fallback,
                          bool* found) {
  if (found != nullptr) *found = false;
  std::vector<double> marks, silences;
  for (int c : codeMs) {
    if (c == kLatch || c == kUnlatch || c == kBreak || c == 0) continue;
    if (c > 0) {
      marks.push_back(c / 1000.0);
    } else if (-static_cast<double>(c) / 1000.0 <= kLongestSilence) {
      silences.push_back(-static_cast<double>(c) / 1000.0);
    }
  }
  std::sort(marks.begin(), marks.end());
  std::sort(silences.begin(), silences.end());
  ReaderSeed seed = fallback;
  double fallbackUnit = (fallback.dot + fallback.elementGap) / 2;
  if (!usable(fallbackUnit)) return seed;
  // Gaps against the longer silences.
  std::size_t between = splitAt(silences);
  if (between < kFewestOfAKind || silences.size() - between < kFewestOfAKind) return seed;
  double gap = median(silences.begin(), silences.begin() + static_cast<long>(between));
  // Dots against every longer mark: the long dashes are few, and the dashes' middle holds.
  // Where the marks are all alike (a few letters of dots), those as short as the gaps are
  // dots, and the dash is the profile's against them.
  std::size_t longer = splitAt(marks);
  double dot = 0, dash = 0;
  if (longer >= kFewestOfAKind && marks.size() - longer >= kFewestOfAKind) {
    dot = median(marks.begin(), marks.begin() + static_cast<long>(longer));
    dash = median(marks.begin() + static_cast<long>(longer), marks.end());
  }
  if (dot == 0 || dash / dot < kDotDashApart) {
    auto dots = std::upper_bound(marks.begin(), marks.end(), gap * kDotsAsGaps);
    if (dots - marks.begin() < static_cast<long>(kFewestOfAKind)) return seed;
    dot = median(marks.begin(), dots);
    dash = dot * fallback.dash / fallback.dot;
    if (!usable(dash)) return seed;
  }
  double unit = (dot + gap) / 2;
  // The internal space as a fist that weights by a fixed amount keys it, or by a share,
  // whichever is shorter: a letter space taken for one is lost, and the letter spaces with it.
  double internal = std::min(gap + (fallback.internalSpace - fallback.elementGap) / fallbackUnit * unit,
                             gap * fallback.internalSpace / fallback.elementGap);
  std::vector<double> spaces;
  for (auto s = silences.begin() + static_cast<long>(between); s != silences.end(); ++s) {
    if (*s > internal * kBeyondInternal) spaces.push_back(*s);
  }
  // Internal spaces sent long (a light fist's) are a group of their own near the internal
  // space, far below the rest: they go too.
  if (std::size_t w = splitAt(spaces); w > 0 && spaces.size() - w >= kFewestOfAKind) {
    double lower = median(spaces.begin(), spaces.begin() + static_cast<long>(w));
    double upper = median(spaces.begin() + static_cast<long>(w), spaces.end());
    if (lower < internal * kStillInternal && upper / lower >= kBeyondLongInternal)
      spaces.erase(spaces.begin(), spaces.begin() + static_cast<long>(w));
  }
  if (spaces.size() < kFewestOfAKind) return seed;
  double letter = median(spaces.begin(), spaces.end());
  double word = letter * fallback.wordSpace / fallback.letterSpace;
  // Letter spaces against word spaces, where the two form groups apart: a few words are
  // enough when nothing lies between the groups.
  std::size_t words = splitAt(spaces);
  if (words >= kFewestLetterSpaces && spaces.size() - words >= 1) {
    double shorter = median(spaces.begin(), spaces.begin() + static_cast<long>(words));
    double longerSpace = median(spaces.begin() + static_cast<long>(words), spaces.end());
    bool clear = spaces.size() - words >= kFewestOfAKind ||
                 spaces[words] / spaces[words - 1] >= kWordsClearlyApart;
    if (clear && longerSpace / shorter >= kLetterWordApart) letter = shorter, word = longerSpace;
  }
  seed.dot = dot;
  seed.dash = dash;
  seed.longDash = dash * fallback.longDash / fallback.dash;
  seed.extraLongDash = dash * fallback.extraLongDash / fallback.dash;
  seed.elementGap = gap;
  seed.internalSpace = internal;
  seed.letterSpace = letter;
  seed.wordSpace = std::isfinite(word) ? word : 2 * letter;
  if (found != nullptr) *found = true;
  return seed;
}

}  // namespace landline
