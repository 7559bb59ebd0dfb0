#include "app/progress_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "app/main_menu.hpp"
#include "practice/copy_score.hpp"

namespace landline {

namespace {

constexpr int kBarColumns = 40;

// A bar of kBarColumns cells for a fraction 0..1, padded with blanks: whole blocks and one
// of the seven eighth blocks in UTF-8, a "#" for each full cell otherwise.
std::string bar(double fraction, bool utf8) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  std::string out;
  int cells = 0;
  if (utf8) {
    long eighths = std::lround(fraction * kBarColumns * 8);
    for (long i = 0; i < eighths / 8; ++i, ++cells) out += "\u2588";
    // U+258F is one eighth, U+2589 seven eighths.
    static const char* const kPartial[8] = {"",       "\u258F", "\u258E", "\u258D",
                                            "\u258C", "\u258B", "\u258A", "\u2589"};
    if (eighths % 8 != 0) {
      out += kPartial[eighths % 8];
      ++cells;
    }
  } else {
    cells = static_cast<int>(std::lround(fraction * kBarColumns));
    out.assign(static_cast<std::size_t>(cells), '#');
  }
  out.append(static_cast<std::size_t>(kBarColumns - cells), ' ');
  return out;
}

std::string row(const std::string& label, int right, int sent, int extra, bool utf8) {
  double fraction = hasAccuracy(sent, extra) ? accuracyPercent(right, sent, extra) / 100 : 0;
  char head[64];
  std::snprintf(head, sizeof head, "  %s  %5.1f %%  ", label.c_str(), fraction * 100);
  char tail[32];
  std::snprintf(tail, sizeof tail, "  %6d sent\n", sent);
  return head + bar(fraction, utf8) + tail;
}

}  // namespace

std::string progressReport(const ProgressLog& log, const std::string& path, bool utf8) {
  std::string out;
  if (log.practices.empty()) {
    out += "No practice recorded yet in\n  " + path + "\n";
    out += "Start landline with --score: each practice of menu choices 1, 2, 4 and 5 then\n";
    out += "adds a line to it.\n";
  } else {
    const PracticeRecord& first = log.practices.front();
    const PracticeRecord& last = log.practices.back();
    out += "landline progress: " + std::to_string(log.practices.size()) + " practice" +
           (log.practices.size() == 1 ? "" : "s") + ", " + first.dateTime.substr(0, 10) + " to " +
           last.dateTime.substr(0, 10) + "\n\n";

    std::map<char, CharTally> perChar;
    struct Day {
      int right = 0, sent = 0, extra = 0;
    };
    std::map<std::string, Day> perDay;
    for (const PracticeRecord& r : log.practices) {
      for (const auto& [c, tally] : r.perChar) {
        perChar[c].sent += tally.sent;
        perChar[c].right += tally.right;
      }
      Day& d = perDay[r.dateTime.substr(0, 10)];
      d.right += r.right;
      d.sent += r.sent;
      d.extra += r.extra;
    }
    std::vector<std::pair<char, CharTally>> chars(perChar.begin(), perChar.end());
    std::stable_sort(chars.begin(), chars.end(), [](const auto& a, const auto& b) {
      return tableOrder(a.first) < tableOrder(b.first);
    });
    out += "Accuracy per character\n";
    for (const auto& [c, tally] : chars) {
      out += row(std::string(1, c), tally.right, tally.sent, 0, utf8);
    }
    out += "\nAccuracy per day\n";
    for (const auto& [day, d] : perDay) out += row(day, d.right, d.sent, d.extra, utf8);
    out += "\n";
    std::string weak = weakCharacters(log);
    out += "Weak characters: " + (weak.empty() ? std::string("none") : weak) + "\n";
    int lesson = kochLessonReached(log);
    if (lesson == 0) {
      out += "Koch lesson reached: none, no Koch practice recorded\n";
    } else {
      out += "Koch lesson reached: " + std::to_string(lesson) + " of " +
             std::to_string(kKochLetters) + " (" +
             std::string(kochOrder).substr(0, static_cast<std::size_t>(lesson)) + ")\n";
    }
  }
  if (log.skippedLines > 0) {
    out += std::to_string(log.skippedLines) + " damaged line" + (log.skippedLines == 1 ? "" : "s") +
           " of the record skipped\n";
  }
  return out;
}

bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* name : {lcAll, lcCtype, lang}) {
    if (name == nullptr || *name == '\0') continue;
    std::string lower;
    for (const char* p = name; *p != '\0'; ++p) {
      char c = *p;
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != '-') lower.push_back(c);
    }
    return lower.find("utf8") != std::string::npos;
  }
  return false;
}

}  // namespace landline
