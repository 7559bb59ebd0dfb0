#include "practice/score_practice.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "console/screen.hpp"
#include "practice/copy_alignment.hpp"
#include "practice/copy_score.hpp"
#include "practice/progress_record.hpp"
#include "sound/sender.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

constexpr std::size_t kScreenColumns = ScreenState::kColumns;

// Keys typed before the practice ended that the copy area has not shown yet belong to the
// copy; after an Esc they do not. Whatever is left is dropped, so that only a key hit on
// the result screen ends it.
void takeWaitingKeys(Trainer& t) {
  CopyRecord& r = t.practice.copyRecord;
  for (std::string key = t.m.pollKey(); !key.empty(); key = t.m.pollKey()) noteCopyKey(r, key);
}

// A line that does not fit keeps its end, where a failure's reason stands.
std::string fitted(const std::string& row) {
  if (row.size() <= kScreenColumns) return row;
  return "..." + row.substr(row.size() - (kScreenColumns - 3));
}

}  // namespace

void showPracticeResult(Trainer& t) {
  Machine& m = t.m;
  Settings& s = t.settings;
  const float choice = s.menuChoice;
  if (!menu::isScored(choice)) return;
  t.liveKeysOn = false;
  CopyRecord& r = t.practice.copyRecord;
  if (!r.closed) {
    // The practice ended by itself while the last character was still heard: its copy is
    // waited for as long as the letter gap and a word gap.
    for (int i = 0; i < 3; ++i) wordGap(t);
  }
  takeWaitingKeys(t);

  CopyScore score = scoreCopy(alignCopy(r.sent, r.copy));
  const int kochCount = choice == menu::kKoch ? static_cast<int>(t.practice.userString.size()) : 0;
  std::string recordFailure;
  if (score.sent > 0 || score.extra > 0) {
    PracticeRecord line;
    line.dateTime = m.dateTimeText();
    line.choice = static_cast<int>(choice);
    line.overallWpm = s.overallWpm;
    line.charWpm = s.charWpm;
    line.kochCount = kochCount;
    line.sent = score.sent;
    line.right = score.right;
    line.wrong = score.wrong;
    line.missed = score.missed;
    line.extra = score.extra;
    line.perChar = score.perChar;
    recordFailure = m.appendProgressLine(formatRecordLine(line), kProgressHeader);
  }

  std::vector<std::string> rows = {"", "  Result of the copy", ""};
  for (std::string& row : scoreRows(score)) rows.push_back(std::move(row));
  if (choice == menu::kKoch) {
    rows.push_back("");
    if (!lessonPassed(score.right, score.sent, score.extra)) {
      rows.push_back("  The next lesson needs 90 % over at least 100 characters");
    } else if (kochCount < kKochLetters) {
      s.kochCount = static_cast<float>(kochCount + 1);
      rows.push_back("  Next lesson ready: " + std::to_string(kochCount + 1) + " Koch characters");
    } else {
      rows.push_back("  Lesson passed: all " + std::to_string(kKochLetters) + " Koch characters");
    }
  }
  if (!recordFailure.empty()) {
    rows.push_back("");
    rows.push_back(fitted("  Not recorded: " + recordFailure));
  }
  rows.push_back("");

  m.resetPrintRegion();
  m.clearRegion();
  for (const std::string& row : rows) m.printText(row, true);
  m.printText("Hit any key", false);
  m.waitKey();
}

void offerWeakCharacters(Trainer& t) {
  ProgressTotals totals;
  ProgressStatus record =
      t.m.readProgress([&](std::string_view line, bool whole) { totals.addLine(line, whole); });
  if (!record.exists || !record.error.empty()) return;
  std::string weak = weakCharacters(totals);
  if (!weak.empty()) t.settings.userStringAnswer = weak;
}

}  // namespace landline
