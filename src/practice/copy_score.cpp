/*
 * Turns an aligned copy into a score and the score into text rows. One pass over the pieces fills
 * the counts and merges repeated confusions; the lists are then sorted, and the plain ones grouped
 * by sent character. The row builder trusts that order: it cuts lists short from the end, so what
 * it drops is the least frequent. The accuracy and pass rules work on bare counts, so they serve
 * stored records as well as fresh scores.
 */
#include "practice/copy_score.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "console/screen.hpp"

namespace landline {

int tableOrder(char c) {
  static constexpr std::string_view kOrder =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,?/:'-();&!=$+*\"";
  std::size_t at = kOrder.find(c);
  // The offset puts every character outside the table behind all those in it, in byte order among
  // themselves: 'A' gives 0, '%' gives 1037. The cast keeps bytes above 127 from going negative
  // and sorting first.
  return at == std::string_view::npos ? 1000 + static_cast<unsigned char>(c) : static_cast<int>(at);
}

namespace {

void addConfusion(std::vector<Confusion>& list, const std::string& sent,
                  const std::string& copied) {
  for (Confusion& c : list) {
    if (c.sent == sent && c.copied == copied) {
      ++c.count;
      return;
    }
  }
  list.push_back({sent, copied, 1});
}

}  // namespace

CopyScore scoreCopy(const std::vector<AlignedPiece>& pieces) {
  CopyScore s;
  std::vector<Confusion> wrongs;
  for (const AlignedPiece& p : pieces) {
    // Sent characters are tallied here for every kind of step, so the cases below add only to
    // `right`. A piece with several sent characters counts each of them.
    for (char c : p.sent) ++s.perChar[c].sent;
    switch (p.step) {
      case CopyStep::Right:
        ++s.right;
        ++s.perChar[p.sent[0]].right;
        break;
      case CopyStep::Wrong:
        ++s.wrong;
        // Either way the character counts as wrong; the test only decides which list names it, so
        // no confusion appears in both.
        if (isLengthConfusion(p.sent[0], p.copied[0])) {
          ++s.morseCount;
          addConfusion(s.morse, p.sent, p.copied);
        } else {
          addConfusion(wrongs, p.sent, p.copied);
        }
        break;
      case CopyStep::Split:
      case CopyStep::Merged:
        // Characters and errors are counted differently here: a piece with two sent characters
        // adds 2 to `wrong` but 1 to `morseCount`.
        s.wrong += static_cast<int>(p.sent.size());
        ++s.morseCount;
        addConfusion(s.morse, p.sent, p.copied);
        break;
      case CopyStep::Missed:
        ++s.missed;
        break;
      case CopyStep::Extra:
        ++s.extra;
        break;
    }
  }
  // Extras stay out, since nothing was sent for them. The parser of the progress record refuses a
  // line where this sum does not hold.
  s.sent = s.right + s.wrong + s.missed;

  auto byCountThenTable = [](const Confusion& a, const Confusion& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.sent != b.sent) return tableOrder(a.sent[0]) < tableOrder(b.sent[0]);
    return a.copied < b.copied;
  };
  // Sorting before the grouping below is what leaves each `typed` list most frequent first.
  std::stable_sort(wrongs.begin(), wrongs.end(), byCountThenTable);
  std::stable_sort(s.morse.begin(), s.morse.end(), byCountThenTable);
  for (const Confusion& c : wrongs) {
    auto it = std::find_if(s.mostWrong.begin(), s.mostWrong.end(),
                           [&](const WrongChar& w) { return w.sent == c.sent[0]; });
    if (it == s.mostWrong.end()) {
      s.mostWrong.push_back({c.sent[0], 0, {}});
      // The push may move the vector's storage, so the iterator is taken anew.
      it = s.mostWrong.end() - 1;
    }
    it->count += c.count;
    it->typed.emplace_back(c.copied, c.count);
  }
  // Grouping can change the ranking, hence a second sort: A as N 3 times leads K as R 2 and K as C
  // 2, but K's total of 4 goes ahead of A's 3.
  std::stable_sort(s.mostWrong.begin(), s.mostWrong.end(),
                   [](const WrongChar& a, const WrongChar& b) {
                     if (a.count != b.count) return a.count > b.count;
                     return tableOrder(a.sent) < tableOrder(b.sent);
                   });
  return s;
}

namespace {

constexpr std::size_t kScreenColumns = ScreenState::kColumns;
constexpr std::size_t kWrongRows = 5;
constexpr std::size_t kMorseRows = 2;

std::string countRow(const char* label, int n) {
  char row[64];
  std::snprintf(row, sizeof row, "  %-18s%6d", label, n);
  return row;
}

// Items joined by ", " into rows that start with `indent`, at most `rows` of them; what
// does not fit is left out.
std::vector<std::string> wrapItems(const std::vector<std::string>& items, const std::string& indent,
                                   std::size_t rows) {
  std::vector<std::string> out;
  std::string row = indent;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The comma belongs to the item, so the width test below counts it; the 1 added there is the
    // joining space.
    std::string item = items[i] + (i + 1 < items.size() ? "," : "");
    bool first = row.size() == indent.size();
    if (!first && row.size() + 1 + item.size() > kScreenColumns) {
      out.push_back(row);
      if (out.size() == rows) return out;
      row = indent;
      first = true;
    }
    row += (first ? "" : " ") + item;
  }
  // No items give no row at all, not a bare indent.
  if (row.size() > indent.size()) out.push_back(row);
  return out;
}

}  // namespace

std::vector<std::string> scoreRows(const CopyScore& s) {
  std::vector<std::string> rows;
  rows.push_back(countRow("Characters sent", s.sent));
  rows.push_back(countRow("Copied right", s.right));
  rows.push_back(countRow("Wrong", s.wrong));
  rows.push_back(countRow("Missed", s.missed));
  rows.push_back(countRow("Extra", s.extra));
  char accuracy[64];
  if (hasAccuracy(s.sent, s.extra)) {
    std::snprintf(accuracy, sizeof accuracy, "  %-18s%6.1f %%", "Accuracy",
                  accuracyPercent(s.right, s.sent, s.extra));
  } else {
    std::snprintf(accuracy, sizeof accuracy, "  %-18s%6s", "Accuracy", "-");
  }
  rows.push_back(accuracy);
  if (!s.mostWrong.empty()) {
    rows.push_back("");
    rows.push_back("  Most often wrong");
    for (std::size_t i = 0; i < s.mostWrong.size() && i < kWrongRows; ++i) {
      const WrongChar& w = s.mostWrong[i];
      std::string row = "    " + std::string(1, w.sent) + "  " + std::to_string(w.count) +
                        (w.count == 1 ? " time" : " times") + ", typed as ";
      std::vector<std::string> typed;
      for (const auto& [copied, count] : w.typed)
        typed.push_back(copied + " " + std::to_string(count));
      // The start of the row is passed as the indent, so it counts towards the width and the typed
      // texts get what is left of one row.
      std::vector<std::string> fitted = wrapItems(typed, row, 1);
      rows.push_back(fitted.empty() ? row : fitted.front());
    }
  }
  if (!s.morse.empty()) {
    rows.push_back("");
    rows.push_back("  Errors of the ear for spacing and length (American Morse): " +
                   std::to_string(s.morseCount));
    std::vector<std::string> items;
    for (const Confusion& c : s.morse) {
      items.push_back(c.sent + " as " + c.copied + " " + std::to_string(c.count));
    }
    for (std::string& row : wrapItems(items, "    ", kMorseRows)) rows.push_back(std::move(row));
  }
  return rows;
}

bool hasAccuracy(int sent, int extra) {
  return sent + extra > 0;
}

// Extras enlarge the divisor and so lower the result: 90 right of 95 sent with 5 extra is 90.0.
double accuracyPercent(int right, int sent, int extra) {
  if (!hasAccuracy(sent, extra)) return 0;
  return 100.0 * right / (sent + extra);
}

// With 100 sent and no extra, 90 right passes (900 against 900); one extra raises the bar to 909,
// so 91 are needed.
bool lessonPassed(int right, int sent, int extra) {
  // In whole numbers, so that exactly 90 % passes.
  return sent >= kLessonMinChars && 10L * right >= 9L * (sent + extra);
}

}  // namespace landline
