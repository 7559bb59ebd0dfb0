#include "sound/practice_screen.hpp"

#include "app/trainer.hpp"

namespace landline {

void showElapsedTime(Trainer&) {}

}  // namespace landline
