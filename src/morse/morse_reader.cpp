#include "morse/morse_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "console/forever.hpp"
#include "morse/fast_math.hpp"

namespace landline {

namespace {

using Kind = FistModel::Kind;

constexpr double kRounding = 1e-9;  // seconds
// A word space longer than this many word spaces is the sender resting: nothing to learn.
constexpr double kRestingWordSpaces = 3.0;
// Two marks of one letter this far apart in length are a dot and a dash.
constexpr double kDotDashLow = 2.2, kDotDashHigh = 5.5;
// The sender's letter and word spaces are two groups where the nearest of them lie this far
// apart and their middles this far (on a log scale).
const double kLogGroupsApart = std::log(1.25), kLogLetterToWord = std::log(1.5);
// A letter of long marks tells a speed far off with this many marks at least.
constexpr std::size_t kFewestAllLong = 3;
// A run of pieces is settled at the latest at this length.
constexpr std::size_t kLongestGroup = 16;
// A run is read again at a new speed when its own elements fit one this far off, and the run
// before that fitted the same speed (within the last ratio): a few letters run together fit
// many speeds, the same few seldom twice.
constexpr double kRefitRatio = 1.4;
constexpr double kSameFit = 1.3;

char symbolOf(int kind) {
  switch (kind) {
    case Kind::Dot:
      return '.';
    case Kind::Dash:
      return '-';
    case Kind::LongDash:
      return '=';
    case Kind::ExtraLongDash:
      return '_';
    default:
      return '?';
  }
}

}  // namespace

CodeKey MorseReader::Piece::key() const {
  CodeKey k;
  // Each mark's symbol as CodeKey::add takes it (". - = _" are 1 to 4, any other 7), without
  // the character between.
  for (const Element& m : marks) {
    int value = m.kind >= Kind::Dot && m.kind <= Kind::ExtraLongDash ? m.kind + 1 : 7;
    k.bits = k.bits << 3 | static_cast<std::uint64_t>(value);
    ++k.length;
  }
  if (extraMarks > 0) k.add('~');  // no code has that many marks
  return k;
}

void MorseReader::Piece::addMark(const Element& e, const Element* gapBefore) {
  if (marks.size() >= kMostMarks) {
    ++extraMarks;
    return;
  }
  if (gapBefore != nullptr && !marks.empty()) gaps.push_back(*gapBefore);
  marks.push_back(e);
  if (!FistModel::keyed(e.seconds)) return;
  std::size_t at = marks.size() - 1;
  if (measured == 0) {
    shortest = longest = at;
  } else {
    // (Chosen without a branch: which mark is the shortest follows the text.)
    bool shorter = e.seconds < marks[shortest].seconds, longer = e.seconds > marks[longest].seconds;
    shortest = shorter ? at : shortest;
    longest = longer ? at : longest;
  }
  longAmong = longAmong || e.kind >= Kind::LongDash;
  sum += e.seconds;
  ++measured;
}

MorseReader::MorseReader(const std::vector<ReaderCode>& table, const ReaderSeed& start)
    : book(table), seed(start), fallbackSeed(start), model(start) {
  recentSpaces.fill(0);
  group.reserve(kLongestGroup);
}

void MorseReader::seedFromElements(const std::vector<int>& codeMs) {
  fallbackSeed = seedOfElements(codeMs, seed);
  model = FistModel(fallbackSeed);
  lastFit = 0;
  startGiven = false;
}

// A letter whose marks differ as a dot and a dash do, yet were told alike, or one that holds
// a long dash among other marks, shows the speed is far from what was thought (the first
// letters at a new speed): the speed is taken from that letter, and learned anew.
void MorseReader::checkSpeed() {
  Piece& piece = current.piece;
  if (piece.measured < 2) return;
  const Element& low = piece.marks[piece.shortest];
  const Element& high = piece.marks[piece.longest];
  double spread = high.seconds / low.seconds;
  double newUnit = 0;
  // Two marks, a dash and one held long, are as likely a dash held down as a slower
  // sender: only more marks tell. (Each test is taken whole, so that the one branch is
  // nearly always the same way.)
  bool manyLong = piece.longAmong & (piece.measured >= kFewestAllLong);
  bool slower = (low.kind == high.kind) | manyLong;
  if (slower & (spread >= kDotDashLow) & (spread <= kDotDashHigh)) {
    newUnit = std::sqrt(low.seconds * high.seconds /
                        (model.seedShape(Kind::Dot) * model.seedShape(Kind::Dash)));
  } else if (manyLong & (spread < kDotDashLow)) {
    newUnit = piece.sum / static_cast<double>(piece.measured) / model.seedShape(Kind::Dash);
  }
  if (newUnit == 0) return;
  model.restart(newUnit);
  piece.longAmong = false;
  for (Element& m : piece.marks) {
    m = model.measure(m.seconds, Kind::Dot, Kind::ExtraLongDash);
    piece.longAmong = piece.longAmong || (FistModel::keyed(m.seconds) && m.kind >= Kind::LongDash);
  }
}

// Mark after mark held as long as an extra-long dash or longer, some of them three times
// others, is no text: they are dots and dashes of a speed far slower than was learned (after
// a flood of short edges, or a sender starting far slower), too far for the learning to
// follow. The speed is taken from them, and learned anew. (A run of 0s is all alike.)
void MorseReader::checkHeldLong(const Element& e) {
  if (!FistModel::keyed(e.seconds) || e.kind < Kind::ExtraLongDash) {
    heldLong = 0;
    return;
  }
  recentMarks[heldLong % recentMarks.size()] = e.seconds;
  if (++heldLong < recentMarks.size()) return;
  heldLong = 0;
  auto [low, high] = std::minmax_element(recentMarks.begin(), recentMarks.end());
  if (*high / *low < kDotDashLow) return;
  model.restart(
      std::sqrt(*low * *high / (model.seedShape(Kind::Dot) * model.seedShape(Kind::Dash))));
}

void MorseReader::feedLive(bool isDown, double atSeconds, std::vector<ReadCharacter>& out) {
  // A time that is no number says nothing of when: the edge is taken at the last one.
  if (!std::isfinite(atSeconds)) {
    if (!started) return;
    atSeconds = lastEdge;
  }
  if (started) atSeconds = std::max(atSeconds, lastEdge);
  advanceLive(atSeconds, out);
  if (isDown == down) return;
  if (isDown) {
    if (started) {
      double silence = atSeconds - lastEdge;
      if (!current.piece.marks.empty()) {
        // Shorter than the letter space (else the piece would be settled): a gap or an
        // internal space, told against the letter space it fell short of.
        Element e;
        bool likelyGap = silence < model.roughBoundary(Kind::Gap);
        if (feedbackWanted || !model.isBelowLikely(Kind::Gap, silence, likelyGap)) {
          e = model.measure(silence, Kind::Gap, Kind::Letter);
        } else {
          e.seconds = silence;  // a gap: its boundaries matter to the feedback alone
          e.kind = Kind::Gap;
        }
        if (e.kind == Kind::Gap) {
          pendingGap = e;
          if (current.piece.marks.size() < kMostMarks) model.learn(e);
        } else {
          group.push_back(current);
          current.clear();
          current.space = e;
          pendingGap.reset();
          if (group.size() >= kLongestGroup) settleGroup(out);
        }
      } else {
        // Settled as a letter space at least; told against the internal space too, for the
        // feedback on the character it might have joined.
        Element e;
        if (feedbackWanted) {
          e = model.measure(silence, Kind::Gap, Kind::Word);
          if (e.kind < Kind::Letter) {
            e = model.measure(silence, Kind::Internal, Kind::Word);
            e.kind = Kind::Letter;
          }
        } else {
          // Its boundaries matter to the feedback alone: it starts a run, where no cut or
          // gap is weighed by them.
          e.seconds = silence;
          e.kind = std::max(model.kindOf(silence, Kind::Gap, Kind::Word), int{Kind::Letter});
        }
        if (wordSplit > 0) e.kind = silence >= wordSplit ? Kind::Word : Kind::Letter;
        noteSpace(silence);
        if (e.kind == Kind::Letter || silence < kRestingWordSpaces * model.length(Kind::Word))
          model.learn(e);
        current.space = e;
        pendingGap.reset();
      }
    } else {
      current.space = Element{};
      current.space.kind = Kind::Word;
      pendingGap.reset();
    }
    started = true;
  } else if (started) {
    // A mark's boundaries matter to the feedback alone.
    Element e;
    if (feedbackWanted) {
      e = model.measure(atSeconds - lastEdge, Kind::Dot, Kind::ExtraLongDash);
    } else {
      e.seconds = atSeconds - lastEdge;
      bool likelyDot = e.seconds < model.roughBoundary(Kind::Dot);
      e.kind = model.kindOfLikely(e.seconds, Kind::Dot, Kind::ExtraLongDash, likelyDot);
    }
    bool kept = current.piece.marks.size() < kMostMarks;
    current.piece.addMark(e, pendingGap ? &*pendingGap : nullptr);
    pendingGap.reset();
    if (kept) {
      model.learn(e);
      checkSpeed();
    }
    checkHeldLong(e);
  }
  down = isDown;
  lastEdge = atSeconds;
}

void MorseReader::advanceLive(double nowSeconds, std::vector<ReadCharacter>& out) {
  if (down || !started) return;
  // The time nextDeadline gave settles what it was given for, rounding aside.
  double silence = nowSeconds - lastEdge + kRounding;
  bool likelyInternal = silence < model.roughBoundary(Kind::Internal);
  if (!current.piece.marks.empty() &&
      !model.isBelowLikely(Kind::Internal, silence, likelyInternal)) {
    group.push_back(current);
    current.clear();
    settleGroup(out);
  }
  if (spokeSinceWord && current.piece.marks.empty() &&
      (wordSplit > 0 ? silence >= wordSplit : !model.isBelow(Kind::Letter, silence))) {
    out.push_back({" ", ""});
    spokeSinceWord = false;
  }
}

double MorseReader::liveDeadline() const {
  if (down || !started) return kForever;
  if (!current.piece.marks.empty()) return lastEdge + model.boundary(Kind::Internal);
  if (spokeSinceWord) return lastEdge + (wordSplit > 0 ? wordSplit : model.boundary(Kind::Letter));
  return kForever;
}

void MorseReader::flushLive(std::vector<ReadCharacter>& out) {
  if (down) {
    // A mark with no end is none: what came before it is settled as if it never began.
    down = false;
  }
  advanceLive(kForever, out);
  started = false;
  current.clear();
  pendingGap.reset();
  spokeSinceWord = false;
}

void MorseReader::feed(bool isDown, double atSeconds, std::vector<ReadCharacter>& out) {
  if (!holding) return feedLive(isDown, atSeconds, out);
  bool wasDown = down;
  feedLive(isDown, atSeconds, discarded);
  if (down == wasDown) return;
  heldEdges.push_back({down, lastEdge});
  heldMarks += down ? 0 : 1;
  if (heldEdges.size() >= kHoldMostEdges || (!down && heldMarks >= kHoldMarks && heldTells()))
    release(out);
}

void MorseReader::advance(double nowSeconds, std::vector<ReadCharacter>& out) {
  if (!holding) return advanceLive(nowSeconds, out);
  advanceLive(nowSeconds, discarded);
  if (!started || down || !(nowSeconds - lastEdge + kRounding >= holdSilence())) return;
  release(out);
  advanceLive(nowSeconds, out);
}

std::vector<ReadCharacter> MorseReader::feed(bool isDown, double atSeconds) {
  std::vector<ReadCharacter> out;
  feed(isDown, atSeconds, out);
  return out;
}

std::vector<ReadCharacter> MorseReader::advance(double nowSeconds) {
  std::vector<ReadCharacter> out;
  advance(nowSeconds, out);
  return out;
}

double MorseReader::nextDeadline() const {
  if (!holding) return liveDeadline();
  if (!started || down) return kForever;
  return lastEdge + holdSilence();
}

void MorseReader::endHold(std::vector<ReadCharacter>& out) {
  if (holding && started) release(out);
}

std::vector<ReadCharacter> MorseReader::flush() {
  std::vector<ReadCharacter> out;
  if (holding) release(out);
  flushLive(out);
  holding = true;  // what comes next is a new sending
  return out;
}

// A silence this long ends the holding back: the sender has paused, and what was held is
// all there is to read it by.
double MorseReader::holdSilence() const {
  // Too few marks to show the sender's lengths are held through a word space, unless the
  // sender has stopped.
  if (!heldTells()) return kLongestHold;
  return std::clamp(kHoldWordSpaces * model.length(Kind::Word), kShortestHold, kLongestHold);
}

// The first marks of a sender are read again, from a start that their own lengths give
// (its speed, its weight, its letter and word spaces), and only that reading is shown: the
// first word reads as well as the rest, however far the sender is from the start given.
void MorseReader::heldCode(std::vector<int>& codeMs) const {
  codeMs.clear();
  for (std::size_t i = 1; i < heldEdges.size(); ++i) {
    double ms = std::round((heldEdges[i].atSeconds - heldEdges[i - 1].atSeconds) * 1000);
    int length = static_cast<int>(std::clamp(ms, 1.0, 1e6));
    // The edge that ends an element tells what it was: up ends a mark.
    codeMs.push_back(heldEdges[i].down ? -length : length);
  }
}

// Whether the marks held show the sender's lengths (its dots and dashes, gaps, and letter
// spaces): until they do, more are held.
bool MorseReader::heldTells() const {
  std::vector<int> codeMs;
  heldCode(codeMs);
  bool found = false;
  seedOfElements(codeMs, fallbackSeed, &found);
  return found;
}

// How many characters a reading takes to tell every mark held, what the reader still holds
// settled too; a mark of no code counts as three.
int MorseReader::readingCost(const std::vector<ReadCharacter>& read, const MorseReader& state) {
  std::vector<ReadCharacter> all = read;
  MorseReader rest = state;
  rest.flushLive(all);
  int cost = 0;
  for (const ReadCharacter& c : all) cost += c.text == " " ? 0 : c.text == "#" ? 3 : 1;
  return cost;
}

void MorseReader::release(std::vector<ReadCharacter>& out) {
  std::vector<int> codeMs;
  heldCode(codeMs);
  ReaderSeed own = seedOfElements(codeMs, fallbackSeed);
  // A sender whose dots are those of the start it was given (the trainer's own lengths, which
  // the learner keys) is read from that start as well: where that reading tells the marks in
  // fewer characters, the few marks held were too few to show the spacing, and it is the
  // reading shown. A start guessed from a sender's first elements is no such knowledge.
  std::optional<MorseReader> fromStart;
  if (startGiven && fallbackSeed.dot > 0 &&
      std::abs(own.dot / fallbackSeed.dot - 1) <= kSameDotShare) {
    fromStart.emplace(*this);
  }
  holding = false;
  bool wasDown = down;
  double wasLast = lastEdge;
  model = FistModel(fallbackSeed, own);
  lastFit = 0;
  heldLong = 0;
  down = false;
  started = false;
  current.clear();
  pendingGap.reset();
  group.clear();
  spokeSinceWord = false;
  lastCode = {};
  lastShown.clear();
  std::vector<ReadCharacter> again;
  for (const HeldEdge& e : heldEdges) {
    feedLive(e.down, e.atSeconds, again);
  }
  down = wasDown;
  lastEdge = std::max(lastEdge, wasLast);
  if (fromStart && readingCost(fromStart->discarded, *fromStart) < readingCost(again, *this)) {
    *this = std::move(*fromStart);
    holding = false;
    again.swap(discarded);
  }
  out.insert(out.end(), std::make_move_iterator(again.begin()), std::make_move_iterator(again.end()));
  heldEdges.clear();
  heldMarks = 0;
  discarded.clear();
}

// Marks held longer than a dash in a code that is no code (a dash held down, a sounder's
// armature slow to drop): the known code with the same marks in the same order, those held
// long read as shorter or longer dashes, the fewest steps away. A code with no such mark,
// or too many, or none near, stays no code.
CodeKey MorseReader::heldNearest(const CodeKey& code) const {
  constexpr int kMostHeld = 4;
  if (code.tooLong()) return code;
  int held[kMostHeld];
  int count = 0, marks = 0;
  for (int i = 0; i < code.length; ++i) {
    auto symbol = static_cast<int>(code.bits >> (3 * (code.length - 1 - i)) & 7u);
    if (symbol == 6) return code;  // more marks than any code
    if (symbol != 5) ++marks;
    if (symbol == 3 || symbol == 4 || symbol == 7) {
      if (count == kMostHeld) return code;
      held[count++] = code.length - 1 - i;
    }
  }
  if (count == 0 || marks < 2) return code;
  // The steps from a held mark to a dash, long dash or extra-long dash (a mark held too long
  // for any code is a step beyond the extra-long dash).
  auto rank = [](int symbol) { return symbol == 7 ? 4 : symbol - 1; };
  CodeKey best = code;
  int bestSteps = 1 << 20;
  int combinations = 1;
  for (int i = 0; i < count; ++i) combinations *= 3;
  for (int c = 0; c < combinations; ++c) {
    CodeKey k = code;
    int steps = 0;
    for (int i = 0, rest = c; i < count; ++i, rest /= 3) {
      int symbol = 2 + rest % 3;  // - = _
      int shift = 3 * held[i];
      int was = static_cast<int>(code.bits >> shift & 7u);
      steps += std::abs(rank(was) - rank(symbol));
      k.bits = (k.bits & ~(std::uint64_t{7} << shift)) | std::uint64_t(symbol) << shift;
    }
    if (steps < bestSteps && book.knows(k)) best = k, bestSteps = steps;
  }
  return best;
}

// The letter and word spaces of the sender lately: where they form two groups clearly apart,
// a word space is what is nearer the longer group, however far both are from what the fist
// model learned (a sender whose letter spaces are as long as its word spaces should be).
void MorseReader::noteSpace(double seconds) {
  if (!(seconds > 0) || seconds > kLongestSpace) return;
  // Kept as logs: the groups are told apart on a log scale.
  double logSeconds = fastmath::log(seconds);
  recentSpaces[spacesNoted++ % recentSpaces.size()] = logSeconds;
  if (spacesNoted < recentSpaces.size() || spacesNoted % kSpacesPerSplit != 0) return;
  // Put in order only when looked at, by a fixed network of pairs put in order (Batcher's
  // odd-even merge sort), without a branch: which of two spaces is the longer follows the
  // text, and a sort's branches would guess wrong at every turn.
  static constexpr auto kPairs = [] {
    std::array<std::array<std::uint8_t, 2>, 63> pairs{};
    std::size_t count = 0;
    constexpr std::size_t n = kRecentSpaces;
    for (std::size_t p = 1; p < n; p *= 2)
      for (std::size_t k = p; k >= 1; k /= 2)
        for (std::size_t j = k % p; j + k < n; j += 2 * k)
          for (std::size_t i = 0; i < k && i + j + k < n; ++i)
            if ((i + j) / (2 * p) == (i + j + k) / (2 * p))
              pairs[count++] = {static_cast<std::uint8_t>(i + j), static_cast<std::uint8_t>(i + j + k)};
    return pairs;
  }();
  std::array<double, kRecentSpaces> logs = recentSpaces;
  for (const auto& [a, b] : kPairs) {
    double low = std::min(logs[a], logs[b]), high = std::max(logs[a], logs[b]);
    logs[a] = low;
    logs[b] = high;
  }
  // The split that leaves the two groups the most apart for their numbers.
  double total = 0;
  for (double l : logs) total += l;
  std::size_t n = logs.size(), best = 0;
  // (1 / i and 1 / (n - i) worked out once: a division is slow.)
  static constexpr std::array<double, kRecentSpaces> kInverse = [] {
    std::array<double, kRecentSpaces> inverse{};
    for (std::size_t i = 1; i < kRecentSpaces; ++i) inverse[i] = 1.0 / static_cast<double>(i);
    return inverse;
  }();
  double below = 0, bestScore = 0;
  for (std::size_t i = 1; i < n; ++i) {
    below += logs[i - 1];
    double a = static_cast<double>(i), b = static_cast<double>(n - i);
    double apart = below * kInverse[i] - (total - below) * kInverse[n - i];
    if (double score = a * b * apart * apart; score > bestScore) bestScore = score, best = i;
  }
  wordSplit = 0;
  if (best < kFewestInGroup || n - best < kFewestInGroup) return;
  double lower = logs[best / 2], upper = logs[best + (n - best) / 2];
  if (logs[best] - logs[best - 1] < kLogGroupsApart || upper - lower < kLogLetterToWord) return;
  // A lower group near the internal space is spaces inside letters settled early: no split.
  if (std::exp(lower) < model.length(Kind::Letter) * kLetterAtLeast) return;
  wordSplit = std::exp((logs[best - 1] + logs[best]) / 2);
}

void MorseReader::settleGroup(std::vector<ReadCharacter>& out) {
  pieceKeys.clear();
  for (const Spaced& s : group) pieceKeys.push_back(s.piece.key());
  if (!regroup(out)) readGroup(out, true);
}

// A run of three or more pieces, or a piece that is no code, is what a speed far off makes
// of letters (at half the speed, every gap reads as an internal space). When the run's own
// elements fit a speed far from the learned one, that speed is taken and the run read again.
bool MorseReader::regroup(std::vector<ReadCharacter>& out) {
  bool odd = group.size() >= 3;
  for (const CodeKey& k : pieceKeys) odd = odd || !book.knows(k);
  if (!odd) return false;
  std::vector<double>& marks = fitMarks;
  std::vector<double>& silences = fitSilences;
  marks.clear();
  silences.clear();
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (i > 0) silences.push_back(group[i].space.seconds);
    for (const Element& m : group[i].piece.marks) marks.push_back(m.seconds);
    for (const Element& g : group[i].piece.gaps) silences.push_back(g.seconds);
  }
  double unit = model.unit();
  double fitting = model.fittingUnit(marks, silences);
  if (fitting == 0 || std::abs(std::log(fitting / unit)) < std::log(kRefitRatio)) {
    lastFit = 0;
    return false;
  }
  bool again = lastFit > 0 && std::abs(std::log(fitting / lastFit)) < std::log(kSameFit);
  lastFit = fitting;
  if (!again) return false;
  lastFit = 0;
  model.restart(fitting);
  std::vector<Spaced> old = std::move(group);
  group.clear();
  current.clear();
  current.space = old.front().space;
  std::optional<Element> gap;
  auto silence = [&](double seconds) {
    Element e = model.measure(seconds, Kind::Gap, Kind::Word);
    if (e.kind == Kind::Gap) {
      gap = e;
      return;
    }
    gap.reset();
    group.push_back(current);
    current.clear();
    if (e.kind >= Kind::Letter) {
      readGroup(out, false);
      if (e.kind == Kind::Word) out.push_back({" ", ""});
    } else {
      e = model.measure(seconds, Kind::Gap, Kind::Letter);
    }
    current.space = e;
  };
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (i > 0) silence(old[i].space.seconds);
    const Piece& p = old[i].piece;
    for (std::size_t m = 0; m < p.marks.size(); ++m) {
      if (m > 0) silence(p.gaps[m - 1].seconds);
      Element e = model.measure(p.marks[m].seconds, Kind::Dot, Kind::ExtraLongDash);
      current.piece.addMark(e, gap ? &*gap : nullptr);
      gap.reset();
      model.learn(e);
    }
    current.piece.extraMarks += p.extraMarks;
  }
  group.push_back(current);
  current.clear();
  readGroup(out, false);
  return true;
}

void MorseReader::readGroup(std::vector<ReadCharacter>& out, bool keysKnown) {
  if (!keysKnown) {
    pieceKeys.clear();
    for (const Spaced& s : group) pieceKeys.push_back(s.piece.key());
  }
  if (group.size() == 1) {
    // One piece is one character, whatever it costs.
    cutRoom.starts.assign(1, 0);
    cutRoom.byGap.assign(1, false);
  } else {
    cutCosts.clear();
    gapCosts.clear();
    for (std::size_t i = 0; i < group.size(); ++i) {
      const Element& space = group[i].space;
      // The silence before the first piece is no cut nor gap of the run.
      if (i == 0) {
        cutCosts.push_back(0);
        gapCosts.push_back(kForever);
        continue;
      }
      // How far short of the letter space the silence was; the cheapest cut is the longest
      // silence, and a joined code costs nothing.
      cutCosts.push_back(space.above > 0 && std::isfinite(space.above) && space.seconds > 0
                             ? fastmath::log(space.above / space.seconds) + 1e-9
                             : 0);
      // An internal space where none belongs may have been a gap sent long: the shorter it
      // was, the likelier.
      gapCosts.push_back(space.kind == Kind::Internal && space.below > 0
                             ? std::max(0.0, fastmath::log(space.seconds / space.below)) + 1e-9
                             : kForever);
    }
    book.cut(pieceKeys.data(), pieceKeys.size(), cutCosts.data(), gapCosts.data(), gapCosts.size(),
             cutRoom);
  }
  const CodeBook::Cut& cut = cutRoom;
  const std::vector<std::size_t>& starts = cut.starts;
  for (std::size_t c = 0; c < starts.size(); ++c) {
    std::size_t from = starts[c], to = c + 1 < starts.size() ? starts[c + 1] : group.size();
    CodeKey code;
    tokens.clear();
    for (std::size_t i = from; i < to; ++i) {
      if (i > from) {
        Element& space = group[i].space;
        if (cut.byGap[i]) {
          space.kind = Kind::Gap;
          space.above = space.below;
          space.below = 0;
          space.typical = model.length(Kind::Gap);
        }
        model.learn(space);
        if (feedbackWanted) tokens.push_back({&space, cut.byGap[i] ? 'g' : 'i'});
      }
      code = i > from ? code.joined(pieceKeys[i], !cut.byGap[i]) : pieceKeys[i];
      if (!feedbackWanted) continue;
      const Piece& p = group[i].piece;
      for (std::size_t m = 0; m < p.marks.size(); ++m) {
        if (m > 0) tokens.push_back({&p.gaps[m - 1], 'g'});
        tokens.push_back({&p.marks[m], symbolOf(p.marks[m].kind)});
      }
    }
    if (from > 0) {
      Element asLetter = group[from].space;
      asLetter.kind = Kind::Letter;
      model.learn(asLetter);
    }
    const std::string* known = book.shownIfKnown(code);
    if (known == nullptr) {
      code = heldNearest(code);
      known = &book.shown(code);
    }
    const std::string& shown = *known;
    std::string feedback;
    if (feedbackWanted) {
      CharacterBefore before;
      const Element& space = group[from].space;
      if (from == 0 && space.kind == Kind::Letter) before = {&space, lastCode.text(), lastShown};
      feedback = feedbackFor(book, tokens, code.text(), shown, before);
    }
    out.push_back({shown, std::move(feedback)});
    lastCode = code;
    if (feedbackWanted) lastShown = shown;
  }
  spokeSinceWord = true;
  group.clear();
}
}  // namespace landline
