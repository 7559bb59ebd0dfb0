/*
 * Looks up the number of a tilde sequence in constant tables, with a small Linux console table
 * consulted ahead of the shared one, and hands back a key plus modifier bits that legacyKey ORs
 * with those from the parameters.
 */
#include "console/terminal/tilde_keys.hpp"

namespace landline::key_decoding {

namespace {

struct TildeKey {
  int number;
  Tilde tilde;
};

// The vt220 numbers of CSI n ~; 25..34 are rxvt's Shift-F3..F10 (its Shift-F1/F2 are F11/F12).
constexpr TildeKey kTildeKeys[] = {
    {1, {kHome, 0}},     {2, {kIns, 0}},      {3, {kDel, 0}},      {4, {kEnd, 0}},
    {5, {kPgUp, 0}},     {6, {kPgDn, 0}},     {7, {kHome, 0}},     {8, {kEnd, 0}},
    {11, {kF1, 0}},      {12, {kF2, 0}},      {13, {kF3, 0}},      {14, {kF4, 0}},
    {15, {kF5, 0}},      {17, {kF6, 0}},      {18, {kF7, 0}},      {19, {kF8, 0}},
    {20, {kF9, 0}},      {21, {kF10, 0}},     {23, {kF11, 0}},     {24, {kF12, 0}},
    {25, {kF3, kShift}}, {26, {kF4, kShift}}, {28, {kF5, kShift}}, {29, {kF6, kShift}},
    {31, {kF7, kShift}}, {32, {kF8, kShift}}, {33, {kF9, kShift}}, {34, {kF10, kShift}},
};

// Where the Linux console differs: 25..34 are its Shift-F1..F8.
constexpr TildeKey kLinuxConsoleTildeKeys[] = {
    {25, {kF1, kShift}}, {26, {kF2, kShift}}, {28, {kF3, kShift}}, {29, {kF4, kShift}},
    {31, {kF5, kShift}}, {32, {kF6, kShift}}, {33, {kF7, kShift}}, {34, {kF8, kShift}},
};

// N is deduced from the argument, so one search serves both tables despite their different
// lengths.
template <std::size_t N>
std::optional<Tilde> find(const TildeKey (&table)[N], int n) {
  for (const TildeKey& k : table) {
    if (k.number == n) return k.tilde;
  }
  // Gaps in the numbering, such as 16 or 22, end here, and legacyKey then drops the whole
  // sequence.
  return std::nullopt;
}

}  // namespace

std::optional<Tilde> tildeKey(int n, bool linuxConsole) {
  if (linuxConsole) {
    // Must come before the shared search, which also holds 25: that number gives Shift-F1 here but
    // Shift-F3 below.
    if (std::optional<Tilde> t = find(kLinuxConsoleTildeKeys, n)) return t;
  }
  return find(kTildeKeys, n);
}

}  // namespace landline::key_decoding
