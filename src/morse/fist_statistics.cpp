#include "morse/fist_statistics.hpp"

#include <algorithm>
#include <cmath>

namespace landline {

namespace {

using Kind = FistModel::Kind;

// The speed at an element is told from this many elements on either side of it, a few
// letters: near enough to follow a sender who speeds up, far enough to be steady.
constexpr std::size_t kSpeedWindow = 40;
// A word gap longer than this many word gaps is the sender resting, no spacing.
constexpr double kRestingWordGaps = 3.0;
// Marks still waiting for the reader beyond this many are no sending it will settle.
constexpr std::size_t kMostPending = 256;

std::size_t marksOf(const std::string& code) {
  return static_cast<std::size_t>(
      std::count_if(code.begin(), code.end(), [](char c) { return c != ' '; }));
}

int kindOfSymbol(char symbol) {
  switch (symbol) {
    case '-':
      return Kind::Dash;
    case '=':
      return Kind::LongDash;
    case '_':
      return Kind::ExtraLongDash;
    default:
      return Kind::Dot;
  }
}

}  // namespace

FistTally::FistTally(const std::vector<ReaderCode>& codes,
                     const std::array<double, kFistClasses>& profileUnits)
    : profile(profileUnits) {
  // A text shown for codes of different lengths (the two quotation marks) says too little to
  // class its marks.
  std::map<std::string, bool> ambiguous;
  for (const ReaderCode& c : codes) {
    auto [it, added] = codeOfShown.emplace(c.shown, c.codeString);
    if (!added && marksOf(it->second) != marksOf(c.codeString)) ambiguous[c.shown] = true;
  }
  for (const auto& [shown, unused] : ambiguous) codeOfShown.erase(shown);
}

void FistTally::edge(bool isDown, double atSeconds) {
  // As the reader takes it: a time that is no number is the last one, and time never runs
  // back.
  if (!std::isfinite(atSeconds)) {
    if (!started) return;
    atSeconds = lastEdge;
  }
  if (started) atSeconds = std::max(atSeconds, lastEdge);
  if (isDown == down) return;
  if (isDown) {
    downAt = atSeconds;
    spaceBefore = markSeen ? atSeconds - lastEdge : -1;
    started = true;
  } else if (started) {
    ++markCount;
    if (pending.size() >= kMostPending) pending.erase(pending.begin());
    pending.push_back({spaceBefore, atSeconds - downAt});
    markSeen = true;
  }
  down = isDown;
  lastEdge = atSeconds;
}

void FistTally::keep(double seconds, int kind) {
  if (elements.size() >= kMostElements || !(seconds > 0) || !std::isfinite(seconds)) return;
  elements.push_back({static_cast<float>(seconds), static_cast<unsigned char>(kind)});
}

// Classes the first `count` marks waiting, those of one character read as `code` ("" for no
// code: they are only taken).
void FistTally::classify(const std::string& code, const std::vector<Mark>& marks) {
  if (code.empty()) return;
  const std::size_t count = marks.size();
  std::size_t mark = 0;
  bool internal = false;
  for (char symbol : code) {
    if (symbol == ' ') {
      internal = true;
      continue;
    }
    if (mark >= count) break;
    const Mark& m = marks[mark];
    if (mark == 0) {
      if (m.spaceBefore > 0) keep(m.spaceBefore, wordBefore ? Kind::Word : Kind::Letter);
    } else {
      keep(m.spaceBefore, internal ? Kind::Internal : Kind::Gap);
    }
    keep(m.seconds, kindOfSymbol(symbol));
    internal = false;
    ++mark;
  }
  ++classifiedCount;
}

void FistTally::read(const std::vector<ReadCharacter>& characters) {
  // The reader settles a run of characters at once: every mark that waits belongs to them.
  // Those of a known code take its marks; those that are no code share what is left.
  std::size_t known = 0, unknown = 0;
  for (const ReadCharacter& c : characters) {
    if (c.text == " ") continue;
    auto it = codeOfShown.find(c.text);
    if (it != codeOfShown.end()) {
      known += marksOf(it->second);
    } else {
      ++unknown;
    }
  }
  std::size_t rest = pending.size() > known ? pending.size() - known : 0;
  std::size_t unknownSeen = 0;
  for (const ReadCharacter& c : characters) {
    // A close call's line names the reading that came near first and what was read last.
    if (auto at = c.feedback.rfind(": read as "); at != std::string::npos) {
      std::string alternative = c.feedback.substr(0, c.feedback.find("  "));
      ++calls[c.feedback.substr(at + 10) + " not " + alternative];
    }
  }
  for (const ReadCharacter& c : characters) {
    if (c.text == " ") {
      wordBefore = true;
      continue;
    }
    auto it = codeOfShown.find(c.text);
    std::string code = it != codeOfShown.end() ? it->second : "";
    std::size_t count;
    if (!code.empty()) {
      count = marksOf(code);
    } else {
      count = rest / unknown + (unknownSeen < rest % unknown ? 1 : 0);
      ++unknownSeen;
    }
    if (count > pending.size()) {
      // Fewer marks than the characters read: the tally has lost its place, and starts again
      // with the next marks.
      pending.clear();
      wordBefore = false;
      return;
    }
    std::vector<Mark> theirs(pending.begin(), pending.begin() + static_cast<long>(count));
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(count));
    classify(code, theirs);
    wordBefore = false;
  }
}

FistSummary FistTally::summary() const {
  FistSummary out;
  out.marks = markCount;
  out.classified = classifiedCount;
  out.closeCalls.assign(calls.begin(), calls.end());
  std::stable_sort(out.closeCalls.begin(), out.closeCalls.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  const std::size_t n = elements.size();
  // Running sums, so that the speed at every element is told in one pass.
  std::vector<double> dotSum(n + 1), gapSum(n + 1), markSum(n + 1), markUnits(n + 1);
  std::vector<long> dotCount(n + 1), gapCount(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const Classed& e = elements[i];
    bool isDot = e.kind == Kind::Dot, isGap = e.kind == Kind::Gap;
    bool isMark = e.kind <= Kind::ExtraLongDash;
    dotSum[i + 1] = dotSum[i] + (isDot ? e.seconds : 0);
    gapSum[i + 1] = gapSum[i] + (isGap ? e.seconds : 0);
    markSum[i + 1] = markSum[i] + (isMark ? e.seconds : 0);
    markUnits[i + 1] = markUnits[i] + (isMark ? profile[e.kind] : 0);
    dotCount[i + 1] = dotCount[i] + (isDot ? 1 : 0);
    gapCount[i + 1] = gapCount[i] + (isGap ? 1 : 0);
  }
  // A dot and the gap after it are their two units at any weight; without both, the marks
  // against their profile lengths.
  auto unitOver = [&](std::size_t from, std::size_t to) {
    long dots = dotCount[to] - dotCount[from], gaps = gapCount[to] - gapCount[from];
    double pair = profile[Kind::Dot] + profile[Kind::Gap];
    if (dots > 0 && gaps > 0 && pair > 0) {
      return ((dotSum[to] - dotSum[from]) / static_cast<double>(dots) +
              (gapSum[to] - gapSum[from]) / static_cast<double>(gaps)) /
             pair;
    }
    double units = markUnits[to] - markUnits[from];
    return units > 0 ? (markSum[to] - markSum[from]) / units : 0.0;
  };
  out.unitSeconds = n > 0 ? unitOver(0, n) : 0;
  if (!(out.unitSeconds > 0)) return out;

  std::array<double, kFistClasses> sum{}, squares{};
  // The session in equal parts of what was keyed, so that a pause leaves no hole.
  const std::size_t parts = std::min(kFistSpeedParts, n);
  std::vector<double> partSum(parts), partCount(parts);
  for (std::size_t i = 0; i < n; ++i) {
    const Classed& e = elements[i];
    std::size_t from = i > kSpeedWindow ? i - kSpeedWindow : 0;
    std::size_t to = std::min(n, i + kSpeedWindow + 1);
    double unit = unitOver(from, to);
    if (!(unit > 0)) unit = out.unitSeconds;
    double dots = e.seconds / unit;
    if (e.kind == Kind::Word && dots > kRestingWordGaps * profile[Kind::Word]) continue;
    FistClassFigures& c = out.classes[e.kind];
    ++c.count;
    sum[e.kind] += dots;
    squares[e.kind] += dots * dots;
    // A cell is centred on its length, so that whole dots stand under their numbers.
    long bin = std::clamp(static_cast<long>(std::floor(dots * kFistBinsPerDot + 0.5)), 0L,
                          static_cast<long>(kFistBins - 1));
    ++c.bins[static_cast<std::size_t>(bin)];
    std::size_t part = i * parts / n;
    partSum[part] += unit;
    partCount[part] += 1;
  }
  for (int k = 0; k < kFistClasses; ++k) {
    FistClassFigures& c = out.classes[static_cast<std::size_t>(k)];
    if (c.count == 0) continue;
    double count = static_cast<double>(c.count);
    c.meanDots = sum[static_cast<std::size_t>(k)] / count;
    double variance = squares[static_cast<std::size_t>(k)] / count - c.meanDots * c.meanDots;
    c.spreadPercent = c.meanDots > 0 ? 100.0 * std::sqrt(std::max(0.0, variance)) / c.meanDots : 0;
  }
  for (std::size_t p = 0; p < parts; ++p) {
    out.speedUnitSeconds.push_back(partCount[p] > 0 ? partSum[p] / partCount[p] : 0);
  }
  return out;
}

}  // namespace landline
