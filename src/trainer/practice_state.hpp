#pragma once

#include <string>

#include "console/screen.hpp"
#include "trainer/copy_record.hpp"

namespace landline {

// The running practice: its source, the pick memory, the group counters and the keyboard area.
struct PracticeState {
  std::string sourceName;
  float randomSource = 0;
  float userSource = 0;
  std::string userString;
  float userLength = 0;
  float repeatTwice = 0;
  float avoidLastPick = 0;
  float setSize = 0;
  float lastPick = 0;
  float repeatedPick = 0;
  float groupCount = 0;
  float lineGroups = 0;
  float currentIndex = 0;
  std::string currentChar;
  float startTime = 0;
  // A recording's own speeds as read from it, shown instead of the asked ones while above 0.
  float readOverallWpm = 0;
  float readCharWpm = 0;
  float kbRow = 16;
  float kbCol = 1;
  float kbCount = 1;
  float backspaceLast = 0;
  std::string keyText;
  SavedCursor textCursor;
  // Kept only when practices are scored.
  CopyRecord copyRecord;
};

}  // namespace landline
