#pragma once

namespace landline {

struct Trainer;

// The start-up sequence: banner, the three questions, the element profile, the code table,
// the defaults, then the main menu.
void runStartup(Trainer& t);
void setDefaults(Trainer& t);

}  // namespace landline
