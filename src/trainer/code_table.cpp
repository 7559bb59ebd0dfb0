#include "trainer/code_table.hpp"

#include <cstddef>

#include "trainer/trainer.hpp"

namespace landline {

namespace {

// American Morse: "=" is the long dash of L, "_" the extra-long dash of zero, and a blank an
// internal space inside a character.
constexpr const char* kCodeStrings[52] = {
    ".-",      "-...",      ".. .",      "-..",      ".",           ".-.",    "--.",   "....",
    "..",      "-.-.",      "-.-",       "=",        "--",          "-.",     ". .",   ".....",
    "..-.",    ". ..",      "...",       "-",        "..-",         "...-",   ".--",   ".-..",
    ".. ..",   "... .",     "_",         ".--.",     "..-..",       "...-.",  "....-", "---",
    "......",  "--..",      "-....",     "-..-",     "..--..",      ".-.-",   "-..-.", "..- -",
    "-.- . .", "..-. .-..", ".... .-..", "..... -.", "..... .. ..", "... ..", ". ...", "---.",
    "----",    "... .-..",  ".-.-.",     "...-.-",
};

constexpr const char* kDisplayChars[52] = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
    "S", "T", "U", "V", "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    ".", ",", "?", "/", ":", "'", "-", "(", ")", ";", "&", "!", "=", "$", "+", "*",
};

struct MarkIndex {
  char mark;
  int codeIndex;
};

constexpr MarkIndex kMarks[17] = {
    {'.', 36}, {',', 37}, {'?', 38}, {'/', 39}, {':', 40}, {'\'', 41},
    {'-', 42}, {'(', 43}, {')', 44}, {';', 45}, {'&', 46}, {'!', 47},
    {'=', 48}, {'$', 49}, {'+', 50}, {'*', 51}, {'"', 52},
};

}  // namespace

CodeTable shippedCodeTable() {
  CodeTable table;
  for (std::size_t i = 0; i < 52; ++i) {
    table.entries[i].codeString = kCodeStrings[i];
    table.entries[i].displayChar = kDisplayChars[i];
  }
  // Two codes for the quotation mark (opening and closing); lookup only ever gives the first.
  table.entries[52] = {"..-. -.", "\""};
  table.entries[53] = {"..-. -.-.", "\""};
  return table;
}

void loadCodeTable(Trainer& t) {
  t.codes = shippedCodeTable();
}

LookupResult lookupChar(const std::string& ch) {
  for (const MarkIndex& m : kMarks) {
    if (ch == std::string(1, m.mark)) return {ch, m.codeIndex};
  }
  if (ch.size() != 1) return {ch, noCode};
  // Byte comparisons: anything above 127 is outside every range.
  unsigned char c = static_cast<unsigned char>(ch[0]);
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
  std::string printed(1, static_cast<char>(c));
  if (c >= 'A' && c <= 'Z') return {printed, c - 'A'};
  if (c >= '0' && c <= '9') return {printed, c - '0' + 26};
  return {printed, noCode};
}

}  // namespace landline
