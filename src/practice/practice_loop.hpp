#pragma once

namespace landline {

struct Trainer;

// The practice of menu choices 1 to 5: one character after another from the chosen source
// until Esc or the end of the practice file; then back to the menu.
void practiceLoop(Trainer& t);
// Before each random or user-string pick: the space and word gap after a full group of
// five, and a new line after 13 groups.
void closeGroup(Trainer& t);
void pickRandom(Trainer& t);
void pickUserChar(Trainer& t);
// The next character of the practice file or of the keyboard ("con").
void readSourceChar(Trainer& t);
// Shows the keys typed since the last call in the keyboard area; leaves the last in keyText.
void echoKeys(Trainer& t);

}  // namespace landline
