#pragma once

#include <string>

namespace landline {

// The text operations of the console, with their edge rules: reading beyond the end of a
// text gives what is there (or nothing); a start below 1 or a negative count fails with
// "Illegal function call".
std::string midText(const std::string& text, float start, float count);
std::string midText(const std::string& text, float start);
std::string leftText(const std::string& text, float count);
std::string rightText(const std::string& text, float count);

}  // namespace landline
