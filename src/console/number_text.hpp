#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace landline {

// Nearest whole number, ties to even. Values beyond -32768..32767 are held at the nearest
// end of that range; NaN fails with "Illegal function call".
int roundToInteger(float value);
// Nearest whole number of a double, ties to even, without range limits.
double roundHalfEven(double value);

// The console's number form: sign position ("-" or blank), at most 7 significant digits,
// no trailing zeros, no leading zero before the point, exponent form where needed.
// Without the trailing blank that printNumber adds.
std::string numberText(float value);

// The numeric fields of a "##:##.#"-style format, filled with the values.
std::string formatNumbers(std::string_view format, std::initializer_list<double> values);

// Text to number: blanks anywhere, sign, digits, point, E or D exponent, &H and &O.
double textToNumber(std::string_view text);

// A converted number rounded to the nearest single, or nothing when it lies beyond the
// range of a single (the console's "Overflow"). Values too small for a single give 0.
std::optional<float> toSingle(double value);

// The single text item of an input line, or nothing when more than one item stands on it.
std::optional<std::string> takeTextItem(std::string_view line);

}  // namespace landline
