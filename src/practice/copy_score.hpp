#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "practice/copy_alignment.hpp"

namespace landline {

// Times one character was sent and copied right.
struct CharTally {
  int sent = 0;
  int right = 0;
  bool operator==(const CharTally&) const = default;
};

// A sent text and what was copied for it, with how often.
struct Confusion {
  std::string sent;
  std::string copied;
  int count = 0;
  bool operator==(const Confusion&) const = default;
};

// One character copied wrong, and what was typed instead, most often first.
struct WrongChar {
  char sent = 0;
  int count = 0;
  std::vector<std::pair<std::string, int>> typed;
};

// The result of a copy against its sent text. Every sent character is right, wrong or
// missed; an extra is a copied character where nothing was sent.
struct CopyScore {
  int sent = 0, right = 0, wrong = 0, missed = 0, extra = 0;
  std::map<char, CharTally> perChar;
  // Wrong characters, most often wrong first, without the confusions below.
  std::vector<WrongChar> mostWrong;
  // The errors of the ear particular to American Morse, counted apart (their characters
  // are in `wrong` too): a spaced letter and its split form, L and T (long dash and dash),
  // 0 and L (extra-long and long dash). Most frequent first.
  std::vector<Confusion> morse;
  int morseCount = 0;  // how many such errors
};

CopyScore scoreCopy(const std::vector<AlignedPiece>& pieces);

// The rows of the result screen that show a score: the counts, the accuracy, the characters
// most often wrong and the errors of spacing and length; each within 80 columns.
std::vector<std::string> scoreRows(const CopyScore& s);

// Right characters against all sent and extra ones, in per cent; none when there are none.
bool hasAccuracy(int sent, int extra);
double accuracyPercent(int right, int sent, int extra);

// A Koch lesson is passed with at least 90 % over at least 100 characters.
inline constexpr int kLessonMinChars = 100;
bool lessonPassed(int right, int sent, int extra);

// Where a character stands in the code table (letters, digits, then the marks), for lists
// in that order; characters outside it come last.
int tableOrder(char c);

}  // namespace landline
