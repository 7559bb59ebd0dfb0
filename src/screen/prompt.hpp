#pragma once

#include <string>

namespace landline {

struct Trainer;

// Every question is asked through these: the default in brackets, one line read, an empty
// answer keeps the value.
void flushKeys(Trainer& t);
void promptNumber(Trainer& t, float& value);
void promptText(Trainer& t, std::string& value);

}  // namespace landline
