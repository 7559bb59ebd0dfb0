#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace landline::cp437 {

// The glyph of a code page 437 code as a Unicode code point. Codes 1..31 and 127 are the
// PC's graphic glyphs (smileys, card suits, arrows, the house), 0 shows as a blank.
char32_t toUnicode(std::uint8_t code);

// The same glyph encoded as UTF-8, ready to be written to a terminal.
std::string_view toUtf8(std::uint8_t code);

// A text of code page 437 codes in UTF-8, as the system and the terminal take names: ASCII
// stays as it is, every code above 127 becomes its glyph (a typed é, code 130, is é again).
std::string textToUtf8(std::string_view text);

// The code page 437 code for a typed character, or -1. Only codes that a key would give
// are returned: printable ASCII 32..126 and the characters of 128..255 (the glyphs of the
// control codes are not keys, a typed smiley must not read as Ctrl-A).
int fromUnicode(char32_t c);

}  // namespace landline::cp437
