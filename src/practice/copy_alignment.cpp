#include "practice/copy_alignment.hpp"

#include <algorithm>
#include <limits>

namespace landline {

namespace {

struct SplitForm {
  char spaced;
  const char* split;
};

// C ".. .", O ". .", R ". ..", Y ".. ..", Z "... .", & ". ...": each internal space taken
// for a letter gap gives two letters.
constexpr SplitForm kSplitForms[] = {
    {'C', "IE"}, {'O', "EE"}, {'R', "EI"}, {'Y', "II"}, {'Z', "SE"}, {'&', "ES"},
};

// The split forms by character, looked up once per character rather than once per cell.
struct SplitTable {
  char first[256] = {};
  char second[256] = {};
  SplitTable() {
    for (const SplitForm& f : kSplitForms) {
      first[static_cast<unsigned char>(f.spaced)] = f.split[0];
      second[static_cast<unsigned char>(f.spaced)] = f.split[1];
    }
  }
};
const SplitTable kSplits;

// Whether `spaced` splits into the pair (a, b); a table that is run backwards (both texts
// reversed) meets the pair in the other order.
bool splitsInto(char spaced, char a, char b, bool backward) {
  unsigned char u = static_cast<unsigned char>(spaced);
  char x = kSplits.first[u];
  if (x == 0) return false;
  char y = kSplits.second[u];
  return backward ? (x == b && y == a) : (x == a && y == b);
}

using Cost = long long;
constexpr Cost kInfinite = std::numeric_limits<Cost>::max() / 4;

// Alignments are compared by their edits first; of those with as few edits, the one with the
// most characters right wins, which is the one with the least of wrong + 2 x (split +
// merged), since each such piece uses up characters of both texts without one right; and
// of those, the one whose wrong characters are more often dash lengths taken for each other
// (an error of the ear, where an ordinary one is a guess). Each level weighs more than all
// the levels below it can add up to.
struct Costs {
  Cost edit, wrongLength, wrongOther, spaced;
  Costs(std::size_t n, std::size_t m) {
    const Cost third = 1;
    const Cost second = static_cast<Cost>(n + m + 1) * third;
    edit = static_cast<Cost>(2 * (n + m) + 2) * second;
    wrongLength = edit + second;
    wrongOther = wrongLength + third;
    spaced = edit + 2 * second;
  }
  Cost wrong(char sent, char copied) const {
    return isLengthConfusion(sent, copied) ? wrongLength : wrongOther;
  }
};

// The cost rows of the edit table of s against c, up to row s.size(): on return `last` holds
// that row and `before` the one above it (the merge step reaches two rows up).
void costRows(std::string_view s, std::string_view c, bool backward, const Costs& k,
              std::vector<Cost>& before, std::vector<Cost>& last) {
  const std::size_t m = c.size();
  std::vector<Cost> twoUp(m + 1, kInfinite);
  std::vector<Cost> up(m + 1);
  std::vector<Cost> row(m + 1);
  for (std::size_t j = 0; j <= m; ++j) up[j] = static_cast<Cost>(j) * k.edit;
  // Which copied characters are spaced letters: the only columns a merge can end in.
  std::vector<unsigned char> spacedAt(m);
  for (std::size_t j = 0; j < m; ++j) {
    spacedAt[j] = kSplits.first[static_cast<unsigned char>(c[j])] != 0;
  }
  for (std::size_t i = 1; i <= s.size(); ++i) {
    const char sent = s[i - 1];
    const bool sentSpaced = kSplits.first[static_cast<unsigned char>(sent)] != 0;
    row[0] = static_cast<Cost>(i) * k.edit;
    for (std::size_t j = 1; j <= m; ++j) {
      const char copied = c[j - 1];
      Cost best = up[j - 1] + (sent == copied ? 0 : k.wrong(sent, copied));
      best = std::min(best, up[j] + k.edit);
      best = std::min(best, row[j - 1] + k.edit);
      if (sentSpaced && j >= 2 && splitsInto(sent, c[j - 2], copied, backward)) {
        best = std::min(best, up[j - 2] + k.spaced);
      }
      if (spacedAt[j - 1] && i >= 2 && splitsInto(copied, s[i - 2], sent, backward)) {
        best = std::min(best, twoUp[j - 1] + k.spaced);
      }
      row[j] = best;
    }
    std::swap(twoUp, up);
    std::swap(up, row);
  }
  // up is row s.size(), twoUp the row above it (all infinite when s is empty).
  last = std::move(up);
  before = std::move(twoUp);
}

void addPiece(std::vector<AlignedPiece>& out, CopyStep step, std::string_view sent,
              std::string_view copied) {
  out.push_back({step, std::string(sent), std::string(copied)});
}

// The whole table, then the way back from its corner. Where two steps cost the same the
// earlier in this order is taken: right, split, merged, wrong, missed, extra.
void alignWhole(std::string_view s, std::string_view c, const Costs& k,
                std::vector<AlignedPiece>& out) {
  const std::size_t n = s.size();
  const std::size_t m = c.size();
  const std::size_t width = m + 1;
  std::vector<Cost> d((n + 1) * width);
  auto at = [&](std::size_t i, std::size_t j) -> Cost& { return d[i * width + j]; };
  for (std::size_t j = 0; j <= m; ++j) at(0, j) = static_cast<Cost>(j) * k.edit;
  for (std::size_t i = 1; i <= n; ++i) {
    at(i, 0) = static_cast<Cost>(i) * k.edit;
    for (std::size_t j = 1; j <= m; ++j) {
      Cost best = at(i - 1, j - 1) + (s[i - 1] == c[j - 1] ? 0 : k.wrong(s[i - 1], c[j - 1]));
      best = std::min(best, at(i - 1, j) + k.edit);
      best = std::min(best, at(i, j - 1) + k.edit);
      if (j >= 2 && splitsInto(s[i - 1], c[j - 2], c[j - 1], false)) {
        best = std::min(best, at(i - 1, j - 2) + k.spaced);
      }
      if (i >= 2 && splitsInto(c[j - 1], s[i - 2], s[i - 1], false)) {
        best = std::min(best, at(i - 2, j - 1) + k.spaced);
      }
      at(i, j) = best;
    }
  }
  std::vector<AlignedPiece> back;
  std::size_t i = n;
  std::size_t j = m;
  while (i > 0 || j > 0) {
    const Cost here = at(i, j);
    if (i > 0 && j > 0 && s[i - 1] == c[j - 1] && here == at(i - 1, j - 1)) {
      addPiece(back, CopyStep::Right, s.substr(i - 1, 1), c.substr(j - 1, 1));
      --i, --j;
    } else if (i > 0 && j >= 2 && splitsInto(s[i - 1], c[j - 2], c[j - 1], false) &&
               here == at(i - 1, j - 2) + k.spaced) {
      addPiece(back, CopyStep::Split, s.substr(i - 1, 1), c.substr(j - 2, 2));
      i -= 1, j -= 2;
    } else if (i >= 2 && j > 0 && splitsInto(c[j - 1], s[i - 2], s[i - 1], false) &&
               here == at(i - 2, j - 1) + k.spaced) {
      addPiece(back, CopyStep::Merged, s.substr(i - 2, 2), c.substr(j - 1, 1));
      i -= 2, j -= 1;
    } else if (i > 0 && j > 0 && s[i - 1] != c[j - 1] &&
               here == at(i - 1, j - 1) + k.wrong(s[i - 1], c[j - 1])) {
      addPiece(back, CopyStep::Wrong, s.substr(i - 1, 1), c.substr(j - 1, 1));
      --i, --j;
    } else if (i > 0 && here == at(i - 1, j) + k.edit) {
      addPiece(back, CopyStep::Missed, s.substr(i - 1, 1), "");
      --i;
    } else {
      addPiece(back, CopyStep::Extra, "", c.substr(j - 1, 1));
      --j;
    }
  }
  out.insert(out.end(), back.rbegin(), back.rend());
}

// Hirschberg's division: the best way through the middle row of the sent text, found from
// the cost rows of the two halves (the second half's from the reversed texts), then each
// half aligned on its own. A merged pair may straddle the middle row.
void alignDivided(std::string_view s, std::string_view c, const Costs& k,
                  std::size_t fullTableCells, std::vector<AlignedPiece>& out) {
  const std::size_t n = s.size();
  const std::size_t m = c.size();
  if (n <= 1 || (n + 1) * (m + 1) <= fullTableCells) {
    alignWhole(s, c, k, out);
    return;
  }
  const std::size_t half = n / 2;
  std::vector<Cost> forwardBefore, forward;  // rows half-1 and half
  costRows(s.substr(0, half), c, false, k, forwardBefore, forward);
  std::string rs(s.substr(half));
  std::string rc(c);
  std::reverse(rs.begin(), rs.end());
  std::reverse(rc.begin(), rc.end());
  std::vector<Cost> backwardAfter, backward;  // reversed rows for s[half+1..) and s[half..)
  costRows(rs, rc, true, k, backwardAfter, backward);
  // backward[m - j]: the cost of s[half..n) against c[j..m); backwardAfter: of s[half+1..n).
  Cost best = kInfinite;
  std::size_t bestJ = 0;
  bool straddles = false;
  for (std::size_t j = 0; j <= m; ++j) {
    Cost through = forward[j] + backward[m - j];
    if (through < best) best = through, bestJ = j, straddles = false;
  }
  for (std::size_t j = 0; j < m; ++j) {
    if (!splitsInto(c[j], s[half - 1], s[half], false)) continue;
    Cost across = forwardBefore[j] + k.spaced + backwardAfter[m - j - 1];
    if (across < best) best = across, bestJ = j, straddles = true;
  }
  if (straddles) {
    alignDivided(s.substr(0, half - 1), c.substr(0, bestJ), k, fullTableCells, out);
    addPiece(out, CopyStep::Merged, s.substr(half - 1, 2), c.substr(bestJ, 1));
    alignDivided(s.substr(half + 1), c.substr(bestJ + 1), k, fullTableCells, out);
  } else {
    alignDivided(s.substr(0, half), c.substr(0, bestJ), k, fullTableCells, out);
    alignDivided(s.substr(half), c.substr(bestJ), k, fullTableCells, out);
  }
}

}  // namespace

std::string comparableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u <= ' ' || u == 127) continue;
    if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 'a' + 'A');
    out.push_back(static_cast<char>(u));
  }
  return out;
}

bool isLengthConfusion(char sent, char copied) {
  auto pair = [&](char a, char b) {
    return (sent == a && copied == b) || (sent == b && copied == a);
  };
  return pair('L', 'T') || pair('0', 'L');
}

std::vector<AlignedPiece> alignCopy(std::string_view sent, std::string_view copy,
                                    std::size_t fullTableCells) {
  const std::string s = comparableText(sent);
  const std::string c = comparableText(copy);
  std::vector<AlignedPiece> out;
  out.reserve(std::max(s.size(), c.size()));
  alignDivided(s, c, Costs(s.size(), c.size()), std::max<std::size_t>(fullTableCells, 4), out);
  return out;
}

}  // namespace landline
