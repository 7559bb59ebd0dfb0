#pragma once

namespace landline {

struct Trainer;

// Shows the time since the practice began in the status panel.
void showElapsedTime(Trainer& t);

}  // namespace landline
