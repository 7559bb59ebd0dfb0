#pragma once

namespace landline {

struct Trainer;

// The order in which the Koch method brings in the characters.
inline constexpr const char* kochOrder = "KMRSUAPTLOWI.NJEF0Y,VG5/Q9ZH38B?427C1D6X=*+";

// One pass of the hub every mode returns to: the menu, the set-up of the chosen mode, and
// the mode itself. Returns when the mode goes back to the menu; choice 7 ends the program.
void mainMenu(Trainer& t);
// Enters the menu again each time a mode goes back to it; ends only with the program.
[[noreturn]] void menuLoop(Trainer& t);
// The questions and the source of practice choices 1 to 5.
void setUpPractice(Trainer& t);
void askSpeeds(Trainer& t);
// Seeds the random numbers with the seconds of the time of day.
void seedRandom(Trainer& t);

}  // namespace landline
