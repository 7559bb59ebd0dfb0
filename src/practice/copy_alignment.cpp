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

constexpr int kInfinite = std::numeric_limits<int>::max() / 2;

// The cost rows of the edit table of s against c, up to row s.size(): on return `last` holds
// that row and `before` the one above it (the merge step reaches two rows up).
void costRows(std::string_view s, std::string_view c, bool backward, std::vector<int>& before,
              std::vector<int>& last) {
  const std::size_t m = c.size();
  std::vector<int> twoUp(m + 1, kInfinite);
  std::vector<int> up(m + 1);
  std::vector<int> row(m + 1);
  for (std::size_t j = 0; j <= m; ++j) up[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= s.size(); ++i) {
    const char sent = s[i - 1];
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= m; ++j) {
      const char copied = c[j - 1];
      int best = up[j - 1] + (sent == copied ? 0 : 1);
      best = std::min(best, up[j] + 1);
      best = std::min(best, row[j - 1] + 1);
      if (j >= 2 && splitsInto(sent, c[j - 2], copied, backward))
        best = std::min(best, up[j - 2] + 1);
      if (i >= 2 && splitsInto(copied, s[i - 2], sent, backward))
        best = std::min(best, twoUp[j - 1] + 1);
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
// earlier in this order is taken: right, split, merged, wrong, missed, extra, so that a
// swapped pair is two wrong characters rather than a missed and an extra one.
void alignWhole(std::string_view s, std::string_view c, std::vector<AlignedPiece>& out) {
  const std::size_t n = s.size();
  const std::size_t m = c.size();
  const std::size_t width = m + 1;
  std::vector<int> d((n + 1) * width);
  auto at = [&](std::size_t i, std::size_t j) -> int& { return d[i * width + j]; };
  for (std::size_t j = 0; j <= m; ++j) at(0, j) = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    at(i, 0) = static_cast<int>(i);
    for (std::size_t j = 1; j <= m; ++j) {
      int best = at(i - 1, j - 1) + (s[i - 1] == c[j - 1] ? 0 : 1);
      best = std::min(best, at(i - 1, j) + 1);
      best = std::min(best, at(i, j - 1) + 1);
      if (j >= 2 && splitsInto(s[i - 1], c[j - 2], c[j - 1], false))
        best = std::min(best, at(i - 1, j - 2) + 1);
      if (i >= 2 && splitsInto(c[j - 1], s[i - 2], s[i - 1], false))
        best = std::min(best, at(i - 2, j - 1) + 1);
      at(i, j) = best;
    }
  }
  std::vector<AlignedPiece> back;
  std::size_t i = n;
  std::size_t j = m;
  while (i > 0 || j > 0) {
    const int here = at(i, j);
    if (i > 0 && j > 0 && s[i - 1] == c[j - 1] && here == at(i - 1, j - 1)) {
      addPiece(back, CopyStep::Right, s.substr(i - 1, 1), c.substr(j - 1, 1));
      --i, --j;
    } else if (i > 0 && j >= 2 && splitsInto(s[i - 1], c[j - 2], c[j - 1], false) &&
               here == at(i - 1, j - 2) + 1) {
      addPiece(back, CopyStep::Split, s.substr(i - 1, 1), c.substr(j - 2, 2));
      i -= 1, j -= 2;
    } else if (i >= 2 && j > 0 && splitsInto(c[j - 1], s[i - 2], s[i - 1], false) &&
               here == at(i - 2, j - 1) + 1) {
      addPiece(back, CopyStep::Merged, s.substr(i - 2, 2), c.substr(j - 1, 1));
      i -= 2, j -= 1;
    } else if (i > 0 && j > 0 && here == at(i - 1, j - 1) + 1) {
      addPiece(back, CopyStep::Wrong, s.substr(i - 1, 1), c.substr(j - 1, 1));
      --i, --j;
    } else if (i > 0 && here == at(i - 1, j) + 1) {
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
void alignDivided(std::string_view s, std::string_view c, std::size_t fullTableCells,
                  std::vector<AlignedPiece>& out) {
  const std::size_t n = s.size();
  const std::size_t m = c.size();
  if (n <= 1 || (n + 1) * (m + 1) <= fullTableCells) {
    alignWhole(s, c, out);
    return;
  }
  const std::size_t k = n / 2;
  std::vector<int> forwardBefore, forward;  // rows k-1 and k
  costRows(s.substr(0, k), c, false, forwardBefore, forward);
  std::string rs(s.substr(k));
  std::string rc(c);
  std::reverse(rs.begin(), rs.end());
  std::reverse(rc.begin(), rc.end());
  std::vector<int> backwardAfter, backward;  // reversed rows for s[k+1..) and s[k..)
  costRows(rs, rc, true, backwardAfter, backward);
  // backward[m - j]: the cost of s[k..n) against c[j..m); backwardAfter: of s[k+1..n).
  int best = kInfinite;
  std::size_t bestJ = 0;
  bool straddles = false;
  for (std::size_t j = 0; j <= m; ++j) {
    int through = forward[j] + backward[m - j];
    if (through < best) best = through, bestJ = j, straddles = false;
  }
  for (std::size_t j = 0; j < m; ++j) {
    if (!splitsInto(c[j], s[k - 1], s[k], false)) continue;
    int across = forwardBefore[j] + 1 + backwardAfter[m - j - 1];
    if (across < best) best = across, bestJ = j, straddles = true;
  }
  if (straddles) {
    alignDivided(s.substr(0, k - 1), c.substr(0, bestJ), fullTableCells, out);
    addPiece(out, CopyStep::Merged, s.substr(k - 1, 2), c.substr(bestJ, 1));
    alignDivided(s.substr(k + 1), c.substr(bestJ + 1), fullTableCells, out);
  } else {
    alignDivided(s.substr(0, k), c.substr(0, bestJ), fullTableCells, out);
    alignDivided(s.substr(k), c.substr(bestJ), fullTableCells, out);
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

std::string_view splitFormOf(char spaced) {
  for (const SplitForm& f : kSplitForms) {
    if (f.spaced == spaced) return f.split;
  }
  return {};
}

std::vector<AlignedPiece> alignCopy(std::string_view sent, std::string_view copy,
                                    std::size_t fullTableCells) {
  const std::string s = comparableText(sent);
  const std::string c = comparableText(copy);
  std::vector<AlignedPiece> out;
  out.reserve(std::max(s.size(), c.size()));
  alignDivided(s, c, std::max<std::size_t>(fullTableCells, 4), out);
  return out;
}

}  // namespace landline
