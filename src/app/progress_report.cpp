/*
 * Turns the totals of a practice record into the text of a progress report. A parsed log is first
 * folded into totals, so both overloads share one layout, and each accuracy line, by character or
 * by day, goes through the same bar formatter. The locale test stands apart: it reads no
 * environment itself, but judges the values handed to it.
 */
#include "app/progress_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "app/main_menu.hpp"
#include "console/record_text.hpp"
#include "practice/copy_score.hpp"

namespace landline {

namespace {

constexpr int kBarColumns = 40;

std::string row(const std::string& label, const CountSum& sum, bool utf8) {
  // Extra characters count against the accuracy: 90 right of 95 sent with 5 extra is 90 of 100, so
  // 90.0 %, though the line still ends in "95 sent". Nothing counted gives 0, not a division by
  // zero.
  double whole = static_cast<double>(sum.sent) + static_cast<double>(sum.extra);
  // As accuracyPercent, in a width no sum can fill.
  double fraction = whole > 0 ? 100.0 * static_cast<double>(sum.right) / whole / 100 : 0;
  char head[64];
  std::snprintf(head, sizeof head, "  %s  %5.1f %%  ", label.c_str(), fraction * 100);
  char tail[32];
  std::snprintf(tail, sizeof tail, "  %6lld sent\n", sum.sent);
  return head + blockBar(fraction, kBarColumns, utf8) + tail;
}

}  // namespace

std::string progressReport(const ProgressTotals& totals, const std::string& path, bool utf8) {
  std::string out;
  if (totals.practices == 0) {
    out += "No practice recorded yet in\n  " + path + "\n";
    out += "Start landline with --score: each practice of menu choices 1, 2, 4 and 5 then\n";
    out += "adds a line to it.\n";
  } else {
    out += "landline progress: " + std::to_string(totals.practices) + " practice" +
           (totals.practices == 1 ? "" : "s") + ", " + totals.firstDateTime.substr(0, 10) + " to " +
           totals.lastDateTime.substr(0, 10) + "\n\n";

    std::vector<std::pair<char, CountSum>> chars(totals.perChar.begin(), totals.perChar.end());
    std::stable_sort(chars.begin(), chars.end(), [](const auto& a, const auto& b) {
      return tableOrder(a.first) < tableOrder(b.first);
    });
    out += "Accuracy per character\n";
    for (const auto& [c, sum] : chars) {
      // With extra set to 0 the percentage is over the characters sent alone; only the day rows
      // can be lowered by extras.
      out += row(std::string(1, c), {sum.right, sum.sent, 0}, utf8);
    }
    out += "\nAccuracy per day\n";
    if (totals.earlierDaysLeftOut) out += "  (earlier days left out)\n";
    for (const auto& [day, sum] : totals.perDay) out += row(day, sum, utf8);
    out += "\n";
    std::string weak = weakCharacters(totals);
    out += "Weak characters: " + (weak.empty() ? std::string("none") : weak) + "\n";
    int lesson = totals.kochLesson;
    if (lesson == 0) {
      out += "Koch lesson reached: none, no Koch practice recorded\n";
    } else {
      // Lesson 5 lists the first five of the Koch order, KMRSU.
      out += "Koch lesson reached: " + std::to_string(lesson) + " of " +
             std::to_string(kKochLetters) + " (" +
             std::string(kochOrder).substr(0, static_cast<std::size_t>(lesson)) + ")\n";
    }
  }
  // Outside the branches above, so damage is told even when no practice could be counted.
  if (totals.skippedLines > 0) {
    out += std::to_string(totals.skippedLines) + " damaged line" +
           (totals.skippedLines == 1 ? "" : "s") + " of the record skipped\n";
  }
  return out;
}

std::string progressReport(const ProgressLog& log, const std::string& path, bool utf8) {
  return progressReport(totalsOf(log), path, utf8);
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
    // The first name set settles it, even against UTF-8: "C" before "en_US.UTF-8" gives false.
    // Lower case without hyphens lets "UTF-8" and "utf8" match alike.
    return lower.find("utf8") != std::string::npos;
  }
  return false;
}

}  // namespace landline
