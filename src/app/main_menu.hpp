#pragma once

namespace landline {

struct Trainer;

// The hub every mode returns to.
[[noreturn]] void mainMenu(Trainer& t);

}  // namespace landline
