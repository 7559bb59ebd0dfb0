/*
 * Packs Morse codes into 64-bit keys, looks them up, cuts runs of marks into known characters and
 * words one line about how a character was read. CodeBook's constructor fills a hash table once;
 * find probes it, and knows, shown and cut all rest on find. feedbackFor rereads the tokens
 * through cut and shown with one token changed at a time, and keeps the change that lay nearest
 * its boundary. When none is near enough, it falls back to average lengths.
 */
#include "morse/reader_feedback.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/forever.hpp"

namespace landline {

namespace {

using Element = FistModel::Element;

// Feedback names the closest call when the element lay this share of the way (on a log scale)
// from its kind's length to the boundary, or less.
constexpr double kNearMiss = 0.4;
// Charged for a lone piece that is no code. The cuts feedbackFor asks for cost 1 each, so an
// unknown piece is taken only when no cheaper way through known codes exists.
constexpr double kNoCodeCost = 100;
// A character is made of at most this many pieces: the longest code has three, and a few
// more where gaps were taken for internal spaces.
constexpr std::size_t kMostJoined = 6;

const char* const kNames[] = {"dot", "dash",           "long dash",    "extra-long dash",
                              "gap", "internal space", "letter space", "word space"};

std::string dots(double seconds, double unit, int decimals = 1) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, seconds / unit);
  return text;
}

}  // namespace

// Each value fits three bits. CodeKey::text indexes its own table by them, and CodeBook's
// constructor takes those below 6 as readable, so the three change together.
int CodeKey::symbolValue(char symbol) {
  switch (symbol) {
    case '.':
      return 1;
    case '-':
      return 2;
    case '=':
      return 3;
    case '_':
      return 4;
    case ' ':
      return 5;
    case '~':
      return 6;
    default:
      return 7;
  }
}

// Stops at the 22nd symbol, since 21 symbols of three bits fill 63 of the 64 bits; the length of
// 22 then marks the key as too long.
CodeKey CodeKey::of(const std::string& symbols) {
  CodeKey k;
  for (char c : symbols) {
    if (k.length >= kMostSymbols) {
      k.length = kMostSymbols + 1;
      break;
    }
    k.add(c);
  }
  return k;
}

std::string CodeKey::text() const {
  static const char kSymbols[] = "?.-=_ ~?";
  std::string s;
  // Takes the highest three bits first: ".-" is 1 << 3 | 2 = 10, which gives 10 >> 3 = 1 for the
  // dot and 10 & 7 = 2 for the dash. A key too long gives an empty string.
  for (int i = length - 1; i >= 0 && !tooLong(); --i) s += kSymbols[bits >> (3 * i) & 7u];
  return s;
}

namespace {

// The length goes into the top four bits, so lengths from 16 up lose a bit there; that can only
// cost a collision, as find compares bits and length in full.
std::size_t slotOf(const CodeKey& k, std::size_t mask) {
  std::uint64_t h = (k.bits ^ static_cast<std::uint64_t>(k.length) << 60) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h >> 40) & mask;
}

}  // namespace

CodeBook::CodeBook(const std::vector<ReaderCode>& table) {
  // At least four slots a code, so at most a quarter are filled and a probe meets an empty slot,
  // which is what ends it. 50 codes get 256 slots.
  std::size_t size = 16;
  while (size < 4 * table.size()) size *= 2;
  slots.resize(size);
  for (const ReaderCode& c : table) {
    CodeKey k = CodeKey::of(c.codeString);
    // Only marks and internal spaces are read: a code of other symbols is never heard.
    bool readable = std::all_of(c.codeString.begin(), c.codeString.end(),
                                [](char s) { return CodeKey::symbolValue(s) < 6; });
    if (k.length == 0 || k.tooLong() || !readable) continue;
    // The first of two codes alike is the one kept, as a map's emplace keeps it.
    for (std::size_t i = slotOf(k, size - 1);; i = (i + 1) & (size - 1)) {
      Entry& e = slots[i];
      if (e.length == 0) {
        e = {k.bits, k.length, c.shown};
        break;
      }
      if (e.bits == k.bits && e.length == k.length) break;
    }
  }
}

const CodeBook::Entry* CodeBook::find(const CodeKey& k) const {
  if (k.length == 0 || k.tooLong()) return nullptr;
  std::size_t mask = slots.size() - 1;
  // Linear probing from the key's own slot. An empty slot proves the key absent, because entries
  // are not removed.
  for (std::size_t i = slotOf(k, mask);; i = (i + 1) & mask) {
    const Entry& e = slots[i];
    if (e.length == 0) return nullptr;
    if (e.bits == k.bits && e.length == k.length) return &e;
  }
}

const std::string& CodeBook::shown(const CodeKey& code) const {
  const Entry* e = find(code);
  return e == nullptr ? noCode : e->shown;
}

// Finds the cheapest cutting step by step: best[i] is the lowest cost of the first i pieces, found
// by trying last characters of one to six pieces with every mix of gaps and internal spaces
// between them. from and joins remember the choice, and a walk back from n recovers the cuts. With
// pieces "." and "." and cutCost[1] = 1, two characters cost 1 and ". ." costs 0, so the join wins
// if all are known codes.
void CodeBook::cut(const CodeKey* pieces, std::size_t n, const double* cutCost,
                   const double* gapCost, std::size_t gapCount, Cut& out) const {
  out.best.assign(n + 1, kForever);
  out.from.assign(n + 1, 0);
  out.joins.assign(n + 1, 0);  // of the best character ending there: bit m set where piece
                               // from + m + 1 joins by a gap
  std::vector<double>& best = out.best;
  out.best[0] = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = i; j-- > 0 && i - j <= kMostJoined;) {
      std::size_t joints = i - j - 1;
      for (unsigned mask = 0; mask < (1u << joints); ++mask) {
        double cost = best[j] + (j > 0 ? cutCost[j] : 0);
        CodeKey code = pieces[j];
        for (std::size_t m = 0; m < joints; ++m) {
          bool byGap = (mask >> m & 1u) != 0;
          // Without a gap cost the join by gap is ruled out, leaving only internal spaces.
          if (byGap) cost += j + m + 1 < gapCount ? gapCost[j + m + 1] : kForever;
          code = code.joined(pieces[j + m + 1], !byGap);
        }
        if (!(cost < best[i])) continue;
        if (!knows(code)) {
          // A joined code must be known; a lone unknown piece is let through at a price, so that
          // there is a way to the end whatever the marks.
          if (joints > 0) continue;
          cost += kNoCodeCost;
          if (!(cost < best[i])) continue;
        }
        best[i] = cost;
        out.from[i] = j;
        out.joins[i] = mask;
      }
    }
  }
  out.starts.clear();
  out.byGap.assign(n, false);
  for (std::size_t i = n; i > 0; i = out.from[i]) {
    out.starts.push_back(out.from[i]);
    for (std::size_t m = 0; out.from[i] + m + 1 < i; ++m)
      out.byGap[out.from[i] + m + 1] = (out.joins[i] >> m & 1u) != 0;
  }
  std::reverse(out.starts.begin(), out.starts.end());
}

CodeBook::Cut CodeBook::cut(const std::vector<std::string>& pieces,
                            const std::vector<double>& cutCost,
                            const std::vector<double>& gapCost) const {
  std::vector<CodeKey> keys;
  for (const std::string& p : pieces) keys.push_back(CodeKey::of(p));
  Cut out;
  cut(keys.data(), keys.size(), cutCost.data(), gapCost.data(), gapCost.size(), out);
  return out;
}

std::string feedbackFor(const CodeBook& book, const std::vector<ReadToken>& tokens,
                        const std::string& code, const std::string& shown,
                        const CharacterBefore& before) {
  // What the tokens read as, with one of them changed ('l': a letter space).
  auto readAs = [&book, &tokens](std::size_t changed, char symbol) {
    // There is always one open piece: marks are added to it, an internal space opens the next, and
    // a gap adds nothing.
    std::vector<std::string> pieces{""};
    std::vector<double> costs{0};
    std::string text;
    auto flush = [&] {
      std::vector<std::size_t> starts = book.cut(pieces, costs).starts;
      for (std::size_t c = 0; c < starts.size(); ++c) {
        std::size_t to = c + 1 < starts.size() ? starts[c + 1] : pieces.size();
        std::string joined;
        for (std::size_t i = starts[c]; i < to; ++i)
          joined += (i > starts[c] ? " " : "") + pieces[i];
        text += book.shown(joined);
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
  } closest;
  // Keeps the nearest usable alternative. With a typical length of 1 dot, a boundary at 2 and an
  // element of 1.6, the margin is log(2 / 1.6) / log(2), about 0.32, which is under kNearMiss.
  auto consider = [&](double margin, const std::string& alternative, const Element& e,
                      bool needsMore, double bound, const std::string& readText) {
    // How close it came, as a share of the way from its kind's length to the boundary.
    margin /= std::abs(std::log(bound / e.typical));
    if (!(margin < closest.margin) || alternative.empty() ||
        alternative.find('#') != std::string::npos || alternative == readText) {
      return;
    }
    std::string value = dots(e.seconds, e.unit), limit = dots(bound, e.unit);
    // 1.96 and 2.04 both show as 2.0, so a second decimal tells them apart.
    if (value == limit) value = dots(e.seconds, e.unit, 2), limit = dots(bound, e.unit, 2);
    closest = {margin, alternative, kNames[e.kind],
               needsMore ? "needs " + limit + " or more" : "needs under " + limit, readText};
    closest.element += " " + value + " dots";
  };
  static const char kMarkSymbols[] = ".-=_";
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    const Element& e = *tokens[t].element;
    if (e.kind >= FistModel::kKinds) continue;
    if (tokens[t].symbol == 'g') {
      consider(std::log(e.above / e.seconds), readAs(t, 'i'), e, true, e.above, shown);
    } else if (tokens[t].symbol == 'i') {
      consider(std::log(e.above / e.seconds), readAs(t, 'l'), e, true, e.above, shown);
      if (e.below > 0) {
        consider(std::log(e.seconds / e.below), readAs(t, 'g'), e, false, e.below, shown);
      }
    } else {
      if (e.kind > FistModel::Dot) {
        consider(std::log(e.seconds / e.below), readAs(t, kMarkSymbols[e.kind - 1]), e, false,
                 e.below, shown);
      }
      if (e.kind < FistModel::ExtraLongDash) {
        consider(std::log(e.above / e.seconds), readAs(t, kMarkSymbols[e.kind + 1]), e, true,
                 e.above, shown);
      }
    }
  }
  // The letter space before it, which might have joined it to the character before.
  if (const Element* space = before.letterSpace;
      space != nullptr && !before.code.empty() && space->below > 0) {
    // The alternative replaces two characters, so what was read is given as both texts together.
    std::string joined = before.code + " " + code;
    if (book.knows(joined)) {
      consider(std::log(space->seconds / space->below), book.shown(joined), *space, false,
               space->below, before.shown + shown);
    }
  }
  if (closest.margin < kNearMiss) {
    return closest.alternative + "  " + closest.element + ", " + closest.needs + ": read as " +
           closest.readText;
  }

  // Nothing came close: the average length of each kind it was sent with.
  double sum[FistModel::kKinds] = {}, unitSum[FistModel::kKinds] = {};
  int count[FistModel::kKinds] = {};
  for (const ReadToken& t : tokens) {
    int k = t.element->kind;
    if (k < 0 || k >= FistModel::kKinds) continue;
    // Seconds and units are summed apart and divided at the end, which weights the average by
    // unit: 0.20 s and 0.22 s at a unit of 0.07 s give 0.42 / 0.14 = 3.0 dots.
    sum[k] += t.element->seconds;
    unitSum[k] += t.element->unit;
    ++count[k];
  }
  std::string line = shown + "  " + (shown == "#" ? "no code for " : "read as ") + code + ":";
  const char* separator = " ";
  for (int k = 0; k < FistModel::kKinds; ++k) {
    if (count[k] == 0) continue;
    line += separator + std::string(kNames[k]) + " " + dots(sum[k], unitSum[k]);
    separator = ", ";
  }
  return line + " dots";
}

}  // namespace landline
