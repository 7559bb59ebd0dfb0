#include "sound/practice_screen.hpp"

#include "trainer.hpp"

namespace landline {

void showElapsedTime(Trainer&) {}

}  // namespace landline
