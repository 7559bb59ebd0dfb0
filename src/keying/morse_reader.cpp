#include "keying/morse_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/forever.hpp"

namespace landline {

namespace {

constexpr double kRounding = 1e-9;  // seconds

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
constexpr double kFirstUnevenness = 0.1, kUnevennessRate = 0.03, kMostUneven = 0.3;
// How much overlap (log) of the internal and the letter spaces moves their boundary all the
// way to its point near the letter space.
constexpr double kOverlapToLean = 0.1;
// How far each kind's learned length may stray from the profile's: weighting moves marks and
// gaps, stretched spacing the letter and word spaces.
constexpr double kShapeLow[] = {0.6, 0.7, 0.7, 0.7, 0.6, 0.7, 0.7, 0.7};
constexpr double kShapeHigh[] = {1.6, 1.4, 1.4, 1.4, 1.6, 1.5, 4.0, 4.0};
// How fast each kind's own length in units is learned once a few have been heard. The long
// dashes keep the profile's (the timing model weights neither, and few are heard), and the
// internal space follows the gap.
constexpr double kShapeRate[] = {0.03, 0.03, 0, 0, 0.03, 0, 0.04, 0.04};
// The first few of the frequent kinds are averaged (the profile counting as this many), so
// that a fist far from the profile is learned in a letter or two; the rare kinds, never
// heard often enough for that, learn at their rate alone.
constexpr double kSeedWeight = 3;
// Neighbouring kinds never come closer than this (a profile may say otherwise, a fist too).
constexpr double kMarkSpread = 1.35;
constexpr double kSilenceSpread = 1.2;
// A mark held this much longer than an extra-long dash is no mark of any code.
constexpr double kHeldTooLong = 2.0;
// A word space longer than this many word spaces is the sender resting: nothing to learn.
constexpr double kRestingWordSpaces = 3.0;
// Two marks of one letter this far apart in length are a dot and a dash.
constexpr double kDotDashLow = 2.2, kDotDashHigh = 5.5;
// Feedback names the closest call when the element lay this share of the way (on a log scale)
// from its kind's length to the boundary, or less.
constexpr double kNearMiss = 0.4;
// A run of pieces is settled at the latest at this length.
constexpr std::size_t kLongestGroup = 16;
constexpr int kTooLong = 100;  // the kind of a mark held too long
constexpr double kNoCodeCost = 100;
// A run is read again at a new speed when its own elements fit one this far off, and has
// at least this many of them to tell by, and they fit it better by this much (on a log
// scale, summed, and per element), and the run before that fitted the same speed (within
// the last ratio): a few letters run together fit many speeds, the same few seldom twice.
constexpr double kRefitRatio = 1.4;
constexpr std::size_t kFitElements = 5;
constexpr double kRefitMargin = 0.6, kRefitPerElement = 0.05;
constexpr double kSameFit = 1.3;
// The price of taking an element as a rare kind when fitting a speed.
constexpr double kRarePrice[] = {0, 0, 0.4, 0.4, 0, 0.3, 0.5, 0.5};

const char* const kNames[] = {"dot", "dash",           "long dash",    "extra-long dash",
                              "gap", "internal space", "letter space", "word space"};

char symbolOf(int kind) {
  switch (kind) {
    case 0:
      return '.';
    case 1:
      return '-';
    case 2:
      return '=';
    case 3:
      return '_';
    default:
      return '?';
  }
}

std::string dots(double seconds, double unit, int decimals = 1) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, seconds / unit);
  return text;
}

}  // namespace

std::string MorseReader::Piece::symbols() const {
  std::string s;
  for (const Element& m : marks) s += symbolOf(m.kind);
  return s;
}

MorseReader::MorseReader(const std::vector<ReaderCode>& table, const ReaderSeed& seed) {
  for (const ReaderCode& c : table) codes.emplace(c.codeString, c.shown);
  const double lengths[] = {seed.dot,           seed.dash,       seed.longDash,
                            seed.extraLongDash, seed.elementGap, seed.internalSpace,
                            seed.letterSpace,   seed.wordSpace};
  unit = (seed.dot + seed.elementGap) / 2;
  if (!(unit > 0)) unit = 0.08;  // 15 wpm: a seed of nothing still reads something
  for (int k = 0; k < kKinds; ++k) shape[k] = lengths[k] > 0 ? lengths[k] / unit : 1;
  for (int k = 1; k < kKinds; ++k) {
    if (k == Gap) continue;
    double spread = k < Gap ? kMarkSpread : kSilenceSpread;
    shape[k] = std::max(shape[k], shape[k - 1] * spread);
  }
  seedShape = shape;
  unevenness = kFirstUnevenness;
}

double MorseReader::boundary(int lower) const {
  double a = length(lower), b = length(lower + 1);
  if (lower == Internal) {
    // Between the longest internal space and the shortest letter space this hand sends. Where
    // they overlap, nearer the letter space: a letter space sent short joins two letters
    // only where together they make a code, while an internal space sent long always splits
    // its letter.
    double longestInternal = a * (1 + unevenness), shortestLetter = b * (1 - unevenness);
    double between = std::sqrt(longestInternal * shortestLetter);
    double overlap = std::log(longestInternal / shortestLetter) / kOverlapToLean;
    double lean = std::clamp(overlap, 0.0, 1.0);
    return between * std::pow(a * std::pow(b / a, kLetterPoint) / between, lean);
  }
  // Elsewhere where the two are off by the same share of their lengths.
  return 2 * a * b / (a + b);
}

MorseReader::Element MorseReader::measure(double seconds, int first, int last) const {
  Element e;
  e.seconds = seconds;
  e.unit = unit;
  e.kind = last;
  for (int k = first; k < last; ++k) {
    if (seconds < boundary(k)) {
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

void MorseReader::learn(const Element& e) {
  if (e.kind < 0 || e.kind >= kKinds || !(e.seconds > 0)) return;
  int k = e.kind;
  double off = std::log(std::clamp(e.seconds / length(k), 0.5, 2.0));
  if (k == Dot || k == Dash || k == Gap) {
    drift += kDriftRate * (off - drift);
    // An element off by up to J of its length either way is off by J / 2 on average.
    unevenness += kUnevennessRate * (std::clamp(2 * std::abs(off), 0.0, kMostUneven) - unevenness);
  }
  double hurry = std::clamp((std::abs(drift) - kSteadyDrift) / kHurryDrift, 0.0, 1.0);
  unit *= std::exp(off * kSpeedRate[k] * (kSteadyShare + (1 - kSteadyShare) * hurry));
  // The internal space is learned through the gap: it is the gap and two units more. What is
  // read as one is cut off at the letter space, and learning it alone would shrink it.
  if (kShapeRate[k] > 0) {
    bool frequent = k == Dot || k == Dash || k == Gap || k == Letter;
    double rate = kShapeRate[k];
    if (frequent) rate = std::max(rate, 1.0 / (++heard[k] + kSeedWeight));
    shape[k] *= std::pow(std::clamp(e.seconds / length(k), 0.5, 2.0), rate);
    shape[k] = std::clamp(shape[k], seedShape[k] * kShapeLow[k], seedShape[k] * kShapeHigh[k]);
  }
  shape[Internal] = shape[Gap] + seedShape[Internal] - seedShape[Gap];
  // A dot and the gap after it make the same number of units whatever the weighting: what
  // they grew or shrank by together is the speed, for every kind, and only what they moved
  // apart is the fist's. They are in nearly every letter.
  double scale = (shape[Dot] + shape[Gap]) / (seedShape[Dot] + seedShape[Gap]);
  shape[Dot] /= scale;
  shape[Gap] /= scale;
  unit *= scale;
  for (int j = 1; j < kKinds; ++j) {
    if (j == Gap) continue;
    double spread = j < Gap ? kMarkSpread : kSilenceSpread;
    if (shape[j] < shape[j - 1] * spread) {
      // Whichever moved keeps its place; its neighbour makes room.
      if (j == k)
        shape[j - 1] = shape[j] / spread;
      else
        shape[j] = shape[j - 1] * spread;
    }
  }
}

// A letter whose marks differ as a dot and a dash do, yet were told alike, or one that holds
// a long dash among other marks, shows the speed is far from what was thought (the first
// letters at a new speed): the speed is taken from that letter, and learned anew.
void MorseReader::checkSpeed() {
  std::vector<Element>& marks = current.piece.marks;
  if (marks.size() < 2) return;
  auto [low, high] =
      std::minmax_element(marks.begin(), marks.end(),
                          [](const Element& a, const Element& b) { return a.seconds < b.seconds; });
  double spread = high->seconds / low->seconds;
  bool longAmong = false;
  for (const Element& m : marks) longAmong = longAmong || m.kind >= LongDash;
  double newUnit = 0;
  if (spread >= kDotDashLow && spread <= kDotDashHigh && (low->kind == high->kind || longAmong)) {
    newUnit = std::sqrt(low->seconds * high->seconds / (seedShape[Dot] * seedShape[Dash]));
  } else if (spread < kDotDashLow && longAmong) {
    double sum = 0;
    for (const Element& m : marks) sum += m.seconds;
    newUnit = sum / static_cast<double>(marks.size()) / seedShape[Dash];
  }
  if (newUnit == 0) return;
  unit = newUnit;
  shape = seedShape;
  heard = {};
  for (Element& m : marks) m = measure(m.seconds, Dot, ExtraLongDash);
}

std::vector<ReadCharacter> MorseReader::feed(bool isDown, double atSeconds) {
  if (started) atSeconds = std::max(atSeconds, lastEdge);
  std::vector<ReadCharacter> out = advance(atSeconds);
  if (isDown == down) return out;
  if (isDown) {
    if (started) {
      double silence = atSeconds - lastEdge;
      if (!current.piece.marks.empty()) {
        // Shorter than the letter space (else the piece would be settled): a gap or an
        // internal space, told against the letter space it fell short of.
        Element e = measure(silence, Gap, Letter);
        if (e.kind == Gap) {
          current.piece.gaps.push_back(e);
          learn(e);
        } else {
          group.push_back(std::move(current));
          current = {};
          current.space = e;
          if (group.size() >= kLongestGroup) settleGroup(out);
        }
      } else {
        // Settled as a letter space at least; told against the internal space too, for the
        // feedback on the character it might have joined.
        Element e = measure(silence, Gap, Word);
        if (e.kind < Letter) {
          e = measure(silence, Internal, Word);
          e.kind = Letter;
        }
        if (e.kind == Letter || silence < kRestingWordSpaces * length(Word)) learn(e);
        current.space = e;
      }
    } else {
      current.space = Element{};
      current.space.kind = Word;
    }
    started = true;
  } else if (started) {
    Element e = measure(atSeconds - lastEdge, Dot, ExtraLongDash);
    current.piece.marks.push_back(e);
    learn(e);
    checkSpeed();
  }
  down = isDown;
  lastEdge = atSeconds;
  return out;
}

std::vector<ReadCharacter> MorseReader::advance(double nowSeconds) {
  std::vector<ReadCharacter> out;
  if (down || !started) return out;
  // The time nextDeadline gave settles what it was given for, rounding aside.
  double silence = nowSeconds - lastEdge + kRounding;
  if (!current.piece.marks.empty() && silence >= boundary(Internal)) {
    group.push_back(std::move(current));
    current = {};
    settleGroup(out);
  }
  if (spokeSinceWord && current.piece.marks.empty() && silence >= boundary(Letter)) {
    out.push_back({" ", ""});
    spokeSinceWord = false;
  }
  return out;
}

double MorseReader::nextDeadline() const {
  if (down || !started) return kForever;
  if (!current.piece.marks.empty()) return lastEdge + boundary(Internal);
  if (spokeSinceWord) return lastEdge + boundary(Letter);
  return kForever;
}

std::string MorseReader::shownFor(const std::string& code) const {
  auto it = codes.find(code);
  return it == codes.end() ? "#" : it->second;
}

// Cuts pieces joined by silences into characters: every character a known code where that
// can be, and the cuts where the silences were longest. cutCost[i] is the cost of a cut
// before piece i.
std::vector<std::size_t> MorseReader::cut(const std::vector<std::string>& pieces,
                                          const std::vector<double>& cutCost) const {
  std::size_t n = pieces.size();
  std::vector<double> best(n + 1, kForever);
  std::vector<std::size_t> from(n + 1, 0);
  best[0] = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    std::string code;
    for (std::size_t j = i; j-- > 0;) {
      code = j + 1 == i ? pieces[j] : pieces[j] + " " + code;
      double cost = best[j] + (j > 0 ? cutCost[j] : 0);
      if (codes.count(code) == 0) cost += j + 1 == i ? kNoCodeCost : kForever;
      if (cost < best[i]) {
        best[i] = cost;
        from[i] = j;
      }
    }
  }
  std::vector<std::size_t> starts;
  for (std::size_t i = n; i > 0; i = from[i]) starts.push_back(from[i]);
  std::reverse(starts.begin(), starts.end());
  return starts;
}

void MorseReader::settleGroup(std::vector<ReadCharacter>& out) {
  if (!regroup(out)) readGroup(out);
}

// The speed that fits a run of pieces best, taking each mark and silence as its nearest kind
// and the rare kinds at a price (else dashes and internal spaces fit dots and gaps sent
// three times slower); 0 when there is too little to tell.
double MorseReader::fittingUnit() const {
  std::vector<double> marks, silences;
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (i > 0) silences.push_back(group[i].space.seconds);
    for (const Element& m : group[i].piece.marks) marks.push_back(m.seconds);
    for (const Element& g : group[i].piece.gaps) silences.push_back(g.seconds);
  }
  std::size_t elements = marks.size() + silences.size();
  if (elements < kFitElements) return 0;
  auto misfit = [&](double u) {
    auto nearest = [&](double x, int first, int last) {
      double c = kForever;
      for (int k = first; k <= last; ++k) {
        c = std::min(c, std::abs(std::log(x / (u * seedShape[k]))) + kRarePrice[k]);
      }
      return c;
    };
    double cost = 0;
    for (double m : marks) cost += nearest(m, Dot, ExtraLongDash);
    for (double g : silences) cost += nearest(g, Gap, Letter);
    return cost;
  };
  std::vector<double> candidates;
  for (double m : marks)
    candidates.insert(candidates.end(), {m / seedShape[Dot], m / seedShape[Dash]});
  for (double g : silences) candidates.push_back(g / seedShape[Gap]);
  double best = 0, bestCost = kForever;
  for (double u : candidates) {
    if (double cost = misfit(u); cost < bestCost) bestCost = cost, best = u;
  }
  double better = misfit(unit) - bestCost;
  if (better < kRefitMargin + kRefitPerElement * static_cast<double>(elements)) return 0;
  return best;
}

// A run of three or more pieces, or a piece that is no code, is what a speed far off makes
// of letters (at half the speed, every gap reads as an internal space). When the run's own
// elements fit a speed far from the learned one, that speed is taken and the run read again.
bool MorseReader::regroup(std::vector<ReadCharacter>& out) {
  bool odd = group.size() >= 3;
  for (const Spaced& s : group) odd = odd || codes.count(s.piece.symbols()) == 0;
  if (!odd) return false;
  double fitting = fittingUnit();
  if (fitting == 0 || std::abs(std::log(fitting / unit)) < std::log(kRefitRatio)) {
    lastFit = 0;
    return false;
  }
  bool again = lastFit > 0 && std::abs(std::log(fitting / lastFit)) < std::log(kSameFit);
  lastFit = fitting;
  if (!again) return false;
  lastFit = 0;
  unit = fitting;
  shape = seedShape;
  heard = {};
  drift = 0;
  std::vector<Spaced> old = std::move(group);
  group.clear();
  current = {};
  current.space = old.front().space;
  auto silence = [&](double seconds) {
    Element e = measure(seconds, Gap, Word);
    if (e.kind == Gap) {
      current.piece.gaps.push_back(e);
      return;
    }
    group.push_back(std::move(current));
    current = {};
    if (e.kind >= Letter) {
      readGroup(out);
      if (e.kind == Word) out.push_back({" ", ""});
    } else {
      e = measure(seconds, Gap, Letter);
    }
    current.space = e;
  };
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (i > 0) silence(old[i].space.seconds);
    const Piece& p = old[i].piece;
    for (std::size_t m = 0; m < p.marks.size(); ++m) {
      if (m > 0) silence(p.gaps[m - 1].seconds);
      Element e = measure(p.marks[m].seconds, Dot, ExtraLongDash);
      current.piece.marks.push_back(e);
      learn(e);
    }
  }
  group.push_back(std::move(current));
  current = {};
  readGroup(out);
  return true;
}

void MorseReader::readGroup(std::vector<ReadCharacter>& out) {
  std::vector<std::string> pieces;
  std::vector<double> cutCost;
  for (const Spaced& s : group) {
    pieces.push_back(s.piece.symbols());
    // How far short of the letter space the silence was; the cheapest cut is the longest
    // silence, and a joined code costs nothing.
    cutCost.push_back(s.space.above > 0 && std::isfinite(s.space.above)
                          ? std::log(s.space.above / s.space.seconds) + 1e-9
                          : 0);
  }
  std::vector<std::size_t> starts = cut(pieces, cutCost);
  for (std::size_t c = 0; c < starts.size(); ++c) {
    std::size_t from = starts[c], to = c + 1 < starts.size() ? starts[c + 1] : group.size();
    std::string code;
    for (std::size_t i = from; i < to; ++i) {
      if (i > from) {
        code += ' ';
        learn(group[i].space);
      }
      code += pieces[i];
    }
    if (from > 0) {
      Element asLetter = group[from].space;
      asLetter.kind = Letter;
      learn(asLetter);
    }
    std::string shown = shownFor(code);
    out.push_back({shown, feedbackFor(from, to, code, shown)});
    lastCode = code;
    lastShown = shown;
  }
  spokeSinceWord = true;
  group.clear();
}

// One line about the character made of group[from..to): the call that came closest to
// reading it otherwise, when one came close, else the lengths it was sent with.
std::string MorseReader::feedbackFor(std::size_t from, std::size_t to, const std::string& code,
                                     const std::string& shown) const {
  // The character as tokens: marks, and between them 'g' (gap) or 'i' (internal space).
  struct Token {
    const Element* e;
    char symbol;
  };
  std::vector<Token> tokens;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) tokens.push_back({&group[i].space, 'i'});
    const Piece& p = group[i].piece;
    for (std::size_t m = 0; m < p.marks.size(); ++m) {
      if (m > 0) tokens.push_back({&p.gaps[m - 1], 'g'});
      tokens.push_back({&p.marks[m], symbolOf(p.marks[m].kind)});
    }
  }
  // What the tokens read as, with one of them changed ('l': a letter space).
  auto readAs = [this, &tokens](std::size_t changed, char symbol) {
    std::vector<std::string> pieces{""};
    std::vector<double> costs{0};
    std::string text;
    auto flush = [&] {
      std::vector<std::size_t> starts = cut(pieces, costs);
      for (std::size_t c = 0; c < starts.size(); ++c) {
        std::size_t to2 = c + 1 < starts.size() ? starts[c + 1] : pieces.size();
        std::string joined;
        for (std::size_t i = starts[c]; i < to2; ++i)
          joined += (i > starts[c] ? " " : "") + pieces[i];
        text += shownFor(joined);
      }
      pieces = {""};
      costs = {0};
    };
    for (std::size_t t = 0; t < tokens.size(); ++t) {
      char s = t == changed ? symbol : tokens[t].symbol;
      if (s == 'g') continue;
      if (s == 'i') {
        pieces.push_back("");
        costs.push_back(1);
      } else if (s == 'l') {
        flush();
      } else {
        pieces.back() += s;
      }
    }
    flush();
    return text;
  };

  struct Call {
    double margin = kForever;
    std::string alternative, element, needs, readText;
    double seconds = 0, unit = 1;
  } closest;
  auto consider = [&](double margin, const std::string& alternative, const Element& e,
                      bool needsMore, double bound, const std::string& readText) {
    // How close it came, as a share of the way from its kind's length to the boundary.
    margin /= std::abs(std::log(bound / e.typical));
    if (margin >= closest.margin || alternative.empty() ||
        alternative.find('#') != std::string::npos || alternative == readText) {
      return;
    }
    std::string value = dots(e.seconds, e.unit), limit = dots(bound, e.unit);
    if (value == limit) value = dots(e.seconds, e.unit, 2), limit = dots(bound, e.unit, 2);
    closest = {margin,         alternative,
               kNames[e.kind], needsMore ? "needs " + limit + " or more" : "needs under " + limit,
               readText,       e.seconds,
               e.unit};
    closest.element += " " + value + " dots";
  };
  static const char kMarkSymbols[] = ".-=_";
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    const Element& e = *tokens[t].e;
    if (e.kind >= kKinds) continue;
    if (tokens[t].symbol == 'g') {
      consider(std::log(e.above / e.seconds), readAs(t, 'i'), e, true, e.above, shown);
    } else if (tokens[t].symbol == 'i') {
      consider(std::log(e.above / e.seconds), readAs(t, 'l'), e, true, e.above, shown);
      if (e.below > 0) {
        consider(std::log(e.seconds / e.below), readAs(t, 'g'), e, false, e.below, shown);
      }
    } else {
      if (e.kind > Dot) {
        consider(std::log(e.seconds / e.below), readAs(t, kMarkSymbols[e.kind - 1]), e, false,
                 e.below, shown);
      }
      if (e.kind < ExtraLongDash) {
        consider(std::log(e.above / e.seconds), readAs(t, kMarkSymbols[e.kind + 1]), e, true,
                 e.above, shown);
      }
    }
  }
  // The letter space before it, which might have joined it to the character before.
  const Element& before = group[from].space;
  if (from == 0 && before.kind == Letter && !lastCode.empty() && before.below > 0) {
    auto it = codes.find(lastCode + " " + code);
    if (it != codes.end()) {
      consider(std::log(before.seconds / before.below), it->second, before, false, before.below,
               lastShown + shown);
    }
  }
  if (closest.margin < kNearMiss) {
    return closest.alternative + "  " + closest.element + ", " + closest.needs + ": read as " +
           closest.readText;
  }

  // Nothing came close: the average length of each kind it was sent with.
  double sum[kKinds] = {}, unitSum[kKinds] = {};
  int count[kKinds] = {};
  for (const Token& t : tokens) {
    int k = t.e->kind;
    if (k < 0 || k >= kKinds) continue;
    sum[k] += t.e->seconds;
    unitSum[k] += t.e->unit;
    ++count[k];
  }
  std::string line = shown + "  " + (shown == "#" ? "no code for " : "read as ") + code + ":";
  const char* separator = " ";
  for (int k = 0; k < kKinds; ++k) {
    if (count[k] == 0) continue;
    line += separator + std::string(kNames[k]) + " " + dots(sum[k], unitSum[k]);
    separator = ", ";
  }
  return line + " dots";
}

}  // namespace landline
